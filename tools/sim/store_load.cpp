// store-load: P simulated players, each on its own thread and connection, join G groups with the
// same atomic join the game uses and write match results; then the groups are read back and
// checked. Prints one JSON line.
//
// All players are connected and warm before the clock starts. With --window W (milliseconds) each
// player joins at its own moment, drawn evenly from the first W ms, and writes its results at
// moments drawn from the W ms after its join, so joins and results of different players overlap
// as they would when a hundred copies of the game are playing at once. With --window 0 every
// player joins at the same instant and results start once all have joined: the worst case, where
// a join waits for the server to work through the joins of everyone else.

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "groups/group_join.hpp"
#include "groups/group_view.hpp"
#include "groups/match_record.hpp"
#include "groups/match_result.hpp"
#include "groups/new_player.hpp"
#include "groups/store_layout.hpp"
#include "groups/store_rules.hpp"
#include "platform/store/client.hpp"
#include "platform/store/cluster_slot.hpp"
#include "platform/store/push_key.hpp"
#include "platform/command_line.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kCard = "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";

struct Options {
    std::string store = "embedded";
    int players = 100;
    int groups = 10;
    int results = 3;    // matches each joined player finishes
    int window_ms = 100;  // joins arrive over this long; 0: all at once
    std::uint64_t seed = 2026;
    std::uint64_t names_seed = 0;  // 0: a fresh period and fresh group names each run
    int wait_replicas = 0;   // Redis: replicas that must confirm each write
    int wait_timeout_ms = 500;
};

// Returns the exit code when the program should stop (help, or a refused option).
std::optional<int> parse(int argc, char** argv, Options& o) {
    CLI::App app("simulated players join groups and write results concurrently", "quarterturn-sim store-load");
    cli::add_text(app, "--store", o.store, "embedded, redis://HOST:PORT or redis-cluster://HOST:PORT[,HOST:PORT...]");
    cli::add_int(app, "--players", o.players, 1, 2000, "simulated players");
    cli::add_int(app, "--groups", o.groups, 1, 1000, "groups they may join");
    cli::add_int(app, "--results", o.results, 0, 9, "matches each joined player finishes");
    cli::add_int(app, "--window", o.window_ms, 0, 60000, "milliseconds over which the joins arrive");
    cli::add_uint64(app, "--seed", o.seed, "seed of the players' moments");
    cli::add_uint64(app, "--names-seed", o.names_seed,
                    "seed of the period and group names (0: fresh each run); the same seed gives the same keys, "
                    "so runs on fresh servers meet the same slots");
    cli::add_int(app, "--wait-replicas", o.wait_replicas, 0, 16, "Redis: replicas that must confirm each write (0: none)");
    cli::add_int(app, "--wait-timeout", o.wait_timeout_ms, 1, 60000, "Redis: milliseconds the replicas have to confirm it");
    return cli::parse(app, argc, argv);
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int run_store_load(int argc, char** argv) {
    Options o;
    if (auto code = parse(argc, argv, o)) return *code;
    // A fresh period per run, so runs against one server never meet; with --names-seed the names
    // are drawn from the seed, so two runs on fresh stores use the very same keys.
    std::mt19937_64 names(o.names_seed);
    auto seeded_key = [&] {
        std::string k;
        for (std::size_t i = 0; i < store::kPushKeyLength; ++i) k += store::kPushAlphabet[names() % 64];
        return k;
    };
    auto name_key = [&] { return o.names_seed ? seeded_key() : store::make_push_key(); };
    const std::string period = "load" + name_key().substr(0, 8);
    std::vector<std::string> group_nodes;
    for (int g = 0; g < o.groups; ++g) group_nodes.push_back(groups::layout::group_node_name(1, name_key()));

    // Each player's moments, drawn up front so that a run is repeatable: its join, as an offset
    // from the start, and its results, as offsets from the moment its join finished.
    using Micros = std::chrono::microseconds;
    std::mt19937_64 rng(o.seed);
    std::uniform_int_distribution<std::int64_t> within(0, std::int64_t{o.window_ms} * 1000);
    std::vector<Micros> join_at(static_cast<std::size_t>(o.players));
    std::vector<std::vector<Micros>> result_after(static_cast<std::size_t>(o.players));
    for (int i = 0; i < o.players; ++i) {
        join_at[static_cast<std::size_t>(i)] = Micros(within(rng));
        auto& after = result_after[static_cast<std::size_t>(i)];
        for (int m = 0; m < o.results; ++m) after.push_back(Micros(within(rng)));
        std::sort(after.begin(), after.end());
    }
    const bool burst = o.window_ms == 0;

    std::mutex mutex;
    std::vector<double> join_ms;
    // The first join sent and the last one answered: the joins' span, for the rate sustained.
    Clock::time_point first_join = Clock::time_point::max(), last_join = Clock::time_point::min();
    // Every operation that failed is counted in `errors`, and by kind below.
    int joins = 0, refused = 0, errors = 0, results_written = 0, results_failed = 0, joins_failed = 0, reads_failed = 0;
    Clock::time_point start_of_run;
    std::barrier ready(o.players, [&]() noexcept { start_of_run = Clock::now(); });
    std::barrier joined_all(o.players);
    // Keeps the process's embedded store alive while players come and go.
    auto holder = store::connect(o.store, store::ClientOptions{});

    auto player = [&](int index) {
        store::ClientOptions co;
        co.rules = std::make_shared<groups::GroupStoreRules>();
        co.timeout = std::chrono::milliseconds(10000);
        co.wait_replicas = o.wait_replicas;
        co.wait_timeout = std::chrono::milliseconds(o.wait_timeout_ms);
        std::shared_ptr<store::Client> client;
        try {
            client = store::connect(o.store, co);
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex);
            ++errors;
            ready.arrive_and_drop();
            if (burst) joined_all.arrive_and_drop();
            return;
        }
        const std::string& node = group_nodes[static_cast<std::size_t>(index % o.groups)];
        auto group = groups::layout::group(client->root(), period, node);
        const std::string key = group.push().key();
        const std::string name = "Sim" + std::to_string(index);

        // Connected and warm before the clock starts, as a game is long before its player joins.
        std::promise<bool> warm;
        group.get([&](const store::SnapshotResult& r) { warm.set_value(r.ok()); });
        if (!warm.get_future().get()) {
            std::lock_guard lock(mutex);
            ++errors;
            ++reads_failed;
        }
        ready.arrive_and_wait();
        if (!burst) std::this_thread::sleep_until(start_of_run + join_at[static_cast<std::size_t>(index)]);

        std::promise<groups::JoinOutcome> joined;
        const auto start = Clock::now();
        groups::join_group(group, {key, name, kCard}, [&](const groups::JoinOutcome& r) { joined.set_value(r); });
        const auto r = joined.get_future().get();
        const auto joined_at = Clock::now();
        const double ms = std::chrono::duration<double, std::milli>(joined_at - start).count();
        const bool in = r.status == groups::JoinStatus::joined || r.status == groups::JoinStatus::already_joined;
        {
            std::lock_guard lock(mutex);
            join_ms.push_back(ms);
            first_join = std::min(first_join, start);
            last_join = std::max(last_join, joined_at);
            if (r.status == groups::JoinStatus::failed) {
                ++errors;
                ++joins_failed;
                std::fprintf(stderr, "store-load: a join failed: %s\n", r.reason.c_str());
            }
            else if (in) ++joins;
            else ++refused;
        }
        if (burst) joined_all.arrive_and_wait();
        if (!in) return client->close();

        // Results against the next players of the group (as the group holds them when the result
        // is due), each through the game's result write. A player still alone in its group when a
        // result is due has nobody to play and writes none.
        const auto points = groups::match_points({true, 0, 30, false, 120});
        for (int m = 0; m < o.results; ++m) {
            if (!burst) std::this_thread::sleep_until(joined_at + result_after[static_cast<std::size_t>(index)][static_cast<std::size_t>(m)]);
            std::promise<store::SnapshotResult> read;
            group.get([&](const store::SnapshotResult& res) { read.set_value(res); });
            const auto now = read.get_future().get();
            if (!now.ok()) {
                std::lock_guard lock(mutex);
                ++errors;
                ++reads_failed;
                std::fprintf(stderr, "store-load: a read failed: %s\n", now.error->message.c_str());
                continue;
            }
            const auto players = groups::valid_players(now.snapshot);
            std::vector<int> numbers;
            for (int n = 0; n < groups::kMaxPlayers; ++n)
                if (!players.keys[static_cast<std::size_t>(n)].empty()) numbers.push_back(n);
            const auto me = std::find(numbers.begin(), numbers.end(), r.number);
            if (numbers.size() < 2 || me == numbers.end()) continue;
            const auto at = static_cast<std::size_t>(me - numbers.begin());
            const int other = numbers[(at + 1 + static_cast<std::size_t>(m)) % numbers.size()];
            if (other == r.number) continue;
            std::promise<groups::ResultOutcome> done;
            groups::write_match_result(group, key, other, points, [&](const groups::ResultOutcome& res) { done.set_value(res); });
            const auto res = done.get_future().get();
            std::lock_guard lock(mutex);
            if (res.status == groups::ResultStatus::failed) {
                ++errors;
                ++results_failed;
                std::fprintf(stderr, "store-load: a result failed: %s\n", res.reason.c_str());
            } else if (res.status == groups::ResultStatus::written) {
                ++results_written;
            }
        }
        client->close();
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < o.players; ++i) threads.emplace_back(player, i);
    for (auto& t : threads) t.join();

    // Check every group: each number once, and every result in the totals and the log.
    // The checker only reads, with plain commands: it needs no rules and calls no functions.
    store::ClientOptions co;
    co.read_only = true;
    auto checker = store::connect(o.store, co);
    int duplicate_numbers = 0, found_results = 0;
    for (const auto& node : group_nodes) {
        std::promise<store::SnapshotResult> got;
        groups::layout::group(checker->root(), period, node).get([&](const store::SnapshotResult& r) { got.set_value(r); });
        const auto read = got.get_future().get();
        if (!read.ok()) {
            ++errors;
            ++reads_failed;
            std::fprintf(stderr, "store-load: the check's read failed: %s\n", read.error->message.c_str());
        }
        const auto& snap = read.snapshot;
        std::multiset<char> numbers;
        int wins = 0, losses = 0;
        for (const auto& child : snap.children()) {
            if (!child.has_children()) continue;
            const auto p = groups::read_new_player(child);
            numbers.insert(p.Name.empty() ? '?' : p.Name[0]);
            wins += p.Win;
            losses += p.Lose;
        }
        for (char c : std::set<char>(numbers.begin(), numbers.end()))
            duplicate_numbers += static_cast<int>(numbers.count(c)) - 1;
        int logged = 0;
        for (const auto& e : groups::parse_event_log(snap.child("Events").value_text())) logged += !e.joined;
        // A result counts as found only when the win, the loss and the log entry all made it.
        found_results += std::min({wins, losses, logged});
    }
    checker->close();
    holder->close();

    // A result is lost when it was reported written and is not in the group, or when its write
    // failed (a player whose result failed has lost it, whatever the store holds).
    const int lost = std::max(results_written - found_results, 0) + results_failed;
    // The cluster slot of each group (its keys' hash tag), so a drill can tell how the groups fell
    // over the primaries; the same on one server, where it means nothing.
    std::string slots;
    for (const auto& node : group_nodes)
        slots += (slots.empty() ? "" : ",") +
                 std::to_string(store::key_slot("{" + std::string(groups::layout::kGroups) + "/" + period + "/" + node + "}"));
    // Joins answered per second, from the first join sent to the last answered.
    const double span_ms = last_join > first_join ? std::chrono::duration<double, std::milli>(last_join - first_join).count() : 0.0;
    std::printf("{\"players\": %d, \"joins\": %d, \"refused\": %d, \"duplicate_numbers\": %d, \"lost_results\": %d, "
                "\"failed_operations\": %d, \"failed_joins\": %d, \"failed_results\": %d, \"failed_reads\": %d, "
                "\"missing_results\": %d, \"p50_ms\": %.3f, \"p99_ms\": %.3f, \"join_span_ms\": %.3f, \"joins_per_s\": %.0f, "
                "\"group_slots\": [%s]}\n",
                o.players, joins, refused, duplicate_numbers, lost, errors, joins_failed, results_failed, reads_failed,
                std::max(results_written - found_results, 0),
                percentile(join_ms, 0.5), percentile(join_ms, 0.99), span_ms, span_ms > 0 ? joins * 1000.0 / span_ms : 0.0,
                slots.c_str());
    if (errors) std::fprintf(stderr, "store-load: %d operations failed\n", errors);
    return errors ? 1 : 0;
}

}  // namespace qt::sim
