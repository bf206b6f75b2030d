// quarterturn-sim generate: writes the campaign table assets/Levels/ListList.json.
//
// Walkers (level_walk.hpp) collect proven levels of every size and colour flavour. From that
// pool the table is filled so that its figures come out as the campaign needs them, with no two
// levels the same puzzle or nearly so (fewer than three cells apart, after renaming colours and
// mirroring), and every generated level with a wrong turn that crushes something. Each kept
// level is proven at every frame rate verify checks. The campaign is then ordered by difficulty
// from play, with an easier breather every few levels: the coloured levels and the easiest plain
// ones in the first 53, the rest after them. Every walker has its own seed, so the table is the
// same for the same --seed whatever the number of jobs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/level_measure.hpp"
#include "board/level_stats.hpp"
#include "board/level_table.hpp"
#include "board/register.hpp"
#include "platform/command_line.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "tools/sim/commands.hpp"
#include "tools/sim/level_eval.hpp"
#include "tools/sim/level_walk.hpp"

namespace qt::sim {

namespace {

using nlohmann::json;

constexpr int kFirstGenerated = 4, kLastGenerated = 202;  // 0-based table indices
constexpr int kGenerated = kLastGenerated - kFirstGenerated + 1;  // 199
constexpr int kColourLevelsEnd = 53;  // P and Y only within the first 53 levels
constexpr int kMinDistance = 3;       // cells, board and card, between any two levels
constexpr int kMinCandies = 13, kMaxCandies = 53;

template <class F>
void in_parallel(int jobs, std::size_t n, F&& f) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < n;) f(i);
        });
    for (auto& t : threads) t.join();
}

char flavour_of(const board::LevelShape& s) { return s.has_p ? 'P' : s.has_y ? 'Y' : 'N'; }

// The whole table's figures less the five literal levels.
struct Quotas {
    std::map<int, int> answer = {{3, 91}, {0, 56}, {2, 28}, {1, 24}};
    std::map<int, int> card = {{2, 70}, {4, 113}, {5, 4}, {6, 12}};
    std::map<char, int> flavour = {{'P', 18}, {'Y', 8}, {'N', kGenerated - 26}};
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(std::clamp(q, 0.0, 1.0) * (v.size() - 1))];
}

// Chooses 199 levels of the pool: the figures of `Quotas`, one level of 13 and one of 53
// candies, no two (nor any with a literal) fewer than kMinDistance cells apart. Slots ask for a
// flavour and a difficulty; each takes the nearest level that keeps the quotas reachable.
// Returns pool indices, or an empty list when the pool runs dry.
std::vector<int> choose(const std::vector<Proven>& pool, const std::vector<bool>& barred,
                        const std::vector<std::string>& literals, Random rng) {
    Quotas q;
    std::vector<std::string> taken(literals.begin(), literals.end());
    std::vector<bool> used(pool.size(), false);
    std::vector<int> chosen;
    int slots_left = kGenerated;
    auto distinct = [&](const std::string& s) {
        for (const std::string& t : taken)
            if (board::puzzle_distance(s, t, kMinDistance) < kMinDistance) return false;
        return true;
    };
    auto usable = [&](std::size_t p, char flavour) {
        const auto& s = pool[p].shape;
        return !used[p] && !barred[p] && flavour_of(s) == flavour && q.answer[s.answer] > 0 && q.card[s.card] > 0;
    };
    auto take = [&](int p) {
        used[p] = true;
        chosen.push_back(p);
        taken.push_back(pool[p].level);
        --q.answer[pool[p].shape.answer];
        --q.card[pool[p].shape.card];
        --q.flavour[flavour_of(pool[p].shape)];
        --slots_left;
    };
    // The nearest usable level to `target`; quota values that every remaining slot now needs
    // count strongly, so the last slots are not left with figures no level has.
    auto pick = [&](char flavour, double target, int candies) {
        std::vector<std::pair<double, int>> ranked;
        for (std::size_t p = 0; p < pool.size(); ++p) {
            if (!usable(p, flavour)) continue;
            if (candies && pool[p].shape.candies != candies) continue;
            const auto& s = pool[p].shape;
            double cost = std::abs(pool[p].difficulty - target) / 10.0;
            cost -= 3.0 * q.answer[s.answer] / slots_left + 3.0 * q.card[s.card] / slots_left;
            ranked.emplace_back(cost, static_cast<int>(p));
        }
        std::sort(ranked.begin(), ranked.end());
        for (const auto& [cost, p] : ranked)
            if (distinct(pool[p].level)) return p;
        return -1;
    };

    // Targets: coloured levels are early ones, so they ask for the easier part of their pool;
    // plain levels ask for difficulties spread evenly over their pool's range.
    std::map<char, std::vector<double>> d;
    for (std::size_t p = 0; p < pool.size(); ++p)
        if (!barred[p]) d[flavour_of(pool[p].shape)].push_back(pool[p].difficulty);
    auto spread = [&](char flavour, int n, double from, double to) {
        std::vector<double> t;
        const double lo = quantile(d[flavour], from), hi = quantile(d[flavour], to);
        for (int i = 0; i < n; ++i) t.push_back(lo + (hi - lo) * (n > 1 ? double(i) / (n - 1) : 0.5));
        for (int i = n - 1; i > 0; --i) std::swap(t[i], t[rng.between(0, i)]);
        return t;
    };
    // The scarcest card sizes and the candy range's ends first.
    auto dry = [&](const char* what) {
        std::fprintf(stderr, "generate: no distinct level left for %s after %zu chosen (answers left 3:%d 0:%d 2:%d 1:%d, "
                             "cards left 2:%d 4:%d 5:%d 6:%d)\n", what, chosen.size(), q.answer[3], q.answer[0],
                     q.answer[2], q.answer[1], q.card[2], q.card[4], q.card[5], q.card[6]);
        return std::vector<int>{};
    };
    for (int candies : {kMinCandies, kMaxCandies}) {
        const int p = pick('N', 0, candies);
        if (p < 0) return dry(candies == kMinCandies ? "the smallest board" : "the largest board");
        take(p);
    }
    for (char flavour : {'Y', 'P'})
        for (double target : spread(flavour, q.flavour[flavour], 0.0, 0.4)) {
            const int p = pick(flavour, target, 0);
            if (p < 0) return dry(flavour == 'P' ? "a purple level" : "a yellow level");
            take(p);
        }
    for (double target : spread('N', q.flavour['N'], 0.1, 0.995)) {
        const int p = pick('N', target, 0);
        if (p < 0) return dry("a plain level");
        take(p);
    }
    return chosen;
}

// Levels sorted by difficulty, with every sixth (from the sixth on) moved a few places later:
// the curve rises with a short easier breather now and then.
std::vector<int> saw_tooth(std::vector<int> levels, const std::vector<Proven>& pool) {
    std::stable_sort(levels.begin(), levels.end(),
                     [&](int a, int b) { return pool[a].difficulty < pool[b].difficulty; });
    std::vector<std::pair<double, int>> keyed;
    for (std::size_t r = 0; r < levels.size(); ++r)
        keyed.emplace_back(double(r) + (r > 0 && r % 6 == 0 ? 4.5 : 0), levels[r]);
    std::stable_sort(keyed.begin(), keyed.end());
    std::vector<int> out;
    for (const auto& [key, p] : keyed) out.push_back(p);
    return out;
}

json record(const std::string& s, bool proven, const char* source, const board::LevelPlay& p) {
    return {{"string", s},
            {"proven", proven},
            {"source", source},
            {"candies", p.candies},
            {"card", p.card},
            {"left", p.left},
            {"chain", p.chain},
            {"clear_seconds", p.clear_seconds},
            {"near_miss", p.near_miss()},
            {"wrong_crushing", p.wrong_crushing()},
            {"difficulty", std::round(board::difficulty(p) * 100) / 100}};
}

}  // namespace

int run_generate(int argc, char** argv) {
    std::uint64_t seed = 2026;
    int jobs = default_jobs();
    int steps = 400;
    int walkers_per_band = 6;
    std::string out = std::string(QT_ASSET_DIR) + "/Levels/ListList.json";
    CLI::App app("writes the campaign level table from proven mutations", "quarterturn-sim generate");
    cli::add_uint64(app, "--seed", seed, "seed of the walkers' random numbers");
    cli::add_int(app, "--jobs", jobs, 1, 256, "threads walking at once");
    cli::add_int(app, "--steps", steps, 1, 1000000, "mutation steps of each walker");
    cli::add_int(app, "--walkers", walkers_per_band, 1, 1000, "walkers in each band of candy counts");
    cli::add_text(app, "--out", out, "the level table file to write");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    log::set_threshold(log::Level::error);
    register_game_components();
    const auto t0 = std::chrono::steady_clock::now();

    // Walkers: bands of candy counts from small to large, half of them climbing; purple and
    // yellow ones on small boards. Yellow walkers start from level 3 with its purple as yellow
    // and walk away from it: the table takes none of them closer than three cells to another.
    const std::vector<std::pair<int, int>> bands = {{13, 14}, {13, 18}, {17, 24}, {22, 30}, {28, 36},
                                                    {34, 42}, {40, 47}, {45, 53}, {52, 53}};
    std::vector<Walker> walkers;
    auto id = [&] { return seed * 1000003 + walkers.size(); };
    const auto& literals = ListList::first_row();
    for (std::size_t b = 0; b < bands.size(); ++b) {
        for (int k = 0; k < walkers_per_band; ++k)
            walkers.push_back({id(), bands[b].first, bands[b].second, 'N', literals[k % 4], steps, -1, k % 2 == 1});
        for (int k = 0; k < (walkers_per_band + 1) / 2; ++k)
            walkers.push_back({id(), bands[b].first, bands[b].second, 'N', unturned_start(literals[(k + b) % 4]),
                               steps, 0, k % 2 == 1});
    }
    // The smallest boards are the rarest to prove: these walk three times as long.
    for (int k = 0; k < walkers_per_band; ++k)
        walkers.push_back({id(), 13, 13, 'N', literals[k % 4], 3 * steps});
    std::string yellow_start = literals[2];  // level 3 has purple
    std::replace(yellow_start.begin(), yellow_start.end(), 'P', 'Y');
    for (int k = 0; k < walkers_per_band; ++k) {
        walkers.push_back({id(), 13, 26, 'P', literals[2], steps, -1, k % 2 == 1});
        walkers.push_back({id(), 13, 26, 'P', unturned_start(literals[2]), steps, 0});
        walkers.push_back({id(), 13, 26, 'Y', yellow_start, steps, -1, k % 2 == 1});
        walkers.push_back({id(), 13, 26, 'Y', unturned_start(yellow_start), steps, 0});
    }
    std::vector<std::vector<Proven>> results(walkers.size());
    std::atomic<int> done{0};
    in_parallel(jobs, walkers.size(), [&](std::size_t w) {
        results[w] = walk(walkers[w]);
        std::fprintf(stderr, "\rgenerate: %d/%zu walkers", ++done, walkers.size());
    });
    std::fprintf(stderr, "\n");

    // The pool, without duplicates, in walker order: levels whose wrong turns mislead (one at
    // least crushes something).
    std::vector<Proven> pool;
    std::set<std::string> seen;
    for (const auto& r : results)
        for (const Proven& p : r)
            if (p.play.wrong_crushing() > 0 && seen.insert(p.level).second) pool.push_back(p);
    {
        std::map<std::string, int> kinds;
        for (const Proven& p : pool) {
            const char f = flavour_of(p.shape);
            ++kinds[std::string(1, f) + " answer " + std::to_string(p.shape.answer)];
            ++kinds[std::string(1, f) + " card " + std::to_string(p.shape.card)];
        }
        std::fprintf(stderr, "generate: %zu proven levels in the pool\n", pool.size());
        for (const auto& [k, v] : kinds) std::fprintf(stderr, "  %-14s %d\n", k.c_str(), v);
    }

    // Choose, prove every choice at every rate, and choose again without any that failed.
    std::vector<std::string> fixed(literals.begin(), literals.end());
    fixed.push_back(ListList::last_string());
    std::vector<bool> barred(pool.size(), false);
    std::vector<int> chosen;
    for (int round = 0;; ++round) {
        chosen = choose(pool, barred, fixed, Random(seed));
        if (chosen.empty()) {
            std::fprintf(stderr, "generate: the pool has too few distinct levels for the table's figures; walk "
                                 "longer (--steps) or with more walkers (--walkers)\n");
            return 1;
        }
        std::vector<char> ok(chosen.size(), 0);
        in_parallel(jobs, chosen.size(), [&](std::size_t i) {
            const Proven& p = pool[chosen[i]];
            ok[i] = proven_at(p.level, p.shape.answer, kRates);
        });
        int failed = 0;
        for (std::size_t i = 0; i < chosen.size(); ++i)
            if (!ok[i]) {
                barred[chosen[i]] = true;
                ++failed;
            }
        std::fprintf(stderr, "generate: choice %d: %d of %zu levels differ at some frame rate\n", round + 1, failed,
                     chosen.size());
        if (!failed) break;
        if (round == 9) return 1;
    }

    // Order: the coloured levels with the easiest plain ones fill levels 5 to 53, the rest follow.
    std::vector<int> early, late, plain;
    for (int p : chosen) (flavour_of(pool[p].shape) != 'N' ? early : plain).push_back(p);
    std::stable_sort(plain.begin(), plain.end(),
                     [&](int a, int b) { return pool[a].difficulty < pool[b].difficulty; });
    const std::size_t early_slots = kColourLevelsEnd - kFirstGenerated;
    for (int p : plain) (early.size() < early_slots ? early : late).push_back(p);
    std::vector<int> placed = saw_tooth(early, pool);
    for (int p : saw_tooth(late, pool)) placed.push_back(p);

    // Trailing digits on 106 of the generated levels (the last literal level has its own).
    Random tail_rng(seed ^ 0x5a5a5a5aULL);
    std::vector<int> tails(kGenerated, 0);
    for (int i = 0; i < 106; ++i) tails[i] = tail_rng.between(0, 1) ? 5 : 4;
    for (int i = kGenerated - 1; i > 0; --i) std::swap(tails[i], tails[tail_rng.between(0, i)]);

    json levels = json::array();
    auto literal = [&](const std::string& s) {
        const int answer = s[0] - '0';
        const TurnResults t = play_all_turns(s, 60);
        levels.push_back(record(s, proven_at(s, answer, kRates), "literal", play_of(s, t, answer)));
    };
    for (const std::string& s : literals) literal(s);
    for (int i = 0; i < kGenerated; ++i) {
        const Proven& p = pool[placed[i]];
        std::string s = p.level;
        if (tails[i]) s += tails[i] == 5 ? "05" : "04";
        levels.push_back(record(s, true, "generated", p.play));
    }
    literal(ListList::last_string());

    std::vector<std::string> strings;
    std::vector<board::LevelPlay> plays;
    std::vector<bool> counted;
    for (const auto& l : levels) strings.push_back(l["string"]);
    for (int i = 0; i < static_cast<int>(strings.size()); ++i) {
        counted.push_back(levels[i]["proven"].get<bool>());
        plays.push_back(i >= kFirstGenerated && i <= kLastGenerated ? pool[placed[i - kFirstGenerated]].play
                                                                    : play_of(strings[i], play_all_turns(strings[i], 60),
                                                                              strings[i][0] - '0'));
    }
    const std::vector<board::Band> curve = board::curve_of(plays, counted);
    for (std::size_t b = 1; b < curve.size(); ++b)
        if (curve[b].difficulty <= curve[b - 1].difficulty) {
            std::fprintf(stderr, "generate: levels %d-%d are no harder than the band before them (%.1f after %.1f); "
                                 "try another --seed or walk longer\n", curve[b].first, curve[b].last,
                         curve[b].difficulty, curve[b - 1].difficulty);
            return 1;
        }
    const board::TableFigures f = board::figures_of(strings);
    json doc = {{"seed", seed},
                {"about", "Campaign levels, 51 rows of 4 in level order. Written by quarterturn-sim generate; "
                          "each generated level clears at its answer turn and at no other at every frame rate "
                          "verify checks. Each level records what playing its four turns at 60 fps showed: "
                          "candies left per turn, the clearing chain, seconds to clear, and the difficulty made "
                          "of them."},
                {"levels", levels}};
    std::ofstream file(out);
    if (!file) {
        std::fprintf(stderr, "generate: cannot write %s\n", out.c_str());
        return 1;
    }
    file << doc.dump(1) << '\n';
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("generate: wrote %zu levels to %s in %.1f s (pool %zu); answers 3:%d 0:%d 2:%d 1:%d, cards 2:%d 4:%d "
                "5:%d 6:%d, P %d, Y %d, candies %d-%d, trailing %d\n",
                levels.size(), out.c_str(), secs, pool.size(), f.answers.at(3), f.answers.at(0), f.answers.at(2),
                f.answers.at(1), f.card_sizes.at(2), f.card_sizes.at(4), f.card_sizes.at(5), f.card_sizes.at(6),
                f.p_levels, f.y_levels, f.min_candies, f.max_candies, f.suffixes);
    return 0;
}

}  // namespace qt::sim
