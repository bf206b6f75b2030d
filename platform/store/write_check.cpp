/*
 * Decides whether a write may go on to the store and brings its numbers into one form.
 * normalise_value walks the value and changes it in place, while the two path checks only read;
 * all three give nullopt for a pass, or the first reason found for a refusal. No state is kept
 * between calls, and now_ms stands apart as a plain clock reading.
 */
#include "platform/store/write_check.hpp"

#include <chrono>
#include <cmath>

namespace qt::store {
namespace {

std::optional<std::string> check(nlohmann::json& v, int depth) {
    // The outermost value is depth 0, so a value at depth 32 still passes and one at 33 is
    // refused. This also bounds the recursion.
    if (depth > 32) return std::string("value nests deeper than 32 levels");
    switch (v.type()) {
        case nlohmann::json::value_t::string:
        case nlohmann::json::value_t::boolean: return std::nullopt;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: {
            const double d = v.get<double>();
            if (std::fabs(d) >= static_cast<double>(kMaxWholeNumber)) return std::string("number too large");
            return std::nullopt;
        }
        case nlohmann::json::value_t::number_float: {
            const double d = v.get<double>();
            if (!std::isfinite(d) || std::floor(d) != d) return std::string("numbers must be whole");
            if (std::fabs(d) >= static_cast<double>(kMaxWholeNumber)) return std::string("number too large");
            // The bound comes before this cast because converting a double outside the int64 range
            // is undefined. 5.0 becomes 5; 5.5 and 1e14 were refused above. A refusal later in the
            // walk leaves this node already converted.
            v = static_cast<std::int64_t>(d);
            return std::nullopt;
        }
        case nlohmann::json::value_t::object: {
            if (v.empty()) return std::string("empty objects are not stored");
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (auto e = key_error(it.key())) return e;
                if (auto e = check(it.value(), depth + 1)) return e;
            }
            return std::nullopt;
        }
        case nlohmann::json::value_t::null: return std::string("null values are not stored (nothing is deleted)");
        case nlohmann::json::value_t::array: return std::string("arrays are not stored; use an object");
        default: return std::string("value of an unsupported type");
    }
}

}  // namespace

std::optional<std::string> normalise_value(nlohmann::json& value) { return check(value, 0); }

std::optional<std::string> write_path_error(const Path& path, const nlohmann::json& value) {
    if (auto e = path_error(path)) return e;
    if (path.empty()) return std::string("the root is not written");
    if (path.size() == 1 && value.is_object()) return std::string("a top-level node holds a plain value or children, set below it");
    // A node at depth 2 (a day's groups, a day's register) holds a plain value or units, each on
    // a slot of its own: written unit by unit, never as a whole.
    if (path.size() == 2 && value.is_object()) return std::string("a node at depth 2 holds a plain value or units, set below it");
    return std::nullopt;
}

std::optional<std::string> transaction_path_error(const Path& path) {
    if (auto e = path_error(path)) return e;
    // A transaction stays inside one unit (one slot on a cluster).
    if (path.size() < 3) return std::string("transactions run on nodes at depth 3 or below");
    return std::nullopt;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    // Wall-clock time, so it can step backwards when the machine's clock is set; do not measure
    // durations with it.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace qt::store
