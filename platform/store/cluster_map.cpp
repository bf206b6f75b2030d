/*
 * Turns a cluster's description of itself into a SlotMap and lets single slots be repointed
 * between readings. Both reply parsers add a shard first and then point owner entries at it by
 * index, so finding a slot's primary takes two array reads. One malformed range voids the whole
 * map, while slots that no range names keep -1. The address parsers handle the text forms: the
 * node named in a redirect and the list of nodes in a URL.
 */
#include "platform/store/cluster_map.hpp"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace qt::store {
namespace {

std::string text_of(const redisReply* r) { return r && r->str ? std::string(r->str, r->len) : std::string(); }

// Takes a number sent as an integer or as text, and the text must be numeric to its end: "7001"
// gives 7001, "70x" and "" give nullopt. The empty test is needed because strtoll stops at the
// terminator there too.
std::optional<long long> integer_of(const redisReply* r) {
    if (!r) return std::nullopt;
    if (r->type == REDIS_REPLY_INTEGER) return r->integer;
    if (r->type == REDIS_REPLY_STRING) {
        char* end = nullptr;
        const std::string s = text_of(r);
        const long long v = std::strtoll(s.c_str(), &end, 10);
        if (!s.empty() && !*end) return v;
    }
    return std::nullopt;
}

// A flat array of name, value, name, value...: the value under `name`.
const redisReply* member(const redisReply* r, std::string_view name) {
    // A null or non-array reply yields nullptr, so lookups can be chained without a test between
    // them; a name left without a value at the end is ignored.
    if (!r || r->type != REDIS_REPLY_ARRAY) return nullptr;
    for (std::size_t i = 0; i + 1 < r->elements; i += 2)
        if (r->element[i]->type == REDIS_REPLY_STRING && text_of(r->element[i]) == name) return r->element[i + 1];
    return nullptr;
}

bool set_range(SlotMap& map, long long from, long long to, std::int16_t shard) {
    // Both ends are inclusive, and the range is checked whole before a slot is written. A later
    // range overwrites an earlier one on the slots they share.
    if (from < 0 || to >= kClusterSlots || from > to) return false;
    for (long long s = from; s <= to; ++s) map.owner[static_cast<std::size_t>(s)] = shard;
    return true;
}

}  // namespace

std::optional<RedisAddress> SlotMap::primary_of(int slot) const {
    if (slot < 0 || slot >= kClusterSlots) return std::nullopt;
    const int i = owner[static_cast<std::size_t>(slot)];
    if (i < 0) return std::nullopt;
    return shards[static_cast<std::size_t>(i)].primary;
}

void SlotMap::assign(int slot, const RedisAddress& node) {
    if (slot < 0 || slot >= kClusterSlots) return;
    auto it = std::find_if(shards.begin(), shards.end(), [&](const Shard& s) { return s.primary == node; });
    if (it == shards.end()) {
        // The new shard goes at the end and the slot's former shard stays, even with no slots
        // left, because owner holds indexes that a removal would shift. push_back may move the
        // storage, so the iterator is taken afresh.
        shards.push_back(Shard{node, {}});
        it = shards.end() - 1;
    }
    owner[static_cast<std::size_t>(slot)] = static_cast<std::int16_t>(it - shards.begin());
}

std::size_t SlotMap::covered_slots() const {
    return static_cast<std::size_t>(std::count_if(owner.begin(), owner.end(), [](std::int16_t o) { return o >= 0; }));
}

std::optional<RedisAddress> parse_node_address(std::string_view text, const std::string& fallback_host) {
    // The last colon splits host and port, so a host with colons of its own, such as an IPv6
    // address, stays whole.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // A node may announce a bus port after "@" (host:port@bus).
    std::string port(text.substr(colon + 1));
    if (auto at = port.find('@'); at != std::string::npos) port.resize(at);
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    if (port.empty() || *end || p < 1 || p > 65535) return std::nullopt;
    RedisAddress a;
    a.host = std::string(text.substr(0, colon));
    if (a.host.empty() || a.host == "?") a.host = fallback_host;
    a.port = static_cast<int>(p);
    return a;
}

RedisAddress parse_cluster_url(std::string_view url) {
    constexpr std::string_view scheme = "redis-cluster://";
    if (!url.starts_with(scheme)) throw std::invalid_argument("store address must start with redis-cluster://");
    std::string_view rest = url.substr(scheme.size());
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    RedisAddress out;
    // The second test gives an empty list one pass, so parse_redis_url judges it before front() is
    // reached. "a:7001,b:7002" takes two passes and leaves a and 7001 as the main host and port.
    while (!rest.empty() || out.cluster_nodes.empty()) {
        const auto comma = rest.find(',');
        // Each node as a one-server address, so the same rules (no password, a valid port) hold.
        const RedisAddress a = parse_redis_url("redis://" + std::string(rest.substr(0, comma)));
        out.cluster_nodes.push_back(a);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
        if (rest.empty()) throw std::invalid_argument("store address ends with a comma");
    }
    out.host = out.cluster_nodes.front().host;
    out.port = out.cluster_nodes.front().port;
    return out;
}

std::optional<SlotMap> parse_cluster_shards(const redisReply* reply, const std::string& fallback_host) {
    if (!reply || reply->type != REDIS_REPLY_ARRAY) return std::nullopt;
    SlotMap map;
    for (std::size_t i = 0; i < reply->elements; ++i) {
        const redisReply* shard = reply->element[i];
        const redisReply* slots = member(shard, "slots");
        const redisReply* nodes = member(shard, "nodes");
        if (!slots || !nodes || slots->type != REDIS_REPLY_ARRAY || nodes->type != REDIS_REPLY_ARRAY) return std::nullopt;
        SlotMap::Shard s;
        bool has_primary = false;
        for (std::size_t k = 0; k < nodes->elements; ++k) {
            const redisReply* n = nodes->element[k];
            const auto port = integer_of(member(n, "port"));
            // A node without a readable port is passed over; if it was the primary, the shard may
            // end up without one and be skipped below.
            if (!port) continue;
            RedisAddress a;
            a.host = text_of(member(n, "ip"));
            if (a.host.empty() || a.host == "?") a.host = text_of(member(n, "endpoint"));
            if (a.host.empty() || a.host == "?") a.host = fallback_host;
            a.port = static_cast<int>(*port);
            const std::string role = text_of(member(n, "role"));
            const std::string health = text_of(member(n, "health"));
            if (role == "master") {
                // A failed primary still listed beside its promoted replica serves nothing.
                if (health == "fail") continue;
                s.primary = a;
                has_primary = true;
            } else if (health == "online" || health.empty()) {
                s.replicas.push_back(a);
            }
        }
        if (!has_primary) continue;  // a shard whose primary is down serves no slots until failover
        const auto index = static_cast<std::int16_t>(map.shards.size());
        map.shards.push_back(std::move(s));
        // Ranges come as a flat list of pairs: 0, 99, 200, 299 gives this shard slots 0-99 and
        // 200-299 and does not touch 100-199.
        for (std::size_t k = 0; k + 1 < slots->elements; k += 2) {
            const auto from = integer_of(slots->element[k]), to = integer_of(slots->element[k + 1]);
            if (!from || !to || !set_range(map, *from, *to, index)) return std::nullopt;
        }
    }
    return map;
}

std::optional<SlotMap> parse_cluster_slots(const redisReply* reply, const std::string& fallback_host) {
    if (!reply || reply->type != REDIS_REPLY_ARRAY) return std::nullopt;
    SlotMap map;
    std::map<RedisAddress, std::int16_t> index;
    for (std::size_t i = 0; i < reply->elements; ++i) {
        const redisReply* range = reply->element[i];
        // An entry is first slot, last slot, then the nodes with the primary first; requiring
        // three elements makes nodes[0] below valid.
        if (range->type != REDIS_REPLY_ARRAY || range->elements < 3) return std::nullopt;
        const auto from = integer_of(range->element[0]), to = integer_of(range->element[1]);
        std::vector<RedisAddress> nodes;
        for (std::size_t k = 2; k < range->elements; ++k) {
            const redisReply* n = range->element[k];
            if (n->type != REDIS_REPLY_ARRAY || n->elements < 2) return std::nullopt;
            const auto port = integer_of(n->element[1]);
            if (!port) return std::nullopt;
            RedisAddress a;
            a.host = text_of(n->element[0]);
            if (a.host.empty() || a.host == "?") a.host = fallback_host;
            a.port = static_cast<int>(*port);
            nodes.push_back(a);
        }
        // A primary serving several ranges appears in several entries; emplace keeps its first
        // index, so its ranges share one shard, with the replicas of the first entry. For a new
        // primary the index is the shard count before push_back.
        auto [it, fresh] = index.emplace(nodes[0], static_cast<std::int16_t>(map.shards.size()));
        if (fresh) map.shards.push_back(SlotMap::Shard{nodes[0], {nodes.begin() + 1, nodes.end()}});
        if (!from || !to || !set_range(map, *from, *to, it->second)) return std::nullopt;
    }
    return map;
}

}  // namespace qt::store
