// Transaction throughput of the Redis store against the server's raw EVALSHA rate (redis-benchmark
// with one connection, a trivial script) on the same private server. The ratio says how much of
// the server's round-trip budget one store transaction uses (a commit that checks rules and sends
// notices, and a read when the value it computed on was not current).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "groups/group_join.hpp"
#include "groups/store_rules.hpp"
#include "platform/store/client.hpp"
#include "platform/store/local_redis_cluster.hpp"
#include "platform/store/local_redis_server.hpp"
#include "platform/store/push_key.hpp"
#include "platform/store/store_setup.hpp"

namespace {

using namespace qt::store;

// A private server, set up as a deployment is (the store's functions with the game's rules).
LocalRedisServer* server() {
    static std::unique_ptr<LocalRedisServer> s = [] {
        auto server = LocalRedisServer::available() ? std::make_unique<LocalRedisServer>(false) : nullptr;
        if (server) {
            const std::string why = setup_store(server->url(), qt::groups::GroupStoreRules(), SetupOptions{});
            if (!why.empty()) std::fprintf(stderr, "bench_store: %s\n", why.c_str());
        }
        return server;
    }();
    return s.get();
}

// Requests per second that redis-benchmark reaches with EVALSHA of "return 1" over one connection.
double raw_evalsha_rate(int port) {
    const std::string p = std::to_string(port);
    std::string sha;
    if (FILE* f = popen(("redis-cli -p " + p + " SCRIPT LOAD 'return 1'").c_str(), "r")) {
        char buf[128] = {};
        if (fgets(buf, sizeof buf, f)) sha = buf;
        pclose(f);
    }
    while (!sha.empty() && (sha.back() == '\n' || sha.back() == '\r')) sha.pop_back();
    double rps = 0;
    if (FILE* f = popen(("redis-benchmark -p " + p + " -q -n 20000 -c 1 EVALSHA " + sha + " 0 2>/dev/null | tr '\\r' '\\n' | tail -1").c_str(), "r")) {
        char buf[512] = {};
        if (fgets(buf, sizeof buf, f)) {
            const std::string line = buf;
            const auto colon = line.find(": ");
            if (colon != std::string::npos) rps = std::atof(line.c_str() + colon + 2);
        }
        pclose(f);
    }
    return rps;
}

// Microseconds the server has spent in the commands that a store's joins send at the top level
// (function calls, MULTI blocks, waits for a turn), from INFO commandstats. Commands that a
// function or a MULTI block runs are inside these figures already.
double server_busy_us(int port) {
    double total = 0;
    if (FILE* f = popen(("redis-cli -p " + std::to_string(port) + " INFO commandstats").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, f)) {
            const std::string l = line;
            const bool top = l.starts_with("cmdstat_fcall:") || l.starts_with("cmdstat_exec:") ||
                             l.starts_with("cmdstat_multi:") || l.starts_with("cmdstat_blpop:");
            const auto at = l.find("usec=");
            if (top && at != std::string::npos) total += std::atof(l.c_str() + at + 5);
        }
        pclose(f);
    }
    return total;
}

void BM_RedisTransaction(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("redis-server is not installed");
        return;
    }
    ClientOptions o;
    o.rules = std::make_shared<qt::groups::GroupStoreRules>();
    auto client = connect(server()->url(), o);
    auto node = client->at("Bench/tx/counter/n");
    for (auto _ : state) {
        std::promise<void> done;
        node.run_transaction(
            [](const Snapshot& s) {
                const auto* v = s.json();
                return TransactionStep::write(v ? v->get<std::int64_t>() + 1 : 1);
            },
            [&](const TransactionResult&) { done.set_value(); });
        done.get_future().wait();
    }
    client->close();
    state.counters["tx_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    static const double raw = raw_evalsha_rate(server()->port());
    state.counters["raw_evalsha_per_s"] = raw;
}
BENCHMARK(BM_RedisTransaction)->UseRealTime()->MinTime(2.0);

// Joins of many players, as in the group mode: range(0) clients (one connection each) join
// range(1) group nodes with the game's join; ten fit in a group, later ones are refused. With range(2) = 0 every join of a
// wave starts at the same instant (the worst case: the last waits for the server to finish all the
// others); otherwise the joins of a wave start at moments spread evenly at random over range(2)
// ms, as when that many copies of the game are playing at once. Reports the p50 and p99 of one
// join's time, in ms, over all waves (target: p99 <= 5 ms for 100 clients), and the server's time
// per join.
// A private cluster of 3 primaries and 3 replicas, set up the same way.
LocalRedisCluster* cluster() {
    static std::unique_ptr<LocalRedisCluster> c = [] {
        auto made = LocalRedisCluster::available() ? std::make_unique<LocalRedisCluster>(3, 1) : nullptr;
        if (made) {
            const std::string why = setup_store(made->url(), qt::groups::GroupStoreRules(), SetupOptions{});
            if (!why.empty()) std::fprintf(stderr, "bench_store: %s\n", why.c_str());
        }
        return made;
    }();
    return c.get();
}

void run_joins(benchmark::State& state, const std::string& url, const std::vector<int>& ports);

void BM_RedisJoins(benchmark::State& state) {
    if (!server()) {
        state.SkipWithError("redis-server is not installed");
        return;
    }
    run_joins(state, server()->url(), {server()->port()});
}

// The same joins on the cluster: its busiest node's time per join bounds the rate it sustains
// (compare server_us_per_join with BM_RedisJoins': the cluster is to carry at least twice the
// joins of one server, so the busiest node is to spend at most half as long per join).
void BM_ClusterJoins(benchmark::State& state) {
    if (!cluster()) {
        state.SkipWithError("redis-server or redis-cli is not installed");
        return;
    }
    std::vector<int> ports;
    for (std::size_t i = 0; i < cluster()->size(); ++i) ports.push_back(cluster()->node(i).port());
    run_joins(state, cluster()->url(), ports);
}

void run_joins(benchmark::State& state, const std::string& url, const std::vector<int>& ports) {
    const int clients = static_cast<int>(state.range(0)), nodes = static_cast<int>(state.range(1));
    const auto window = std::chrono::milliseconds(state.range(2));
    std::mt19937_64 rng(2026);
    ClientOptions o;
    o.rules = std::make_shared<qt::groups::GroupStoreRules>();
    o.timeout = std::chrono::milliseconds(10000);
    std::vector<std::shared_ptr<Client>> pool;
    for (int i = 0; i < clients; ++i) pool.push_back(connect(url, o));
    const std::string card = "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";
    std::vector<double> ms;
    double busy_us = 0, wave_s = 0;
    int wave = 0;
    // The busiest node's time in commands (one server: the server).
    auto busy = [&] {
        std::vector<double> out;
        for (int p : ports) out.push_back(server_busy_us(p));
        return out;
    };
    for (auto _ : state) {
        const std::string period = "bench" + std::to_string(wave++);
        std::vector<Reference> groups;
        for (int i = 0; i < clients; ++i) {
            groups.push_back(pool[static_cast<std::size_t>(i)]->at("Groups").child(period).child("1g" + std::to_string(i % nodes)));
            std::promise<void> warm;  // every client has seen its group before the join, as a game has
            groups.back().get([&](const SnapshotResult&) { warm.set_value(); });
            warm.get_future().wait();
        }
        std::vector<std::promise<double>> done(static_cast<std::size_t>(clients));
        std::vector<std::string> keys;
        for (int i = 0; i < clients; ++i) keys.push_back(make_push_key());
        // Who joins when: offsets from the start of the wave, in the order they come.
        std::vector<std::pair<std::chrono::microseconds, int>> order;
        std::uniform_int_distribution<std::int64_t> within(0, std::chrono::microseconds(window).count());
        for (int i = 0; i < clients; ++i) order.emplace_back(std::chrono::microseconds(window.count() ? within(rng) : 0), i);
        std::sort(order.begin(), order.end());
        const auto busy_before = busy();
        const auto wave_start = std::chrono::steady_clock::now();
        for (const auto& [offset, i] : order) {
            if (window.count()) std::this_thread::sleep_until(wave_start + offset);
            const auto start = std::chrono::steady_clock::now();
            qt::groups::join_group(groups[static_cast<std::size_t>(i)], {keys[static_cast<std::size_t>(i)], "P" + std::to_string(i), card},
                                   [&done, i, start](const qt::groups::JoinOutcome&) {
                                       done[static_cast<std::size_t>(i)].set_value(
                                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                                   });
        }
        for (auto& d : done) ms.push_back(d.get_future().get());
        wave_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wave_start).count();
        const auto busy_after = busy();
        double most = 0;
        for (std::size_t k = 0; k < ports.size(); ++k) most = std::max(most, busy_after[k] - busy_before[k]);
        busy_us += most;
    }
    for (auto& c : pool) c->close();
    std::sort(ms.begin(), ms.end());
    auto at = [&](double p) { return ms.empty() ? 0.0 : ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1) + 0.5)]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    // The server's own time per join (less noisy than the latencies on a shared machine); a burst
    // takes at least clients * server_us_per_join.
    state.counters["server_us_per_join"] = ms.empty() ? 0.0 : busy_us / static_cast<double>(ms.size());
    state.counters["joins_per_s"] = wave_s > 0 ? static_cast<double>(ms.size()) / wave_s : 0.0;
}
BENCHMARK(BM_RedisJoins)
    ->ArgNames({"clients", "groups", "window_ms"})
    ->Args({10, 9, 0})
    ->Args({30, 9, 0})
    ->Args({100, 9, 0})
    ->Args({10, 100, 0})
    ->Args({30, 100, 0})
    ->Args({100, 100, 0})
    ->Args({100, 9, 100})
    ->Args({100, 100, 100})
    ->Args({300, 30, 100})
    ->Args({300, 30, 0})
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK(BM_ClusterJoins)
    ->ArgNames({"clients", "groups", "window_ms"})
    ->Args({100, 9, 0})
    ->Args({300, 30, 100})
    ->Args({300, 30, 0})
    ->UseRealTime()
    ->Iterations(20);

void BM_EmbeddedTransaction(benchmark::State& state) {
    auto client = connect("memory:", ClientOptions{});
    auto node = client->at("Bench/tx/counter/n");
    for (auto _ : state) {
        node.run_transaction(
            [](const Snapshot& s) {
                const auto* v = s.json();
                return TransactionStep::write(v ? v->get<std::int64_t>() + 1 : 1);
            },
            [](const TransactionResult&) {});
    }
    state.counters["tx_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmbeddedTransaction);

}  // namespace

BENCHMARK_MAIN();
