#pragma once
// Runs the same store cases against the embedded store and a private redis-server.

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "groups/store_rules.hpp"
#include "platform/main_queue.hpp"
#include "platform/store/client.hpp"
#include "platform/store/embedded_store.hpp"
#include "platform/store/local_redis_cluster.hpp"
#include "platform/store/local_redis_server.hpp"
#include "platform/store/redis_client.hpp"
#include "platform/store/store_setup.hpp"

// Without redis-server a Redis case is skipped on a developer's machine; with CI set it fails, so a
// CI run cannot pass without having run it.
#define QT_REQUIRE_REDIS_SERVER()                                                                  \
    do {                                                                                           \
        if (!::qt::store::LocalRedisServer::available()) {                                         \
            if (std::getenv("CI") && *std::getenv("CI")) GTEST_FAIL() << "redis-server is not installed (CI is set)"; \
            GTEST_SKIP() << "redis-server is not installed";                                       \
        }                                                                                          \
    } while (0)

#define QT_REQUIRE_REDIS_CLUSTER()                                                                 \
    do {                                                                                           \
        if (!::qt::store::LocalRedisCluster::available()) {                                        \
            if (std::getenv("CI") && *std::getenv("CI")) GTEST_FAIL() << "redis-server or redis-cli is not installed (CI is set)"; \
            GTEST_SKIP() << "redis-server or redis-cli is not installed";                          \
        }                                                                                          \
    } while (0)

namespace qt::store::testing {

enum class Backend { embedded, redis, cluster };

// One cluster (3 primaries, 3 replicas) for a whole test program, started on first use: starting
// one takes seconds, so every case of the program shares it and starts from an emptied cluster.
inline LocalRedisCluster& shared_cluster() {
    static LocalRedisCluster cluster(3, 1);
    return cluster;
}

// Empties every primary of the shared cluster (its replicas follow).
void empty_shared_cluster();

class StoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        rules_ = std::make_shared<groups::GroupStoreRules>();
        if (GetParam() == Backend::redis) {
            QT_REQUIRE_REDIS_SERVER();
            server_ = std::make_unique<LocalRedisServer>();
            url_ = server_->url();
            cli_ = "redis-cli -p " + std::to_string(server_->port());
            // As a deployment runs: the set-up step first, and every client as the game's user.
            setup(*rules_);
        } else if (GetParam() == Backend::cluster) {
            QT_REQUIRE_REDIS_CLUSTER();
            empty_shared_cluster();
            url_ = shared_cluster().url();
            // -c follows the cluster's redirections.
            cli_ = "redis-cli -c -p " + std::to_string(shared_cluster().node(0).port());
            setup(*rules_);
        } else {
            db_ = EmbeddedDatabase::create(rules_);
        }
    }

    static constexpr const char* kGameUser = "qtgame";
    static constexpr const char* kGamePassword = "test-only-secret";

    // Loads `rules` on the Redis server (replacing the library) and (re)creates the game's user.
    void setup(const Rules& rules) {
        SetupOptions s;
        s.game_user = kGameUser;
        s.game_password = kGamePassword;
        ASSERT_EQ(setup_store(url_, rules, s), "");
    }

    ClientOptions options(MainQueue* queue = nullptr) const {
        ClientOptions o;
        o.main_queue = queue;
        o.rules = rules_;
        o.timeout = std::chrono::milliseconds(3000);
        // On the cluster every write waits for its replica, as a deployment there would.
        if (GetParam() == Backend::cluster) o.wait_replicas = 1;
        if (redis()) {
            o.user = kGameUser;
            o.password = kGamePassword;
        }
        return o;
    }

    // A new client (one connection on Redis) whose listener calls go to `queue`.
    // `timeout` longer than the usual 3 s for clients that wait their turn behind many others
    // (twenty threads on one group take a while under the thread checker).
    std::shared_ptr<Client> client(MainQueue* queue = nullptr,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        ClientOptions o = options(queue);
        o.timeout = timeout;
        auto c = redis() ? connect(url_, o) : db_->connect(o);
        clients_.push_back(c);
        return c;
    }

    void TearDown() override {
        for (auto& c : clients_) c->close();
        clients_.clear();
    }

    std::shared_ptr<const Rules> rules_;
    std::shared_ptr<EmbeddedDatabase> db_;
    // Either Redis back end: one server or the cluster.
    bool redis() const { return !url_.empty(); }
    std::unique_ptr<LocalRedisServer> server_;
    std::string url_;  // the Redis store's address
    std::string cli_;  // redis-cli reaching it
    std::vector<std::shared_ptr<Client>> clients_;
};

// The set-up step on a test's own server, with `rules` (the store's shape checks only by default).
inline void setup_redis(const LocalRedisServer& server, const Rules& rules = NoRules(), const SetupOptions& o = {}) {
    ASSERT_EQ(setup_store(server.url(), rules, o), "");
}

inline std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::redis ? "redis" : info.param == Backend::cluster ? "cluster" : "embedded";
}

inline void empty_shared_cluster() {
    auto& cluster = shared_cluster();
    ASSERT_TRUE(cluster.wait_healthy(std::chrono::seconds(20)));
    for (std::size_t i = 0; i < cluster.size(); ++i) {
        redisContext* c = redisConnect("127.0.0.1", cluster.node(i).port());
        ASSERT_TRUE(c && !c->err);
        auto* role = static_cast<redisReply*>(redisCommand(c, "ROLE"));
        const bool primary = role && role->type == REDIS_REPLY_ARRAY && std::string(role->element[0]->str) == "master";
        if (role) freeReplyObject(role);
        if (primary)
            for (const char* cmd : {"FLUSHALL", "FUNCTION FLUSH", "WAIT 1 5000"}) freeReplyObject(redisCommand(c, cmd));
        redisFree(c);
    }
    // The cluster keeps its address from case to case: what this process remembers having listed
    // there went with the data.
    std::lock_guard lock(redis_detail::listed_mutex);
    redis_detail::listed_partitions.clear();
}

inline SnapshotResult get(const Reference& ref) {
    std::promise<SnapshotResult> p;
    ref.get([&](const SnapshotResult& r) { p.set_value(r); });
    return p.get_future().get();
}

inline std::optional<Error> set(const Reference& ref, const nlohmann::json& value) {
    std::promise<std::optional<Error>> p;
    ref.set_json(value, [&](const std::optional<Error>& e) { p.set_value(e); });
    return p.get_future().get();
}

inline std::optional<Error> set_raw(const Reference& ref, const std::string& text) {
    std::promise<std::optional<Error>> p;
    ref.set_raw_json(text, [&](const std::optional<Error>& e) { p.set_value(e); });
    return p.get_future().get();
}

// Drains `queue` until `done()` holds or the timeout passes, as the main loop would.
template <class F>
bool pump_until(MainQueue& queue, F done, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        queue.drain();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    queue.drain();
    return done();
}

}  // namespace qt::store::testing
