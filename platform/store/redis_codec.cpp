#include "platform/store/redis_codec.hpp"

#include <cstdlib>

#include "platform/log.hpp"
#include "platform/store/json_text.hpp"

namespace qt::store::redis_detail {

// A stored value, or nullopt (with a log line naming where it lies) when its text is damaged.
std::optional<json> parse_stored(const std::string& text, std::string_view where) {
    std::string why;
    auto v = parse_capped(text, kMaxStoredBytes, &why);
    if (!v || v->is_null()) {
        log::warn("store: skipped a damaged value at " + std::string(where) + " (" + (v ? std::string("null") : why) + ")");
        return std::nullopt;
    }
    return v;
}

std::vector<std::string> unit_fetch(const std::string& unit_key) {
    return {"HSCAN", unit_key, "0", "COUNT", std::to_string(kMaxUnitChildren + 1)};
}

const redisReply* unit_fields(const redisReply* scan, std::string_view where) {
    if (scan->type != REDIS_REPLY_ARRAY) return scan;
    if (scan->elements != 2 || scan->element[1]->type != REDIS_REPLY_ARRAY) throw BadData("unexpected answer to a read");
    const redisReply* fields = scan->element[1];
    // A scan that did not come round to cursor 0 stopped early: the unit holds more than it may.
    if (reply_text(scan->element[0]) == "0" && fields->elements <= 2 * kMaxUnitChildren) return fields;
    log::warn("store: skipped a damaged unit at " + std::string(where) + " (more than 10000 children)");
    return nullptr;
}

// The text of one element of a script's answer; integers in decimal.
std::string element_text(const redisReply* r) {
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    return reply_text(r);
}

// A unit from its hash's fields (field, JSON, ...): its plain value under "", else its children.
// A damaged child is left out (with a log line), so one bad field never hides the rest.
std::optional<json> unit_value(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    json children = json::object();
    for (std::size_t i = from; i + 1 < to; i += 2) {
        if (parts[i].empty()) return parse_stored(parts[i + 1], "a unit's value");
        if (auto v = parse_stored(parts[i + 1], "child " + parts[i])) children[parts[i]] = std::move(*v);
    }
    if (children.empty()) return std::nullopt;
    return children;
}

// `parts` = {stamp, kind, ...} (redis_scripts.cpp, read_node) for the node at `path`.
NodeRead parse_node(const std::vector<std::string>& parts, const Path& path) {
    if (parts.size() < 2) throw BadData("unexpected answer to a read");
    NodeRead out;
    {
        const std::string& s = parts[0];
        char* end = nullptr;
        out.stamp = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || *end) throw BadData("unexpected answer to a read");
    }
    const std::string& kind = parts[1];
    if (kind == "n") return out;
    if (kind == "u") {
        out.value = shared_value(unit_value(parts, 2, parts.size()));
        return out;
    }
    if (kind == "o") {
        json units = json::object();
        for (std::size_t i = 2; i + 1 < parts.size();) {
            const std::string& key = parts[i];
            const std::size_t count = std::strtoull(parts[i + 1].c_str(), nullptr, 10);
            if (count > parts.size() - i - 2) throw BadData("unexpected answer to a read");
            if (auto v = unit_value(parts, i + 2, i + 2 + count)) units[key] = std::move(*v);
            i += 2 + count;
        }
        if (!units.empty()) out.value = std::make_shared<const json>(std::move(units));
        return out;
    }
    if (parts.size() < 3) throw BadData("unexpected answer to a read");
    if (kind == "v") {
        out.value = shared_value(parse_stored(parts[2], path_text(path)));
        return out;
    }
    if (kind != "c") throw BadData("unexpected answer to a read");
    // The child of the unit that holds the node, walked down to the node.
    auto stored = parse_stored(parts[2], path_text(path));
    if (!stored) return out;
    json doc = std::move(*stored);
    const json* node = &doc;
    for (std::size_t i = 4; i < path.size(); ++i) {
        if (!node->is_object()) return out;
        auto it = node->find(path[i]);
        if (it == node->end()) return out;
        node = &*it;
    }
    out.value = std::make_shared<const json>(*node);
    return out;
}

NodeRead parse_node(redisReply* const* e, std::size_t n, const Path& path) {
    std::vector<std::string> parts;
    parts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) parts.push_back(element_text(e[i]));
    return parse_node(parts, path);
}

WriteAnswer parse_write_answer(const Reply& r, const Path& path) {
    if (r->type == REDIS_REPLY_ERROR) throw BadData("store script failed: " + reply_text(r.get()));
    if (r->type != REDIS_REPLY_ARRAY || r->elements < 1) throw BadData("unexpected answer to a write");
    const std::string tag = reply_text(r->element[0]);
    if (tag == "ok") {
        // {'ok', count}: after a write the written node's stamp is the partition's write count.
        const std::int64_t count = r->elements > 1 && r->element[1]->type == REDIS_REPLY_INTEGER ? r->element[1]->integer : 0;
        return {WriteAnswer::ok, {}, {count, nullptr}};
    }
    if (tag == "conflict") return {WriteAnswer::conflict, {}, parse_node(r->element + 1, r->elements - 1, path)};
    if (tag == "wait") return {WriteAnswer::wait, {}, {}};
    return {WriteAnswer::refused, r->elements > 1 ? reply_text(r->element[1]) : "refused", {}};
}

}  // namespace qt::store::redis_detail
