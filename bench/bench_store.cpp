// Transaction throughput of the Redis store against the server's raw EVALSHA rate (redis-benchmark
// with one connection, a trivial script) on the same private server. The ratio says how much of
// the server's round-trip budget one store transaction uses (it needs a read and a commit, two
// scripts that check rules and send notices).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include "groups/store_rules.hpp"
#include "platform/store/client.hpp"
#include "platform/store/local_redis_server.hpp"

namespace {

using namespace qt::store;

LocalRedisServer* server() {
    static std::unique_ptr<LocalRedisServer> s = LocalRedisServer::available() ? std::make_unique<LocalRedisServer>(false) : nullptr;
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
