#include "platform/store/store_setup.hpp"

#include <hiredis/hiredis.h>

#include <cstdlib>
#include <memory>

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
    // Channel patterns are matched literally for PSUBSCRIBE: the one the client uses is named.
    std::vector<std::string> out{"~" + key_prefix + ":*", "&" + key_prefix + ":*", "&" + key_prefix + ":w:*"};
    // The client's own commands: function calls, reads, the turn wait, notices.
    for (const char* c : {"fcall", "fcall_ro", "get", "hget", "hgetall", "hscan", "hmget", "smembers", "zrange", "multi", "exec",
                          "discard", "blpop", "wait", "subscribe", "psubscribe", "unsubscribe", "punsubscribe", "ping"})
        out.push_back(std::string("+") + c);
    // What the functions run as their caller.
    for (const char* c : {"hset", "hdel", "hlen", "hincrby", "del", "set", "zadd", "sadd", "scard", "exists", "lpop", "rpush",
                          "lpos", "pexpire", "publish", "time"})
        out.push_back(std::string("+") + c);
    return out;
}

std::string setup_store(std::string_view url, const Rules& rules, const SetupOptions& options) {
    RedisAddress address;
    try {
        address = parse_redis_url(url);
    } catch (const std::exception& e) {
        return e.what();
    }
    std::unique_ptr<redisContext, Free> c(redisConnect(address.host.c_str(), address.port));
    if (!c || c->err) return "cannot reach the store: " + std::string(c ? c->errstr : "out of memory");
    const std::string user = from_env(options.admin_user, "QT_STORE_ADMIN_USER");
    const std::string password = from_env(options.admin_password, "QT_STORE_ADMIN_PASSWORD");
    if (!password.empty()) {
        auto r = user.empty() ? run(c.get(), {"AUTH", password}) : run(c.get(), {"AUTH", user, password});
        if (!r || r->type == REDIS_REPLY_ERROR) return "the store refused the administrator's user name or password";
    }
    const auto lib = redis_scripts::library(rules.lua_source());
    // Libraries of earlier versions (named qt_ and a digest) carried rules of their own; none stays.
    auto listed = run(c.get(), {"FUNCTION", "LIST", "LIBRARYNAME", "qt_"});
    if (auto e = error_of(listed.get()); !e.empty()) return "listing the store's functions failed: " + e;
    for (std::size_t i = 0; listed->type == REDIS_REPLY_ARRAY && i < listed->elements; ++i) {
        const redisReply* entry = listed->element[i];
        for (std::size_t k = 0; entry->type == REDIS_REPLY_ARRAY && k + 1 < entry->elements; k += 2) {
            if (std::string(entry->element[k]->str, entry->element[k]->len) != "library_name") continue;
            const std::string name(entry->element[k + 1]->str, entry->element[k + 1]->len);
            if (name.starts_with("qt_")) run(c.get(), {"FUNCTION", "DELETE", name});
        }
    }
    auto loaded = run(c.get(), {"FUNCTION", "LOAD", "REPLACE", lib.text});
    if (auto e = error_of(loaded.get()); !e.empty()) return "loading the store's functions failed: " + e;
    if (options.limit_bulk) {
        auto r = run(c.get(), {"CONFIG", "SET", "proto-max-bulk-len", "1mb"});
        if (auto e = error_of(r.get()); !e.empty()) return "limiting the server's longest value failed (see --no-bulk-limit): " + e;
    }
    if (!options.game_user.empty()) {
        if (options.game_password.empty()) return "the game user needs a password";
        std::vector<std::string> acl{"ACL", "SETUSER", options.game_user, "reset", "on", ">" + options.game_password};
        for (auto& r : game_user_rules(options.key_prefix)) acl.push_back(std::move(r));
        auto r = run(c.get(), acl);
        if (auto e = error_of(r.get()); !e.empty()) return "creating the game user failed: " + e;
        // A server with an ACL file keeps the user across a restart; one without forgets it
        // (docs/store.md, deployment).
        auto saved = run(c.get(), {"ACL", "SAVE"});
        if (auto e = error_of(saved.get()); !e.empty() && e.find("ACL file") == std::string::npos)
            return "saving the game user failed: " + e;
    }
    return {};
}

}  // namespace qt::store
