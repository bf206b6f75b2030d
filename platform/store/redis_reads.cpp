// The Redis store's reads: a unit or a node inside it with plain commands in one MULTI, the nodes
// above the units gathered unit by unit, the turn wait with its read, and units of the layout
// before units had hash tags of their own, adopted into the unit's keys when first met.
#include <algorithm>
#include <cstdio>

#include "platform/store/redis_client.hpp"

namespace qt::store::redis_detail {

// The first field, the unit's write count, tells whether the unit was ever written in this layout;
// the stamp is worked out from the rest as the functions' stamp() does.
std::vector<std::vector<std::string>> RedisClient::unit_read_commands(const Path& path) const {
    const std::string u = layout_.unit(path[0], path[1], path[2]);
    auto rel = [&](std::size_t j) {
        std::string out;
        for (std::size_t i = 2; i < 2 + j; ++i) out += (i > 2 ? "/" : "") + path[i];
        return out;
    };
    const std::size_t n = path.size() - 2;
    std::vector<std::string> stamps{"HMGET", u + ":s", "c", "s:" + rel(n)};
    for (std::size_t i = 0; i < n; ++i) stamps.push_back("o:" + rel(i));
    std::vector<std::string> data = n == 1 ? unit_fetch(u + ":d")
                                           : std::vector<std::string>{"HGET", u + ":d", path[3]};
    return {{"MULTI"}, std::move(stamps), std::move(data), {"EXEC"}};
}

NodeRead RedisClient::parse_unit_read(const Reply& exec, const Path& path, bool* written) {
    if (exec->type != REDIS_REPLY_ARRAY || exec->elements != 2) throw BadData("unexpected answer to a read: " + reply_text(exec.get()));
    const redisReply* stamps = exec->element[0];
    // A unit stuffed past what any write could put there reads as missing (unit_fields logs it).
    const redisReply* data = path.size() == 3 ? unit_fields(exec->element[1], path_text(path)) : exec->element[1];
    if (stamps->type != REDIS_REPLY_ARRAY || stamps->elements < 1 || (data && data->type == REDIS_REPLY_ERROR))
        throw BadData("unexpected answer to a read");
    const bool was_written = stamps->element[0]->type == REDIS_REPLY_STRING;
    if (written) *written = was_written;
    if (was_written) {
        // A unit written in this layout was listed before its first write and holds no old copy:
        // this client's writes there need no listing, its reads no look for an old copy.
        const std::string tag = path[0] + "/" + path[1] + "/" + path[2];
        registered_.insert(tag);
        probed_.insert(tag);
    }
    std::int64_t stamp = 0;
    for (std::size_t i = 1; i < stamps->elements; ++i)
        if (stamps->element[i]->type == REDIS_REPLY_STRING) stamp = std::max<std::int64_t>(stamp, std::atoll(stamps->element[i]->str));
    std::vector<std::string> parts{std::to_string(stamp)};
    if (path.size() == 3) {
        parts.emplace_back("u");
        for (std::size_t i = 0; data && i < data->elements; ++i) parts.push_back(reply_text(data->element[i]));
    } else if (data->type == REDIS_REPLY_STRING) {
        parts.emplace_back("c");
        parts.push_back(reply_text(data));
    } else {
        parts.emplace_back("n");
    }
    NodeRead node = parse_node(parts, path);
    remember(path, node);
    return node;
}

std::vector<std::string> RedisClient::list_unit_command(const Path& path, bool retire) const {
    const std::string base = layout_.partition(path[0], path[1]);
    return fcall_command(fn_.list_unit, {base + ":v", base + ":u", base + ":k", base + ":d:" + path[2]},
                         {layout_.prefix, path[0], path[1], path[2], retire ? "1" : "0"});
}

void RedisClient::adopt_old_unit(Connection& c, const Path& path, const Reply& listed) {
    if (listed->type == REDIS_REPLY_ARRAY && listed->elements >= 2 && reply_text(listed->element[0]) == "old") {
        std::vector<std::string> args{layout_.prefix, path[0], path[1], path[2]};
        for (std::size_t i = 1; i < listed->elements; ++i) args.push_back(element_text(listed->element[i]));
        WriteAnswer a = parse_write_answer(write_call(c, fn_.adopt, unit_keys(Path{path[0], path[1], path[2]}, false), args));
        if (a.kind != WriteAnswer::ok) throw BadData("a unit of the older layout could not be adopted: " + a.reason);
        // Only now that the unit's own keys hold it does its old copy go.
        Reply retired = c.command(list_unit_command(path, true));
        if (is_missing_function(retired)) throw BadData(kNotSetUp);
        if (parse_write_answer(retired).kind != WriteAnswer::ok) throw BadData("the older copy of a unit could not be retired");
        return;
    }
    WriteAnswer a = parse_write_answer(listed);
    if (a.kind == WriteAnswer::refused) throw std::invalid_argument(a.reason);
}

// A reader's way to a unit kept in the older layout: a hash of its children, or (older still) one
// JSON string, at PREFIX:{P0/P1}:d:C.
NodeRead RedisClient::old_unit_read(Connection& c, const Path& path) {
    const std::string key = layout_.partition(path[0], path[1]) + ":d:" + path[2];
    NodeRead out;
    Reply h = c.command(unit_fetch(key));
    std::optional<json> unit;
    if (h->type == REDIS_REPLY_ARRAY) {
        const redisReply* f = unit_fields(h.get(), path_text(path));
        std::vector<std::string> parts;
        for (std::size_t k = 0; f && k < f->elements; ++k) parts.push_back(reply_text(f->element[k]));
        unit = unit_value(parts, 0, parts.size());
    } else {
        Reply s = c.command({"GET", key});
        if (s->type == REDIS_REPLY_STRING) unit = parse_stored(reply_text(s.get()), path_text(path));
    }
    const json* node = unit ? &*unit : nullptr;
    for (std::size_t i = 3; node && i < path.size(); ++i) {
        auto it = node->is_object() ? node->find(path[i]) : node->end();
        node = node->is_object() && it != node->end() ? &*it : nullptr;
    }
    if (node) out.value = std::make_shared<const json>(*node);
    return out;
}

NodeRead RedisClient::read_partition(Connection& c, const Path& path) {
    if (path.size() < kUnitDepth) return NodeRead{0, shared_value(read_gathered(c, path))};
    auto replies = c.pipeline(unit_read_commands(path));
    bool written = false;
    NodeRead node = parse_unit_read(replies.back(), path, &written);
    const std::string tag = path[0] + "/" + path[1] + "/" + path[2];
    if (written || probed_.count(tag)) return node;
    // Never written in this layout: it may still be kept in the older one, which listed every
    // unit of a partition in P:{A/B}:k. A partition without that list has no old unit left, which
    // one look per partition tells.
    if (probed_.size() >= kSeenNodes * 4) probed_.clear();
    const std::string part = path[0] + "/" + path[1];
    if (!probed_.count(part)) {
        Reply listed = c.command({"EXISTS", layout_.partition(path[0], path[1]) + ":k"});
        if (listed->type == REDIS_REPLY_INTEGER && listed->integer == 0) probed_.insert(part);
    }
    if (probed_.count(part)) {
        probed_.insert(tag);
        return node;
    }
    Reply old = c.command({"EXISTS", layout_.partition(path[0], path[1]) + ":d:" + path[2]});
    if (old->type != REDIS_REPLY_INTEGER || old->integer == 0) {
        probed_.insert(tag);
        return node;
    }
    if (options_.read_only) return old_unit_read(c, path);
    registered_.erase(tag);
    {
        // Listing the unit adopts its old copy, even when another client of this process listed it.
        std::lock_guard lock(listed_mutex);
        listed_partitions.erase(address_.host + ":" + std::to_string(address_.port) + ":" + layout_.prefix + ":" + tag);
    }
    ensure_registered(c, path);
    replies = c.pipeline(unit_read_commands(path));
    return parse_unit_read(replies.back(), path, nullptr);
}

// A node above the units (a partition): its plain value, or every unit listed under it, each read
// on its own slot. Not one moment of the partition: a write may land between two units.
std::optional<json> RedisClient::read_gathered(Connection& c, const Path& path) {
    const std::string base = layout_.partition(path[0], path[1]);
    auto replies = c.pipeline({{"GET", base + ":v"}, {"ZRANGE", base + ":u", "0", "-1"}, {"ZRANGE", base + ":k", "0", "-1"}});
    if (replies[0]->type == REDIS_REPLY_STRING) return parse_stored(reply_text(replies[0].get()), path_text(path));
    std::vector<std::string> units;
    for (int list = 1; list <= 2; ++list)
        for (std::size_t i = 0; replies[static_cast<std::size_t>(list)]->type == REDIS_REPLY_ARRAY &&
                                i < replies[static_cast<std::size_t>(list)]->elements;
             ++i)
            units.push_back(reply_text(replies[static_cast<std::size_t>(list)]->element[i]));
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    json value = json::object();
    // All units' reads in one pipeline (one batch per slot on a cluster).
    std::vector<std::vector<std::string>> commands;
    for (const auto& u : units)
        for (auto& cmd : unit_read_commands(Path{path[0], path[1], u})) commands.push_back(std::move(cmd));
    auto got = commands.empty() ? std::vector<Reply>{} : c.pipeline(commands);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Path unit{path[0], path[1], units[i]};
        bool written = false;
        NodeRead node = parse_unit_read(got[i * 4 + 3], unit, &written);
        if (!written && !probed_.count(path[0] + "/" + path[1] + "/" + units[i])) node = read_partition(c, unit);
        if (node.value) value[units[i]] = *node.value;
    }
    if (value.empty()) return std::nullopt;
    return value;
}

NodeRead RedisClient::wait_turn(Connection& c, const Path& path, Clock::time_point deadline) {
    // BLPOP must give up well before the socket's timeout, which would count as a lost connection.
    auto wait = std::min({kTurnWait, options_.timeout / 2,
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())});
    wait = std::max(wait, std::chrono::milliseconds(1));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(wait.count()) / 1000.0);
    // The wait and the read of the node go out together: one round trip.
    std::vector<std::vector<std::string>> commands{{"BLPOP", layout_.unit(path[0], path[1], path[2]) + ":t:" + turn_id_, seconds}};
    for (auto& cmd : unit_read_commands(path)) commands.push_back(std::move(cmd));
    auto replies = c.pipeline(commands);
    return parse_unit_read(replies.back(), path, nullptr);
}

std::shared_ptr<const json> RedisClient::read_path(Connection& c, const Path& path) {
    if (path_error(path)) return nullptr;  // never a key name built from a bad key
    if (path.size() >= 2) return read_partition(c, path).value;
    // Above the partitions a read gathers them one by one; on a cluster they live on other slots,
    // so such a read is not one moment of the tree.
    auto members = [&](const std::string& key) {
        Reply r = c.command({"SMEMBERS", key});
        std::vector<std::string> out;
        for (std::size_t i = 0; r->type == REDIS_REPLY_ARRAY && i < r->elements; ++i) out.push_back(reply_text(r->element[i]));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto read_top = [&](const std::string& p0) -> std::optional<json> {
        Reply v = c.command({"GET", layout_.top(p0) + ":v"});
        if (v->type == REDIS_REPLY_STRING) return parse_stored(reply_text(v.get()), p0);
        json out = json::object();
        for (const auto& p1 : members(layout_.top(p0) + ":k"))
            if (auto part = read_gathered(c, Path{p0, p1})) out[p1] = std::move(*part);
        if (out.empty()) return std::nullopt;
        return out;
    };
    if (path.size() == 1) return shared_value(read_top(path[0]));
    json out = json::object();
    for (const auto& p0 : members(layout_.roots()))
        if (auto top = read_top(p0)) out[p0] = std::move(*top);
    return out.empty() ? nullptr : std::make_shared<const json>(std::move(out));
}

// What a listener above the units hears: its own node's channel and those of every partition
// and unit listed below it (docs/store.md: such a listener costs a subscription per unit).
std::vector<std::string> RedisClient::channels_below(Connection& c, const Path& path) {
    std::vector<std::string> out;
    auto members = [&](std::vector<std::string> cmd) {
        Reply r = c.command(cmd);
        std::vector<std::string> got;
        for (std::size_t i = 0; r->type == REDIS_REPLY_ARRAY && i < r->elements; ++i) got.push_back(reply_text(r->element[i]));
        return got;
    };
    auto partition = [&](const std::string& p0, const std::string& p1) {
        const std::string base = layout_.partition(p0, p1);
        out.push_back(base + ":c");
        for (const char* list : {":u", ":k"})
            for (const auto& u : members({"ZRANGE", base + list, "0", "-1"})) out.push_back(layout_.unit(p0, p1, u) + ":c");
    };
    auto top = [&](const std::string& p0) {
        out.push_back(layout_.top(p0) + ":c");
        for (const auto& p1 : members({"SMEMBERS", layout_.top(p0) + ":k"})) partition(p0, p1);
    };
    if (path.size() == 2) {
        partition(path[0], path[1]);
    } else if (path.size() == 1) {
        top(path[0]);
    } else {
        out.push_back(layout_.roots());
        for (const auto& p0 : members({"SMEMBERS", layout_.roots()})) top(p0);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace qt::store::redis_detail
