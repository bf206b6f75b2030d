// The cluster client's own parts: key slots, the address, the slot map, and following the cluster
// when a slot moves under a call (MOVED, ASK, TRYAGAIN).

#include <hiredis/hiredis.h>

#include <atomic>
#include <functional>
#include <random>
#include <signal.h>
#include <thread>

#include "platform/store/cluster_router.hpp"
#include "platform/store/cluster_slot.hpp"
#include "store_fixture.hpp"

namespace qt::store::testing {
namespace {

TEST(ClusterSlot, MatchesTheDefinedHashAndHashTags) {
    EXPECT_EQ(crc16("123456789"), 0x31C3);  // the check value of this CRC
    struct Case {
        const char* key;
        int slot;
    } cases[] = {
        {"somekey", 11058},          {"foo{hash_tag}", 2515},  {"bar{hash_tag}", 2515}, {"foo", 12182},
        {"", 0},                     {"{}", key_slot("{}")},  {"a{b", key_slot("a{b")},
    };
    for (const auto& c : cases) EXPECT_EQ(key_slot(c.key), c.slot) << c.key;
    // The tag is the text between the first "{" and the next "}", when there is any.
    EXPECT_EQ(hash_tag("foo{}{bar}"), "foo{}{bar}");
    EXPECT_EQ(hash_tag("foo{{bar}}zap"), "{bar");
    EXPECT_EQ(hash_tag("foo{bar}{zap}"), "bar");
    EXPECT_EQ(hash_tag("{user1000}.following"), "user1000");
    EXPECT_EQ(key_slot("qt:{Groups/d1/5grp}:d"), key_slot("qt:{Groups/d1/5grp}:s"));
}

TEST(ClusterAddress, NamesEveryNodeAndRefusesSecrets) {
    auto a = parse_cluster_url("redis-cluster://10.0.0.1:7000,10.0.0.2:7001,host");
    ASSERT_EQ(a.cluster_nodes.size(), 3u);
    EXPECT_EQ(a.cluster_nodes[1].host, "10.0.0.2");
    EXPECT_EQ(a.cluster_nodes[1].port, 7001);
    EXPECT_EQ(a.cluster_nodes[2].port, 6379);
    EXPECT_EQ(a.host, "10.0.0.1");
    for (const char* bad : {"redis-cluster://", "redis-cluster://a:1,", "redis-cluster://u:pw@a:1", "redis-cluster://a:99999",
                            "redis://a:1"})
        EXPECT_THROW(parse_cluster_url(bad), std::invalid_argument) << bad;
    EXPECT_THROW(connect("redis-cluster://a:1,u:secret@b:2"), std::invalid_argument);
}

// A plain connection to one node of the shared cluster.
struct Raw {
    redisContext* c;
    explicit Raw(int port) : c(redisConnect("127.0.0.1", port)) {}
    ~Raw() { redisFree(c); }
    std::string operator()(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        auto* r = static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lens.data()));
        std::string out = !r ? "(lost)" : r->type == REDIS_REPLY_INTEGER ? std::to_string(r->integer) : r->str ? std::string(r->str, r->len) : "";
        if (r) freeReplyObject(r);
        return out;
    }
};

std::string node_id(int port) { return Raw(port)({"CLUSTER", "MYID"}); }

TEST(ClusterSlot, AgreesWithTheServerOnTheStoresKeys) {
    QT_REQUIRE_REDIS_CLUSTER();
    auto& cluster = shared_cluster();
    Raw node(cluster.node(0).port());
    std::mt19937 rng(7);
    std::vector<std::string> keys{"qt:{Groups/d1/5grp}:d", "qt:{Secretary/d1/s3}:s", "qt:{CardString/EnglishUTC/03}:d", "qt:r",
                                  "{", "}{", "x{}y", "x{y}}", "\xff\xfe{\x01}"};
    for (int i = 0; i < 200; ++i) {
        std::string k;
        for (int n = 0; n < 1 + i % 30; ++n) k.push_back("ab{}/:-9\x80"[rng() % 9]);
        keys.push_back(k);
    }
    for (const auto& k : keys) EXPECT_EQ(std::to_string(key_slot(k)), node({"CLUSTER", "KEYSLOT", k})) << k;
}

// Moves `slot` from its primary to another, key by key, as a resharding does; `between` runs
// while the slot is half moved (some keys on each side).
void move_slot(LocalRedisCluster& cluster, int slot, const std::function<void()>& between = {}) {
    const int from = cluster.primary_of(slot);
    int to = -1;
    for (int s : {0, 5461, 10923})
        if (cluster.primary_of(s) != from) to = cluster.primary_of(s);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    const int fp = cluster.node(static_cast<std::size_t>(from)).port(), tp = cluster.node(static_cast<std::size_t>(to)).port();
    Raw src(fp), dst(tp);
    const std::string s = std::to_string(slot);
    ASSERT_EQ(dst({"CLUSTER", "SETSLOT", s, "IMPORTING", node_id(fp)}), "OK");
    ASSERT_EQ(src({"CLUSTER", "SETSLOT", s, "MIGRATING", node_id(tp)}), "OK");
    bool first = true;
    for (;;) {
        auto* r = static_cast<redisReply*>(redisCommand(src.c, "CLUSTER GETKEYSINSLOT %d 1", slot));
        const bool none = !r || r->type != REDIS_REPLY_ARRAY || r->elements == 0;
        std::string key = none ? "" : std::string(r->element[0]->str, r->element[0]->len);
        if (r) freeReplyObject(r);
        if (none) break;
        ASSERT_EQ(src({"MIGRATE", "127.0.0.1", std::to_string(tp), key, "0", "5000"}), "OK");
        if (first && between) between();
        first = false;
    }
    for (auto* n : {&dst, &src}) ASSERT_EQ((*n)({"CLUSTER", "SETSLOT", s, "NODE", node_id(tp)}), "OK");
    for (std::size_t i = 0; i < cluster.size(); ++i)
        Raw(cluster.node(i).port())({"CLUSTER", "SETSLOT", s, "NODE", node_id(tp)});
}

TEST(ClusterRouter, FollowsASlotThroughItsMove) {
    QT_REQUIRE_REDIS_CLUSTER();
    auto& cluster = shared_cluster();
    ClusterRouter router(parse_cluster_url(cluster.url()).cluster_nodes, {});
    const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(5); };
    const std::string a = "rt:{move}:a", b = "rt:{move}:b";
    const int slot = key_slot(a);
    router.run({{"SET", a, "1"}, {"SET", b, "2"}}, deadline());
    const auto version = router.map_version();
    move_slot(cluster, slot, [&] {
        // Half moved: one key is on each side. One key is served where it is (ASK to the new
        // side), a transaction over both waits (TRYAGAIN) until the move completes.
        auto r = router.run_one({"GET", a}, deadline());
        EXPECT_TRUE(r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_NIL);
    });
    auto got = router.run({{"MULTI"}, {"GET", a}, {"GET", b}, {"EXEC"}}, deadline());
    ASSERT_EQ(got.back()->type, REDIS_REPLY_ARRAY) << (got.back()->str ? got.back()->str : "");
    EXPECT_EQ(std::string(got.back()->element[0]->str), "1");
    EXPECT_EQ(std::string(got.back()->element[1]->str), "2");
    EXPECT_GT(router.map_version(), version);  // it heard MOVED and read the map again
}

TEST(ClusterRouter, TransactionOverAHalfMovedSlotWaitsForTheMove) {
    QT_REQUIRE_REDIS_CLUSTER();
    auto& cluster = shared_cluster();
    ClusterRouter router(parse_cluster_url(cluster.url()).cluster_nodes, {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::string a = "rt:{wait}:a", b = "rt:{wait}:b";
    router.run({{"SET", a, "1"}, {"SET", b, "2"}}, deadline);
    std::vector<ClusterReply> got;
    std::atomic<bool> finished{false};
    std::thread caller;
    move_slot(cluster, key_slot(a), [&] {
        caller = std::thread([&] {
            got = router.run({{"MULTI"}, {"INCR", a}, {"INCR", b}, {"EXEC"}}, deadline);
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(finished.load());  // still retrying: the slot is half moved
    });
    caller.join();
    ASSERT_EQ(got.size(), 4u);
    ASSERT_EQ(got.back()->type, REDIS_REPLY_ARRAY) << (got.back()->str ? got.back()->str : "");
    EXPECT_EQ(got.back()->element[0]->integer, 2);
    EXPECT_EQ(got.back()->element[1]->integer, 3);
}


TEST(ClusterStore, AClusterNotSetUpIsRefusedWithAClearError) {
    QT_REQUIRE_REDIS_CLUSTER();
    auto& cluster = shared_cluster();
    empty_shared_cluster();  // no functions anywhere
    ClientOptions o;
    o.timeout = std::chrono::milliseconds(2000);
    auto c = connect(cluster.url(), o);
    const auto e = set(c->at("Test/none/u"), 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, ErrorKind::bad_data);
    EXPECT_NE(e->message.find("not set up"), std::string::npos) << e->message;
    c->close();
}

// The node's process id, from the node itself.
int process_of(int port) {
    const std::string info = Raw(port)({"INFO", "server"});
    const auto at = info.find("process_id:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 11);
}

TEST(ClusterDurability, AWriteIsDoneOnlyOnceAReplicaHoldsIt) {
    QT_REQUIRE_REDIS_CLUSTER();
    auto& cluster = shared_cluster();
    empty_shared_cluster();
    ASSERT_EQ(setup_store(cluster.url(), NoRules(), {}), "");
    ClientOptions o;
    o.timeout = std::chrono::milliseconds(3000);
    o.wait_replicas = 1;
    o.wait_timeout = std::chrono::milliseconds(200);
    auto c = connect(cluster.url(), o);
    auto unit = c->at("Test/durable/u");
    ASSERT_FALSE(set(unit.child("a"), 1));
    // The replica of the unit's primary stops answering: the write is made on the primary but
    // nobody confirms it, which the caller hears as an error, never as success.
    const int primary = cluster.primary_of(key_slot("qt:{Test/durable/u}:d"));
    ASSERT_GE(primary, 0);
    const std::string repl = Raw(cluster.node(static_cast<std::size_t>(primary)).port())({"INFO", "replication"});
    const auto at = repl.find("slave0:ip=127.0.0.1,port=");
    ASSERT_NE(at, std::string::npos) << repl;
    const int replica = process_of(std::atoi(repl.c_str() + at + 25));
    ASSERT_GT(replica, 0);
    ::kill(replica, SIGSTOP);
    const auto e = set(unit.child("b"), 2);
    std::promise<TransactionResult> bumped;
    unit.child("a").run_transaction([](const Snapshot& s) { return TransactionStep::write(std::stoi(s.value_text()) + 1); },
                                    [&](const TransactionResult& r) { bumped.set_value(r); });
    const auto t = bumped.get_future().get();
    ::kill(replica, SIGCONT);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, ErrorKind::unavailable);
    EXPECT_NE(e->message.find("0 of 1 replicas"), std::string::npos) << e->message;
    EXPECT_FALSE(t.committed);
    ASSERT_TRUE(t.error);
    EXPECT_EQ(t.error->kind, ErrorKind::unavailable);
    // With the replica back (it catches up within moments), writes are confirmed again.
    bool confirmed = false;
    for (int i = 0; i < 50 && !confirmed; ++i) confirmed = !set(unit.child("c"), i);
    EXPECT_TRUE(confirmed);
    c->close();
}

TEST(ClusterStore, ListenersKeepHearingAndWritesGoOnWhileTheirUnitMoves) {
    QT_REQUIRE_REDIS_CLUSTER();
    auto& cluster = shared_cluster();
    empty_shared_cluster();
    ASSERT_EQ(setup_store(cluster.url(), NoRules(), {}), "");
    ClientOptions o;
    o.timeout = std::chrono::milliseconds(5000);
    o.wait_replicas = 1;
    MainQueue queue;
    ClientOptions lo = o;
    lo.main_queue = &queue;
    auto listener = connect(cluster.url(), lo), writer = connect(cluster.url(), o);
    auto unit = writer->at("Test/moving/u");
    ASSERT_FALSE(set(unit.child("n"), 0));
    std::vector<std::string> heard;
    listener->at("Test/moving/u/n").add_value_listener([&](const SnapshotResult& r) { heard.push_back(r.snapshot.value_text()); });
    ASSERT_TRUE(pump_until(queue, [&] { return !heard.empty() && heard.back() == "0"; }));
    // A writer counts up the whole time the unit's slot moves to another primary, key by key.
    std::atomic<bool> stop{false};
    std::atomic<int> written{0}, failed{0};
    std::thread counting([&] {
        while (!stop) {
            std::promise<TransactionResult> done;
            unit.child("n").run_transaction([](const Snapshot& s) { return TransactionStep::write(std::stoi(s.value_text()) + 1); },
                                            [&](const TransactionResult& r) { done.set_value(r); });
            if (done.get_future().get().committed) ++written;
            else ++failed;
        }
    });
    const int before = cluster.primary_of(key_slot("qt:{Test/moving/u}:d"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    move_slot(cluster, key_slot("qt:{Test/moving/u}:d"), [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    counting.join();
    EXPECT_NE(cluster.primary_of(key_slot("qt:{Test/moving/u}:d")), before);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(written.load(), 0);
    // Nothing lost, and the listener heard the last count from the unit's new primary.
    EXPECT_EQ(get(unit.child("n")).snapshot.value_text(), std::to_string(written.load()));
    ASSERT_TRUE(pump_until(queue, [&] { return !heard.empty() && heard.back() == std::to_string(written.load()); }));
    ASSERT_FALSE(set(unit.child("after"), 1));
    ASSERT_FALSE(set(unit.child("n"), written.load() + 100));
    ASSERT_TRUE(pump_until(queue, [&] { return heard.back() == std::to_string(written.load() + 100); }));
    listener->close();
    writer->close();
}

// It changes which nodes are primaries; the cases after it do not mind (each starts from an
// emptied, healthy cluster).
TEST(ClusterStore, ACompletedWriteSurvivesTheLossOfItsPrimary) {
    QT_REQUIRE_REDIS_CLUSTER();
    auto& cluster = shared_cluster();
    empty_shared_cluster();
    ASSERT_EQ(setup_store(cluster.url(), NoRules(), {}), "");
    ClientOptions o;
    o.timeout = std::chrono::milliseconds(10000);
    o.wait_replicas = 1;
    o.wait_timeout = std::chrono::milliseconds(300);
    auto c = connect(cluster.url(), o);
    auto counter = c->at("Test/failover/u/n");
    MainQueue queue;
    ClientOptions lo = o;
    lo.main_queue = &queue;
    auto listening = connect(cluster.url(), lo);
    std::vector<std::string> heard;
    listening->at("Test/failover/u/n").add_value_listener([&](const SnapshotResult& r) { heard.push_back(r.snapshot.value_text()); });
    ASSERT_TRUE(pump_until(queue, [&] { return !heard.empty(); }));
    auto bump = [&] {
        std::promise<TransactionResult> done;
        counter.run_transaction([](const Snapshot& s) { return TransactionStep::write(s.exists() ? std::stoi(s.value_text()) + 1 : 1); },
                                [&](const TransactionResult& r) { done.set_value(r); });
        return done.get_future().get();
    };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(bump().committed);
    const int slot = key_slot("qt:{Test/failover/u}:d");
    const int victim = cluster.primary_of(slot);
    ASSERT_GE(victim, 0);
    cluster.node(static_cast<std::size_t>(victim)).kill();
    // Its replica takes over; every write reported done is there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (cluster.primary_of(slot) < 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(cluster.primary_of(slot), 0);
    const auto after = get(counter);
    ASSERT_TRUE(after.ok()) << after.error->message;
    EXPECT_EQ(after.snapshot.value_text(), "20");
    // The lost node comes back in its folder as a replica of the one that took over; writes are
    // confirmed again, and none is counted twice.
    cluster.node(static_cast<std::size_t>(victim)).restart();
    ASSERT_TRUE(cluster.wait_healthy(std::chrono::seconds(30)));
    // Until the new replica answers its first waits, a commit may be made but not confirmed in
    // time: an error saying so, never success. Then every commit is confirmed.
    int made = 0, in_a_row = 0;
    for (int i = 0; i < 100 && in_a_row < 5; ++i) {
        const auto r = bump();
        in_a_row = r.committed ? in_a_row + 1 : 0;
        if (r.committed || (r.error && r.error->message.find("was made") != std::string::npos)) ++made;
        else ADD_FAILURE() << (r.error ? r.error->message : "aborted");
    }
    EXPECT_EQ(in_a_row, 5);
    EXPECT_EQ(get(counter).snapshot.value_text(), std::to_string(20 + made));
    // The listener lost its node with the primary and hears on from the one that took over.
    EXPECT_TRUE(pump_until(queue, [&] { return heard.back() == std::to_string(20 + made); }, std::chrono::seconds(10))) << heard.back();
    listening->close();
    c->close();
}

}  // namespace
}  // namespace qt::store::testing
