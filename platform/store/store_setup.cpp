#include "platform/store/store_setup.hpp"

#include <hiredis/hiredis.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/store/cluster_map.hpp"
#include "platform/store/redis_scripts.hpp"
#include "platform/store/redis_store.hpp"

namespace qt::store {
namespace {

struct Free {
    void operator()(redisContext* c) const { redisFree(c); }
    void operator()(redisReply* r) const { freeReplyObject(r); }
};

std::unique_ptr<redisReply, Free> run(redisContext* c, const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    return std::unique_ptr<redisReply, Free>(
        static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lens.data())));
}

std::string error_of(const redisReply* r) {
    if (!r) return "connection lost";
    if (r->type == REDIS_REPLY_ERROR) return std::string(r->str, r->len);
    return {};
}

std::string from_env(const std::string& given, const char* name) {
    if (!given.empty()) return given;
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

std::vector<std::string> game_user_rules(const std::string& key_prefix) {
    // Channels: the store's notices are sharded (SSUBSCRIBE, SPUBLISH) under the key prefix.
    std::vector<std::string> out{"~" + key_prefix + ":*", "&" + key_prefix + ":*"};
    // The client's own commands: function calls, reads, the turn wait, notices, the durability wait.
    for (const char* c : {"fcall", "fcall_ro", "get", "hget", "hgetall", "hscan", "hmget", "smembers", "zrange", "exists", "multi", "exec",
                          "discard", "blpop", "ssubscribe", "sunsubscribe", "ping", "wait", "asking", "cluster|shards",
                          "cluster|slots", "cluster|myid"})
        out.push_back(std::string("+") + c);
    // What the functions run as their caller.
    for (const char* c : {"hset", "hdel", "hlen", "hincrby", "del", "set", "zadd", "zrem", "zcard", "sadd", "scard", "type", "lpop",
                          "rpush", "lpos", "pexpire", "spublish", "time"})
        out.push_back(std::string("+") + c);
    return out;
}

namespace {

// Logs in as the administrator; "" or why not.
std::string admin_login(redisContext* c, const SetupOptions& options) {
    const std::string user = from_env(options.admin_user, "QT_STORE_ADMIN_USER");
    const std::string password = from_env(options.admin_password, "QT_STORE_ADMIN_PASSWORD");
    if (!password.empty()) {
        auto r = user.empty() ? run(c, {"AUTH", password}) : run(c, {"AUTH", user, password});
        if (!r || r->type == REDIS_REPLY_ERROR) return "the store refused the administrator's user name or password";
    }
    return {};
}

std::unique_ptr<redisContext, Free> open_node(const RedisAddress& a, const SetupOptions& options, std::string& why) {
    std::unique_ptr<redisContext, Free> c(redisConnect(a.host.c_str(), a.port));
    if (!c || c->err) {
        why = "cannot reach the store at " + a.host + ":" + std::to_string(a.port) + ": " + std::string(c ? c->errstr : "out of memory");
        return nullptr;
    }
    why = admin_login(c.get(), options);
    if (!why.empty()) return nullptr;
    return c;
}

// The game's user on one node (users are kept per node, never replicated).
std::string create_game_user(redisContext* c, const SetupOptions& options) {
    if (options.game_user.empty()) return {};
    if (options.game_password.empty()) return "the game user needs a password";
    std::vector<std::string> acl{"ACL", "SETUSER", options.game_user, "reset", "on", ">" + options.game_password};
    for (auto& r : game_user_rules(options.key_prefix)) acl.push_back(std::move(r));
    auto r = run(c, acl);
    if (auto e = error_of(r.get()); !e.empty()) return "creating the game user failed: " + e;
    // A server with an ACL file keeps the user across a restart; one without forgets it
    // (docs/store.md, deployment).
    auto saved = run(c, {"ACL", "SAVE"});
    if (auto e = error_of(saved.get()); !e.empty() && e.find("ACL file") == std::string::npos)
        return "saving the game user failed: " + e;
    return {};
}

// The server's longest value, a setting of each node.
std::string limit_node(redisContext* c, const SetupOptions& options) {
    if (!options.limit_bulk) return {};
    auto r = run(c, {"CONFIG", "SET", "proto-max-bulk-len", "1mb"});
    if (auto e = error_of(r.get()); !e.empty()) return "limiting the server's longest value failed (see --no-bulk-limit): " + e;
    return {};
}

// The library on a server that takes writes (one server, or a cluster's primary).
std::string load_library(redisContext* c, const redis_scripts::Library& lib) {
    // Libraries of earlier versions (named qt_ and a digest) carried rules of their own; none stays.
    auto listed = run(c, {"FUNCTION", "LIST", "LIBRARYNAME", "qt_"});
    if (auto e = error_of(listed.get()); !e.empty()) return "listing the store's functions failed: " + e;
    for (std::size_t i = 0; listed->type == REDIS_REPLY_ARRAY && i < listed->elements; ++i) {
        const redisReply* entry = listed->element[i];
        for (std::size_t k = 0; entry->type == REDIS_REPLY_ARRAY && k + 1 < entry->elements; k += 2) {
            if (std::string(entry->element[k]->str, entry->element[k]->len) != "library_name") continue;
            const std::string name(entry->element[k + 1]->str, entry->element[k + 1]->len);
            if (name.starts_with("qt_")) run(c, {"FUNCTION", "DELETE", name});
        }
    }
    auto loaded = run(c, {"FUNCTION", "LOAD", "REPLACE", lib.text});
    if (auto e = error_of(loaded.get()); !e.empty()) return "loading the store's functions failed: " + e;
    return {};
}

// A cluster: the library on every primary (their replicas copy it), checked on every replica once
// they have it, and the game's user on every node, so a replica that takes over serves the game.
std::string setup_cluster(const RedisAddress& address, const redis_scripts::Library& lib, const SetupOptions& options) {
    std::string why;
    std::optional<SlotMap> map;
    for (const auto& seed : address.cluster_nodes) {
        auto c = open_node(seed, options, why);
        if (!c) continue;
        auto r = run(c.get(), {"CLUSTER", "SHARDS"});
        map = parse_cluster_shards(r.get(), seed.host);
        if (!map) {
            r = run(c.get(), {"CLUSTER", "SLOTS"});
            map = parse_cluster_slots(r.get(), seed.host);
        }
        if (map) break;
        why = "the store at " + seed.host + ":" + std::to_string(seed.port) + " is not a cluster";
    }
    if (!map) return why;
    // Each node's role as it says itself (a map read just after a change may still be behind).
    std::vector<RedisAddress> nodes;
    for (const auto& shard : map->shards) {
        nodes.push_back(shard.primary);
        nodes.insert(nodes.end(), shard.replicas.begin(), shard.replicas.end());
    }
    std::vector<RedisAddress> replicas;
    for (const auto& node : nodes) {
        auto c = open_node(node, options, why);
        if (!c) return why;
        auto role = run(c.get(), {"ROLE"});
        if (!role || role->type != REDIS_REPLY_ARRAY || role->elements < 1) return "the store node " + address_text(node) + " did not say its role";
        if (std::string(role->element[0]->str, role->element[0]->len) != "master") {
            replicas.push_back(node);
            continue;
        }
        if (auto e = load_library(c.get(), lib); !e.empty()) return e;
        if (auto e = limit_node(c.get(), options); !e.empty()) return e;
        if (auto e = create_game_user(c.get(), options); !e.empty()) return e;
        // Its replicas have the library once they have caught up with this.
        const long long linked = role->elements >= 3 && role->element[2]->type == REDIS_REPLY_ARRAY
                                     ? static_cast<long long>(role->element[2]->elements) : 0;
        auto waited = run(c.get(), {"WAIT", std::to_string(linked), "5000"});
        if (!waited || waited->type != REDIS_REPLY_INTEGER || waited->integer < linked)
            return "a replica of " + address_text(node) + " did not take the library in 5 s";
    }
    for (const auto& replica : replicas) {
        auto rc = open_node(replica, options, why);
        if (!rc) return why;
        if (auto e = limit_node(rc.get(), options); !e.empty()) return e;
        if (auto e = create_game_user(rc.get(), options); !e.empty()) return e;
        auto v = run(rc.get(), {"FCALL_RO", lib.version_fn, "0"});
        if (!v || v->type != REDIS_REPLY_STRING || std::string(v->str, v->len) != lib.version)
            return "the replica " + address_text(replica) + " does not hold the store's functions";
    }
    return {};
}

}  // namespace

std::string setup_store(std::string_view url, const Rules& rules, const SetupOptions& options) {
    const auto lib = redis_scripts::library(rules.lua_source());
    RedisAddress address;
    try {
        address = url.starts_with("redis-cluster://") ? parse_cluster_url(url) : parse_redis_url(url);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (!address.cluster_nodes.empty()) return setup_cluster(address, lib, options);
    std::string why;
    auto c = open_node(address, options, why);
    if (!c) return why;
    if (auto e = load_library(c.get(), lib); !e.empty()) return e;
    if (auto e = limit_node(c.get(), options); !e.empty()) return e;
    return create_game_user(c.get(), options);
}

}  // namespace qt::store
