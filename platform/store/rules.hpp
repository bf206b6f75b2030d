#pragma once
// Write rules that the game hands to the store, like a hosted database's validation rules. The
// store knows nothing of the game: it asks the rules about every write, in C++ for the embedded
// store and in Lua, inside the write script, for the Redis store. A refused write changes nothing.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/store/path.hpp"

namespace qt::store {

// Depth of the nodes that the store keeps as one unit ("a/b/c"); a write is checked against what it
// puts into the unit it lands in.
inline constexpr std::size_t kUnitDepth = 3;

// What the rules see of a write: what it puts into its unit, and what the unit holds there now.
// A rule may compare the two (a name that must not change, a log that only grows), and may count
// the unit's children; the unit's other children were checked when they were written.
struct WriteCheck {
    const Path& path;  // where the value is written
    // The value written (server time already filled in); for a transaction on a unit whose value
    // was and stays an object, only the children it adds or changes (the same as `unit_after`).
    const nlohmann::json& value;
    std::size_t value_bytes;  // length of the JSON text the write sends (for a transaction: its changes)
    const Path& unit_path;    // `path` cut to kUnitDepth keys (or `path` when shorter)
    // The unit at unit_path after the write, as far as the write puts it:
    //  - a write above or at the unit: the whole value written, except that a transaction on a
    //    unit (object before and after) gives only the children that differ from the value its
    //    function saw, possibly none (an empty object);
    //  - a write below the unit: an object with the one child of the unit that holds `path`, as
    //    that child will be.
    const nlohmann::json& unit_after;
    // What is stored now: for a write at or below a unit, an object with the stored children of
    // the keys `unit_after` holds (those that exist and are valid JSON; a damaged child counts as
    // missing); for a write above the units, the stored node at unit_path (null when missing).
    const nlohmann::json& unit_before;
    // Children of the unit after the write (writes at or below a unit; 0 above).
    std::size_t unit_children;
};

class Rules {
public:
    virtual ~Rules() = default;
    // nullopt allows the write; otherwise a one-line reason.
    virtual std::optional<std::string> check(const WriteCheck& write) const = 0;
    // A Lua chunk that defines
    //   local function qt_rules(path, value, value_bytes, unit_path, unit_after, unit_before, unit_children)
    // with the same meaning (paths as arrays of keys, values as decoded by cjson; an empty object
    // is an empty table; a missing unit_before is an empty table) returning nil or a reason. It is placed inside every write script, so it
    // must not define globals, and it runs on every write: keep it to checks of the children given.
    virtual std::string lua_source() const = 0;
};

// Allows every write that the store's own shape checks allow.
class NoRules final : public Rules {
public:
    std::optional<std::string> check(const WriteCheck&) const override { return std::nullopt; }
    std::string lua_source() const override {
        return "local function qt_rules(path, value, value_bytes, unit_path, unit_after, unit_before, unit_children) return nil end\n";
    }
};

}  // namespace qt::store
