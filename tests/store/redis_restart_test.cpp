// What only a networked store can do wrong: lose the server and come back.

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "groups/group_join.hpp"
#include "groups/store_layout.hpp"
#include "platform/store/push_key.hpp"
#include "store_fixture.hpp"

namespace qt::store::testing {
namespace {

TEST(RedisStore, RestartLosesNoCompletedWriteAndListenersResume) {
    QT_REQUIRE_REDIS_SERVER();
    LocalRedisServer server;
    setup_redis(server);
    ClientOptions o;
    MainQueue queue;
    o.main_queue = &queue;
    o.timeout = std::chrono::milliseconds(4000);
    auto writer = connect(server.url(), o);
    auto listener = connect(server.url(), o);

    std::vector<SnapshotResult> calls;
    listener->at("Test/run").add_value_listener([&](const SnapshotResult& r) { calls.push_back(r); });
    ASSERT_TRUE(pump_until(queue, [&] { return calls.size() == 1; }));

    std::vector<int> completed;  // indexes whose write reported success
    std::mutex completed_mutex;
    std::atomic<bool> stop{false};
    std::thread writes([&] {
        for (int i = 0; i < 400 && !stop; ++i) {
            std::promise<std::optional<Error>> done;
            writer->at("Test/run/w").child("k" + std::to_string(i)).set_value(i, [&](const std::optional<Error>& e) { done.set_value(e); });
            if (!done.get_future().get()) {
                std::lock_guard lock(completed_mutex);
                completed.push_back(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    server.kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server.restart();
    writes.join();

    auto snap = get(writer->at("Test/run/w")).snapshot;
    std::lock_guard lock(completed_mutex);
    ASSERT_GT(completed.size(), 100u);
    for (int i : completed) EXPECT_TRUE(snap.child("k" + std::to_string(i)).exists()) << "write " << i << " lost";

    // The listener is back: it hears a write made after the restart.
    ASSERT_FALSE(set(writer->at("Test/run/after"), "yes"));
    EXPECT_TRUE(pump_until(queue, [&] { return !calls.empty() && calls.back().snapshot.child("after").exists(); }));
    writer->close();
    listener->close();
}

TEST(RedisStore, AServerStillLoadingItsDataCostsAWaitNotAnError) {
    // A restarted server answers "loading" to every command until its data is back; what a client
    // sends then was not run, so it waits and sends again: no failed join, write or read.
    QT_REQUIRE_REDIS_SERVER();
    LocalRedisServer server;
    setup_redis(server, groups::GroupStoreRules());
    const std::string cli = "redis-cli -p " + std::to_string(server.port()) + " ";
    // Enough data that loading it (slowed below) takes a while; in the file's snapshot part,
    // which the slowed load reads key by key.
    ASSERT_EQ(std::system((cli + "EVAL \"for i = 1, 2000 do redis.call('SET', 'fill' .. i, 'x') end\" 0 > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system((cli + "BGREWRITEAOF > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("for i in $(seq 100); do " + cli +
                           "INFO persistence | grep -q 'aof_rewrite_in_progress:0' && exit 0; sleep 0.05; done; exit 1")
                              .c_str()),
              0);
    ClientOptions o;
    o.rules = std::make_shared<groups::GroupStoreRules>();
    o.timeout = std::chrono::milliseconds(5000);
    const std::string card = "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";
    std::vector<std::shared_ptr<Client>> players;
    std::vector<groups::JoinOutcome> first(3), second(3);
    auto join = [&](std::size_t i, std::vector<groups::JoinOutcome>& out, const std::string& group) {
        std::promise<void> done;
        groups::join_group(groups::layout::group(players[i]->root(), "per", group), {make_push_key(), "P" + std::to_string(i), card},
                           [&](const groups::JoinOutcome& r) {
                               out[i] = r;
                               done.set_value();
                           });
        done.get_future().wait();
    };
    for (std::size_t i = 0; i < 3; ++i) {
        players.push_back(connect(server.url(), o));
        join(i, first, "1grp");  // connected, library checked
        ASSERT_EQ(first[i].status, groups::JoinStatus::joined);
    }
    // About 0.4 s of loading; the server serves "loading" answers every kilobyte.
    server.restart({"--key-load-delay", "200", "--loading-process-events-interval-bytes", "1024"}, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < 3; ++i) threads.emplace_back([&, i] { join(i, second, "2grp"); });
    std::optional<Error> written = set(players[0]->at("Test/load/x"), 1);
    const auto read = get(players[1]->at("Groups/per/1grp"));
    for (auto& t : threads) t.join();
    for (const auto& r : second) EXPECT_EQ(r.status, groups::JoinStatus::joined) << r.reason;
    EXPECT_FALSE(written) << written->message;
    EXPECT_TRUE(read.ok() && read.snapshot.has_children());
    for (auto& p : players) p->close();
}

TEST(RedisStore, WritesWaitForTheReplicasTheSettingAsksFor) {
    // With wait_replicas set, success means the replicas hold the write; without enough of them
    // in time, a write and a commit are errors (made on the primary, not confirmed), never success.
    QT_REQUIRE_REDIS_SERVER();
    LocalRedisServer primary(false), replica(false);
    setup_redis(primary, groups::GroupStoreRules());
    ClientOptions o;
    o.rules = std::make_shared<groups::GroupStoreRules>();
    o.timeout = std::chrono::milliseconds(3000);
    o.wait_replicas = 1;
    o.wait_timeout = std::chrono::milliseconds(50);
    auto c = connect(primary.url(), o);
    auto bump = [&](const Reference& at) {
        std::promise<TransactionResult> done;
        at.run_transaction([](const Snapshot& s) { return TransactionStep::write(s.exists() ? std::stoi(s.value_text()) + 1 : 1); },
                           [&](const TransactionResult& r) { done.set_value(r); });
        return done.get_future().get();
    };
    const auto alone = set(c->at("Test/wait/a"), 1);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->kind, ErrorKind::unavailable);
    EXPECT_NE(alone->message.find("0 of 1 replicas"), std::string::npos) << alone->message;
    const auto unconfirmed = bump(c->at("Test/wait/n"));
    EXPECT_FALSE(unconfirmed.committed);
    ASSERT_TRUE(unconfirmed.error);
    EXPECT_EQ(unconfirmed.error->kind, ErrorKind::unavailable);

    const std::string to_primary = "redis-cli -p " + std::to_string(primary.port()) + " ";
    const std::string to_replica = "redis-cli -p " + std::to_string(replica.port()) + " ";
    ASSERT_EQ(std::system((to_primary + "CONFIG SET repl-diskless-sync-delay 0 > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system((to_replica + "REPLICAOF 127.0.0.1 " + std::to_string(primary.port()) + " > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("for i in $(seq 200); do " + to_replica +
                           "INFO replication | grep -q 'master_link_status:up' && exit 0; sleep 0.02; done; exit 1").c_str()),
              0);
    o.wait_timeout = std::chrono::milliseconds(1000);
    auto d = connect(primary.url(), o);
    EXPECT_FALSE(set(d->at("Test/wait/a"), 1));
    const auto confirmed = bump(d->at("Test/wait/n"));
    EXPECT_TRUE(confirmed.committed);
    EXPECT_FALSE(confirmed.error);
    ClientOptions reading;
    reading.read_only = true;
    auto r = connect(replica.url(), reading);
    EXPECT_EQ(get(r->at("Test/wait/n")).snapshot.value_text(), "2");
    for (auto& client : {c, d, r}) client->close();
}

TEST(RedisStore, TurnOfAVanishedClientHoldsNobodyUp) {
    // A client that held the turn on a node and then vanished (its lease far from over), with a
    // stale place in the line: the others still get every increment in, each exactly once.
    QT_REQUIRE_REDIS_SERVER();
    LocalRedisServer server(false);
    const std::string cli = "redis-cli -p " + std::to_string(server.port()) + " ";
    ASSERT_EQ(std::system((cli + "SET 'qt:{Test/turn}:r:n' ghost PX 60000 > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system((cli + "RPUSH 'qt:{Test/turn}:q:n' ghost > /dev/null").c_str()), 0);
    setup_redis(server);

    ClientOptions o;
    o.timeout = std::chrono::milliseconds(4000);
    constexpr int kClients = 4, kEach = 5;
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&] {
            auto c = connect(server.url(), o);
            auto node = c->at("Test/turn/n");
            for (int k = 0; k < kEach; ++k) {
                std::promise<TransactionResult> done;
                node.run_transaction(
                    [](const Snapshot& s) { return TransactionStep::write(s.exists() ? std::stoi(s.value_text()) + 1 : 1); },
                    [&](const TransactionResult& r) { done.set_value(r); });
                if (!done.get_future().get().committed) ++failed;
            }
            c->close();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    auto reader = connect(server.url(), o);
    EXPECT_EQ(get(reader->at("Test/turn/n")).snapshot.value_text(), std::to_string(kClients * kEach));
    reader->close();
}

TEST(RedisStore, UnitsOfTheOlderLayoutAreReadAndWritten) {
    // Groups of the layouts before units had keys of their own: kept whole as one JSON text
    // (5grp), or as a hash under the day's tag (6grp, 7grp). They are still read, joined and
    // written member by member, moved into the unit's own keys when first met (a reader that
    // only reads leaves them as they are); nothing saved is lost on the way.
    QT_REQUIRE_REDIS_SERVER();
    LocalRedisServer server(false);
    const std::string cli = "redis-cli -p " + std::to_string(server.port()) + " ";
    const std::string card = "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";
    const nlohmann::json ann = {{"Name", "0Ann"}, {"Card", card}, {"Scores", 7}, {"Win", 1},
                                {"Lose", 0}, {"Event", ""}, {"Play", "123456789"}};
    const nlohmann::json old_group = {{"-Na", ann}, {"Events", "0j"}};
    auto run = [&](const std::string& args) { return std::system((cli + args + " > /dev/null").c_str()); };
    ASSERT_EQ(run("SADD qt:r Groups"), 0);
    ASSERT_EQ(run("SADD 'qt:{Groups}:k' old"), 0);
    ASSERT_EQ(run("ZADD 'qt:{Groups/old}:k' 0 5grp 0 6grp 0 7grp"), 0);
    ASSERT_EQ(run("SET 'qt:{Groups/old}:d:5grp' '" + old_group.dump() + "'"), 0);
    for (const char* unit : {"6grp", "7grp"})
        ASSERT_EQ(run(std::string("HSET 'qt:{Groups/old}:d:") + unit + "' -Na '" + ann.dump() + "' Events '\"0j\"'"), 0);
    setup_redis(server, groups::GroupStoreRules());

    ClientOptions o;
    o.rules = std::make_shared<groups::GroupStoreRules>();
    o.timeout = std::chrono::milliseconds(3000);
    auto value = [](const Snapshot& s) { return s.json() ? *s.json() : nlohmann::json(); };
    ClientOptions ro = o;
    ro.read_only = true;
    auto reader = connect(server.url(), ro);
    EXPECT_EQ(value(get(reader->at("Groups/old/7grp")).snapshot), old_group);
    reader->close();
    auto c = connect(server.url(), o);
    EXPECT_EQ(value(get(c->at("Groups/old/5grp")).snapshot), old_group);
    EXPECT_EQ(get(c->at("Groups/old/5grp/-Na/Scores")).snapshot.value_text(), "7");
    EXPECT_EQ(value(get(c->at("Groups/old")).snapshot.child("6grp")), old_group);

    std::promise<TransactionResult> joined;
    c->at("Groups/old/5grp").run_transaction(
        [&](const Snapshot& s) {
            nlohmann::json next = *s.json();
            next["-Nb"] = ann;
            next["-Nb"]["Name"] = "1Bo";
            next["-Nb"]["Scores"] = 0;  // a new record starts at zero
            next["-Nb"]["Win"] = 0;
            next["Events"] = "0j1j";
            return TransactionStep::write(std::move(next));
        },
        [&](const TransactionResult& r) { joined.set_value(r); });
    ASSERT_TRUE(joined.get_future().get().committed);
    ASSERT_FALSE(set(c->at("Groups/old/6grp/-Na/Play"), "2"));
    auto fresh = connect(server.url(), o);
    const auto five = get(fresh->at("Groups/old/5grp")).snapshot;
    EXPECT_EQ(value(five.child("-Na")), ann);
    EXPECT_EQ(five.child("-Nb").child("Name").value_text(), "1Bo");
    EXPECT_EQ(five.child("Events").value_text(), "0j1j");
    const auto six = get(fresh->at("Groups/old/6grp")).snapshot;
    EXPECT_EQ(six.child("-Na").child("Play").value_text(), "2");
    EXPECT_EQ(six.child("-Na").child("Scores").value_text(), "7");
    EXPECT_EQ(value(get(fresh->at("Groups/old")).snapshot.child("7grp")), old_group);
    // Moved, not copied: each unit now has keys of its own and the old copies are gone.
    auto type_of = [&](const std::string& key) {
        const std::string out = "/tmp/qt-type-" + std::to_string(server.port());
        std::system((cli + "TYPE '" + key + "' > " + out).c_str());
        std::ifstream in(out);
        std::string t;
        in >> t;
        std::remove(out.c_str());
        return t;
    };
    for (const char* unit : {"5grp", "6grp", "7grp"}) {
        EXPECT_EQ(type_of(std::string("qt:{Groups/old/") + unit + "}:d"), "hash") << unit;
        EXPECT_EQ(type_of(std::string("qt:{Groups/old}:d:") + unit), "none") << unit;
    }
    c->close();
    fresh->close();
}

TEST(RedisStore, ClientsRefuseAServerNotSetUpForTheirRules) {
    // Clients never load functions: without the set-up step, or after it loaded other rules, every
    // write says so and changes nothing; a reader needs no functions at all.
    QT_REQUIRE_REDIS_SERVER();
    LocalRedisServer server(false);
    ClientOptions o;
    o.rules = std::make_shared<groups::GroupStoreRules>();
    o.timeout = std::chrono::milliseconds(2000);
    auto not_set_up = [](const std::optional<Error>& e) {
        return e && e->message.find("not set up for this version") != std::string::npos;
    };
    auto a = connect(server.url(), o);
    EXPECT_TRUE(not_set_up(set(a->at("Test/lost/n/x"), 1)));
    setup_redis(server);  // rules other than the client's
    auto b = connect(server.url(), o);
    EXPECT_TRUE(not_set_up(set(b->at("Test/lost/n/x"), 1)));
    setup_redis(server, groups::GroupStoreRules());
    auto c = connect(server.url(), o);
    EXPECT_FALSE(set(c->at("Test/lost/n/x"), 1));
    const std::string cli = "redis-cli -p " + std::to_string(server.port()) + " ";
    EXPECT_NE(std::system((cli + "FUNCTION LIST | grep -qE '^qt_[0-9a-f]{16}$'").c_str()), 0) << "a client loaded a library";
    ClientOptions reading;
    reading.read_only = true;
    auto r = connect(server.url(), reading);
    EXPECT_EQ(get(r->at("Test/lost")).snapshot.raw_json(), R"({"n":{"x":1}})");
    EXPECT_TRUE(set(r->at("Test/lost/n/y"), 2));
    for (auto& client : {a, b, c, r}) client->close();
}

TEST(RedisStore, KeyPrefixWithGlobCharactersIsRefused) {
    // Listeners above the partitions subscribe to patterns under the prefix.
    ClientOptions o;
    o.key_prefix = "qt*";
    EXPECT_THROW(connect("redis://127.0.0.1:6379", o), std::invalid_argument);
}

TEST(RedisStore, AddressNeverCarriesAPassword) {
    EXPECT_THROW(connect("redis://user:secret@127.0.0.1:6379"), std::invalid_argument);
    EXPECT_THROW(connect("redis://127.0.0.1:99999"), std::invalid_argument);
    EXPECT_THROW(connect("ftp://x"), std::invalid_argument);
}

TEST(RedisStore, PasswordFromTheSettingsOpensAProtectedServer) {
    QT_REQUIRE_REDIS_SERVER();
    LocalRedisServer server(false, "s3cret-pass");
    SetupOptions admin;
    admin.admin_password = "s3cret-pass";
    setup_redis(server, NoRules(), admin);
    ClientOptions good;
    good.password = "s3cret-pass";
    good.timeout = std::chrono::milliseconds(1000);
    auto ok = connect(server.url(), good);
    EXPECT_FALSE(set(ok->at("Test/a/b"), 1));
    ClientOptions bad = good;
    bad.password = "wrong";
    auto no = connect(server.url(), bad);
    auto e = set(no->at("Test/a/b"), 2);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->message.find("wrong"), std::string::npos);
    ok->close();
    no->close();
}

}  // namespace
}  // namespace qt::store::testing
