// What only a networked store can do wrong: lose the server and come back.

#include <atomic>
#include <cstdlib>
#include <thread>

#include "store_fixture.hpp"

namespace qt::store::testing {
namespace {

TEST(RedisStore, RestartLosesNoCompletedWriteAndListenersResume) {
    if (!LocalRedisServer::available()) GTEST_SKIP() << "redis-server is not installed";
    LocalRedisServer server;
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

TEST(RedisStore, TurnOfAVanishedClientHoldsNobodyUp) {
    // A client that held the turn on a node and then vanished (its lease far from over), with a
    // stale place in the line: the others still get every increment in, each exactly once.
    if (!LocalRedisServer::available()) GTEST_SKIP() << "redis-server is not installed";
    LocalRedisServer server(false);
    const std::string cli = "redis-cli -p " + std::to_string(server.port()) + " ";
    ASSERT_EQ(std::system((cli + "SET 'qt:{Test/turn}:r:n' ghost PX 60000 > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system((cli + "RPUSH 'qt:{Test/turn}:q:n' ghost > /dev/null").c_str()), 0);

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

TEST(RedisStore, AddressNeverCarriesAPassword) {
    EXPECT_THROW(connect("redis://user:secret@127.0.0.1:6379"), std::invalid_argument);
    EXPECT_THROW(connect("redis://127.0.0.1:99999"), std::invalid_argument);
    EXPECT_THROW(connect("ftp://x"), std::invalid_argument);
}

TEST(RedisStore, PasswordFromTheSettingsOpensAProtectedServer) {
    if (!LocalRedisServer::available()) GTEST_SKIP() << "redis-server is not installed";
    LocalRedisServer server(false, "s3cret-pass");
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
