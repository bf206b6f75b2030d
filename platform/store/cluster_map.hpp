#pragma once
// A cluster's slot map: which shard (a primary and its replicas) serves each of the 16384 slots,
// read from `CLUSTER SHARDS` (or `CLUSTER SLOTS` where that is missing).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/cluster_slot.hpp"
#include "platform/store/redis_store.hpp"

struct redisReply;

namespace qt::store {

inline bool operator==(const RedisAddress& a, const RedisAddress& b) { return a.host == b.host && a.port == b.port; }
inline bool operator<(const RedisAddress& a, const RedisAddress& b) {
    return a.host != b.host ? a.host < b.host : a.port < b.port;
}
inline std::string address_text(const RedisAddress& a) { return a.host + ":" + std::to_string(a.port); }

struct SlotMap {
    struct Shard {
        RedisAddress primary;
        std::vector<RedisAddress> replicas;  // those the cluster reports online
    };
    std::vector<Shard> shards;
    std::array<std::int16_t, kClusterSlots> owner;  // index into shards; -1: no shard serves it

    SlotMap() { owner.fill(-1); }
    // The primary serving `slot`, or nullopt.
    std::optional<RedisAddress> primary_of(int slot) const;
    // Points `slot` at `node`, adding a shard for a primary not seen yet (after MOVED).
    void assign(int slot, const RedisAddress& node);
    std::size_t covered_slots() const;
};

// nullopt when the reply is not a slot map (an error, or a server outside cluster mode).
// `fallback_host` stands for a node that reports no address of its own (an empty ip).
std::optional<SlotMap> parse_cluster_shards(const redisReply* reply, const std::string& fallback_host);
std::optional<SlotMap> parse_cluster_slots(const redisReply* reply, const std::string& fallback_host);

// "HOST:PORT" as a MOVED or ASK answer names a node; nullopt when it is not one.
std::optional<RedisAddress> parse_node_address(std::string_view text, const std::string& fallback_host);

}  // namespace qt::store
