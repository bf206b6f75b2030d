#pragma once
// What the Redis store's key names are and how the answers of its functions and reads are decoded.
// Internal to the Redis store (redis_*.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/store/path.hpp"
#include "platform/store/redis_connection.hpp"

namespace qt::store::redis_detail {

using nlohmann::json;

// Stored text is another client's writing: measured and scanned before it is decoded.
constexpr std::size_t kMaxStoredBytes = 1024 * 1024;

// A stored value, or nullopt (with a log line naming where it lies) when its text is damaged.
std::optional<json> parse_stored(const std::string& text, std::string_view where);

// The command that fetches a unit's hash: all of it in one scan, unless it holds more children
// than any write could have put there (raw writes); then the scan stops after about that many, so
// such a unit costs the server and the reader little (docs/store.md, limits).
std::vector<std::string> unit_fetch(const std::string& unit_key);
// The fields (field, JSON, ...) of a unit_fetch answer; nullptr, with a log line, for an oversized
// unit, which is skipped. An answer that is not an array (an error) is given back as it is.
const redisReply* unit_fields(const redisReply* scan, std::string_view where);

// A node as the scripts' read_node gives it, with the stamp it had then.
// The value is shared and never changed once read: the remembered node, a transaction's attempt
// and the snapshots handed out all hold the same one, so a read parses a node and copies nothing.
struct NodeRead {
    std::int64_t stamp = 0;
    std::shared_ptr<const json> value;  // null when the node does not exist
};

inline std::shared_ptr<const json> shared_value(std::optional<json> v) {
    return v ? std::make_shared<const json>(std::move(*v)) : nullptr;
}

// The text of one element of a script's answer; integers in decimal.
std::string element_text(const redisReply* r);

// A unit from its hash's fields (field, JSON, ...): its plain value under "", else its children.
// A damaged child is left out (with a log line), so one bad field never hides the rest.
std::optional<json> unit_value(const std::vector<std::string>& parts, std::size_t from, std::size_t to);

// `parts` = {stamp, kind, ...} (redis_scripts.cpp, read_node) for the node at `path`.
NodeRead parse_node(const std::vector<std::string>& parts, const Path& path);
NodeRead parse_node(redisReply* const* e, std::size_t n, const Path& path);

// The answer of a write script.
struct WriteAnswer {
    enum Kind { ok, conflict, wait, refused } kind = ok;
    std::string reason;
    NodeRead current;  // ok: the stamp of the written node; conflict: the node as it is now
};

WriteAnswer parse_write_answer(const Reply& r, const Path& path = {});

// Key layout (docs/store.md): a unit (the subtree at depth 3: a group, a register entry, a level
// of card uploads) has keys of its own with the hash tag {P0/P1/C}, so one function reaches all
// of them and a cluster spreads the units of a partition over its slots. A partition (depth 2)
// keeps its plain value and the list of its units under {P0/P1}, a top-level node under {P0}.
struct Layout {
    std::string prefix;
    std::string unit(const std::string& p0, const std::string& p1, const std::string& c) const {
        return prefix + ":{" + p0 + "/" + p1 + "/" + c + "}";
    }
    std::string partition(const std::string& p0, const std::string& p1) const { return prefix + ":{" + p0 + "/" + p1 + "}"; }
    std::string top(const std::string& p0) const { return prefix + ":{" + p0 + "}"; }
    std::string roots() const { return prefix + ":r"; }
};

}  // namespace qt::store::redis_detail
