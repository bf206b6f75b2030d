#pragma once
// What the Redis store's key names are and how the answers of its functions and reads are decoded.
// Internal to the Redis store (redis_*.cpp).

#include <cstddef>
#include <cstdint>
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

// A node as the scripts' read_node gives it, with the stamp it had then.
struct NodeRead {
    std::int64_t stamp = 0;
    std::optional<json> value;
};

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

// Key layout (docs/store.md): a partition is the subtree at depth 2; its keys share the hash tag
// {P0/P1} so that one script can reach all of them on a cluster too.
struct Layout {
    std::string prefix;
    std::string partition(const std::string& p0, const std::string& p1) const { return prefix + ":{" + p0 + "/" + p1 + "}"; }
    std::string top(const std::string& p0) const { return prefix + ":{" + p0 + "}"; }
    std::string roots() const { return prefix + ":r"; }
    std::string notice(const Path& p) const { return prefix + ":n:" + path_text(p); }
    std::string replaced(const Path& p) const { return prefix + ":w:" + path_text(p); }
    // A pattern of the replaced-notices of every node below `p`. It holds "*", which no channel
    // does: keys never hold it, nor does the prefix (the client refuses one with glob characters).
    std::string replaced_below(const Path& p) const {
        return prefix + ":w:" + (p.empty() ? std::string() : path_text(p) + "/") + "*";
    }
};

}  // namespace qt::store::redis_detail
