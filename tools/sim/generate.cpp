// quarterturn-sim generate: writes the campaign table assets/Levels/ListList.json.
//
// Random clustered boards almost never clear at exactly one turn, but small mutations of a
// proven level (recolour a candy, add or remove a top candy, recolour, move, add or remove a
// card candy) keep a good share of their mutants proven, and the turn that clears drifts. So
// walkers start from the proven literal levels and walk by mutations, keeping only proven
// states; each walker is steered to a range of candy counts and a colour flavour. From the
// pool of proven levels the table is then filled slot by slot so that its figures come out as
// the campaign needs them, easier levels first. Every walker has its own seed, so the table is
// the same for the same --seed whatever the number of jobs.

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
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/level_stats.hpp"
#include "board/level_string.hpp"
#include "board/level_table.hpp"
#include "board/register.hpp"
#include "platform/math.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/command_line.hpp"
#include "tools/sim/commands.hpp"
#include "tools/sim/level_eval.hpp"

namespace qt::sim {

namespace {

using nlohmann::json;

// Card places the campaign uses (78 always filled; 72, 75, 76, 77 and 81 stay empty).
constexpr int kCardPlaces[] = {73, 74, 78, 79, 80, 82, 83};
constexpr int kFirstGenerated = 4, kLastGenerated = 202;  // 0-based table indices
constexpr int kColourLevelsEnd = 53;                      // P and Y only within the first 53 levels
constexpr int kMinCandies = 13, kMaxCandies = 53;

struct Metrics {
    double clear_seconds = 0;
    int groups = 0;
    std::array<int, 4> left{};  // candies left at each turn (0 at the answer)
    int near_miss = 0;          // fewest candies left at a wrong turn
};

struct Proven {
    std::string level;  // 85 characters
    board::LevelShape shape;
    Metrics metrics;
};

Metrics measure(const TurnResults& t, int answer) {
    Metrics m;
    m.clear_seconds = t.turns[answer].seconds;
    m.groups = t.turns[answer].groups;
    m.near_miss = 1 << 30;
    for (int k = 0; k < 4; ++k) {
        m.left[k] = t.turns[k].left;
        if (k != answer) m.near_miss = std::min(m.near_miss, t.turns[k].left);
    }
    return m;
}

struct Walker {
    std::uint64_t seed;
    int lo, hi;       // candy counts it is steered to
    char flavour;     // 'N' plain, 'P' with purple, 'Y' with yellow
    std::string start;  // level string it starts from
    int steps;
    int want = -1;    // only states that clear at this turn are kept (-1: any)
};

// World offset of a card place from the pivot after `turns` quarter turns counter-clockwise.
Vec2 offset_after(int place, int turns) {
    static const std::map<int, Vec2> offsets = {{73, {0, 2}},  {74, {-1, 2}}, {78, {1, -2}}, {79, {-2, 0}},
                                                {80, {-1, -2}}, {82, {-2, -2}}, {83, {2, 0}}};
    Vec2 v = offsets.at(place);
    for (int k = 0; k < turns; ++k) v = {-v.y, v.x};
    return v;
}

// A start for walkers that look for levels cleared without turning: the literal's board with its
// card candies moved to places that, unturned, drop them into the columns its answer turn
// drops them into. 78 is filled (with the colour on top of its column) and the card topped up
// to four.
std::string unturned_start(const std::string& literal) {
    std::string c = literal.substr(1, 84);
    const int answer = literal[0] - '0';
    std::string card(11, 'D');
    auto top_colour = [&](int x) {
        const int col = x + 4;
        char top = 'B';
        for (int row = 0; row < 8 && c[col * 8 + row] != 'D'; ++row) top = c[col * 8 + row];
        return top;
    };
    std::vector<int> free_places(std::begin(kCardPlaces), std::end(kCardPlaces));
    for (int p : kCardPlaces) {
        if (literal[1 + p] == 'D') continue;
        const Vec2 want = offset_after(p, answer);
        int best = -1;
        float best_dy = 1e9f;
        for (int q : free_places) {
            const Vec2 at = offset_after(q, 0);
            if (at.x == want.x && std::abs(at.y - want.y) < best_dy) {
                best = q;
                best_dy = std::abs(at.y - want.y);
            }
        }
        if (best < 0) continue;
        card[best - 73] = literal[1 + p];
        free_places.erase(std::find(free_places.begin(), free_places.end(), best));
    }
    if (card[78 - 73] == 'D') card[78 - 73] = top_colour(1);
    int size = 0;
    for (char ch : card)
        if (ch != 'D') ++size;
    for (int q : kCardPlaces) {
        if (size >= 4) break;
        if (card[q - 73] == 'D') {
            card[q - 73] = top_colour(static_cast<int>(offset_after(q, 0).x));
            ++size;
        }
    }
    for (int i = 0; i < 11; ++i) c[73 + i] = card[i];
    return "0" + c;
}

// The board seen in a mirror: columns reversed, card places mirrored. A level whose card uses
// only places with a mirror image clears at turn (4 - k) % 4 in the mirror if it clears at k.
bool mirrored(const std::string& level, std::string& out) {
    static const std::map<int, int> mirror = {{73, 73}, {78, 80}, {80, 78}, {79, 83}, {83, 79}};
    std::string c(84, 'D');
    for (int col = 0; col < 9; ++col)
        for (int row = 0; row < 8; ++row) c[(8 - col) * 8 + row] = level[1 + col * 8 + row];
    for (int p = 73; p < 84; ++p) {
        if (level[1 + p] == 'D') continue;
        auto it = mirror.find(p);
        if (it == mirror.end()) return false;
        c[it->second] = level[1 + p];
    }
    const int answer = level[0] - '0';
    out = std::string(1, static_cast<char>('0' + (4 - answer) % 4)) + c;
    return true;
}

class Walk {
public:
    explicit Walk(const Walker& w) : w_(w), rng_(w.seed), cells_(w.start.substr(1, 84)) {}

    std::vector<Proven> run() {
        std::vector<Proven> found;
        for (int step = 0; step < w_.steps; ++step) {
            std::string mutant = cells_;
            if (!mutate(mutant)) continue;
            const std::string level = "0" + mutant;
            const TurnResults t = play_all_turns(level, 60);
            if (t.clearing != 1 || (w_.want >= 0 && t.first_clear != w_.want)) continue;
            cells_ = mutant;
            std::string proven = level;
            proven[0] = static_cast<char>('0' + t.first_clear);
            const board::LevelShape shape = board::shape_of(proven);
            if (!fits(shape)) continue;
            if (!proven_at(proven, t.first_clear, std::array<double, 2>{30, 120})) continue;
            found.push_back({proven, shape, measure(t, t.first_clear)});
        }
        return found;
    }

private:
    bool fits(const board::LevelShape& s) const {
        if (!s.columns_ok || !s.cells_ok) return false;
        if (s.card != 2 && s.card != 4 && s.card != 5 && s.card != 6) return false;
        if (s.candies < kMinCandies || s.candies > kMaxCandies) return false;
        if (w_.flavour == 'N') return !s.has_p && !s.has_y;
        if (w_.flavour == 'P') return s.has_p && !s.has_y;
        return s.has_y && !s.has_p;
    }

    char colour() {
        if (w_.flavour != 'N' && rng_.between(1, 6) == 1) return w_.flavour;
        return "BRGO"[rng_.range(0, 4)];
    }

    int height(const std::string& c, int col) const {
        int h = 0;
        while (h < 8 && c[col * 8 + h] != 'D') ++h;
        return h;
    }

    int candies(const std::string& c) const {
        int n = 0;
        for (char ch : c)
            if (ch != 'D') ++n;
        return n;
    }

    bool mutate(std::string& c) {
        const int n = candies(c);
        int op = rng_.range(0, 7);
        if (n < w_.lo && rng_.between(0, 1) == 0) op = 1;  // grow toward the range
        if (n > w_.hi && rng_.between(0, 1) == 0) op = 2;  // shrink toward it
        switch (op) {
            case 0: {  // recolour a board candy
                std::vector<int> filled;
                for (int i = 0; i < 72; ++i)
                    if (c[i] != 'D') filled.push_back(i);
                if (filled.empty()) return false;
                const int i = filled[rng_.range(0, static_cast<int>(filled.size()))];
                const char was = c[i];
                c[i] = colour();
                return c[i] != was;
            }
            case 1: {  // add a top candy
                const int col = rng_.range(0, 9);
                const int h = height(c, col);
                if (h >= 7) return false;
                c[col * 8 + h] = colour();
                return true;
            }
            case 2: {  // remove a top candy (walkers after the smallest boards may empty a column)
                const int col = rng_.range(0, 9);
                const int h = height(c, col);
                if (h <= (w_.hi <= 14 ? 0 : 1)) return false;
                c[col * 8 + h - 1] = 'D';
                return true;
            }
            case 3: {  // recolour a card candy
                const int i = kCardPlaces[rng_.range(0, 7)];
                if (c[i] == 'D') return false;
                const char was = c[i];
                c[i] = colour();
                return c[i] != was;
            }
            case 4: {  // move a card candy to an empty place (78 keeps one)
                const int from = kCardPlaces[rng_.range(0, 7)];
                const int to = kCardPlaces[rng_.range(0, 7)];
                if (from == 78 || c[from] == 'D' || c[to] != 'D') return false;
                std::swap(c[from], c[to]);
                return true;
            }
            case 5: {  // add a card candy
                const int i = kCardPlaces[rng_.range(0, 7)];
                if (c[i] != 'D') return false;
                c[i] = colour();
                return true;
            }
            default: {  // remove a card candy (never 78's)
                const int i = kCardPlaces[rng_.range(0, 7)];
                if (i == 78 || c[i] == 'D') return false;
                c[i] = 'D';
                return true;
            }
        }
    }

    Walker w_;
    Random rng_;
    std::string cells_;
};

// Which slots of the table get which figures; drawn from the seed.
struct Slots {
    std::vector<int> answer, card;
    std::vector<char> flavour;
    std::vector<double> target;  // candy count the slot asks for
};

Slots plan(Random& rng) {
    const int n = kLastGenerated - kFirstGenerated + 1;  // 199
    Slots s;
    auto fill = [&](std::vector<int>& out, const std::vector<std::pair<int, int>>& counts) {
        for (auto [value, count] : counts) out.insert(out.end(), count, value);
        for (int i = n - 1; i > 0; --i) std::swap(out[i], out[rng.between(0, i)]);
    };
    // The whole table's figures less the five literal levels.
    fill(s.answer, {{3, 91}, {0, 56}, {2, 28}, {1, 24}});
    fill(s.card, {{2, 70}, {4, 113}, {5, 4}, {6, 12}});
    s.flavour.assign(n, 'N');
    std::vector<int> early;
    for (int i = 0; i < kColourLevelsEnd - kFirstGenerated; ++i) early.push_back(i);
    for (int i = static_cast<int>(early.size()) - 1; i > 0; --i) std::swap(early[i], early[rng.between(0, i)]);
    for (int k = 0; k < 18; ++k) s.flavour[early[k]] = 'P';
    for (int k = 18; k < 26; ++k) s.flavour[early[k]] = 'Y';
    for (int i = 0; i < n; ++i) s.target.push_back(kMinCandies + (kMaxCandies - kMinCandies) * double(i) / (n - 1));
    return s;
}

}  // namespace

int run_generate(int argc, char** argv) {
    std::uint64_t seed = 2026;
    int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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

    // Walkers: bands of candy counts from small to large, plain, purple and yellow flavours.
    const std::vector<std::pair<int, int>> bands = {{13, 14}, {13, 18}, {17, 24}, {22, 30}, {28, 36},
                                                    {34, 42}, {40, 47}, {45, 53}, {52, 53}};
    std::vector<Walker> walkers;
    Random plan_rng(seed);
    auto id = [&] { return seed * 1000003 + walkers.size(); };
    const auto& literals = ListList::first_row();
    for (std::size_t b = 0; b < bands.size(); ++b) {
        for (int k = 0; k < walkers_per_band; ++k)
            walkers.push_back({id(), bands[b].first, bands[b].second, 'N', literals[k % 4], steps});
        for (int k = 0; k < (walkers_per_band + 1) / 2; ++k)
            walkers.push_back({id(), bands[b].first, bands[b].second, 'N', unturned_start(literals[(k + b) % 4]), steps, 0});
    }
    // The smallest boards are the rarest to prove: these walk three times as long.
    for (int k = 0; k < walkers_per_band; ++k)
        walkers.push_back({id(), 13, 13, 'N', literals[k % 4], 3 * steps});
    for (int k = 0; k < walkers_per_band; ++k) {
        walkers.push_back({id(), 13, 26, 'P', literals[2], steps});  // level 3 has purple
        walkers.push_back({id(), 13, 26, 'P', unturned_start(literals[2]), steps, 0});
    }
    std::vector<std::vector<Proven>> results(walkers.size());
    std::atomic<std::size_t> next_walker{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j) {
        threads.emplace_back([&] {
            for (std::size_t w; (w = next_walker++) < walkers.size();) {
                results[w] = Walk(walkers[w]).run();
                std::fprintf(stderr, "\rgenerate: %d/%zu walkers", ++done, walkers.size());
            }
        });
    }
    for (auto& t : threads) t.join();
    std::fprintf(stderr, "\n");

    // The pool, without duplicates, in walker order.
    std::vector<Proven> pool;
    std::set<std::string> seen;
    for (const auto& r : results)
        for (const Proven& p : r)
            if (seen.insert(p.level).second) pool.push_back(p);
    // Mirror images and yellow twins of purple levels, each proven on its own.
    {
        std::vector<std::string> extra;
        for (const Proven& p : pool) {
            std::string m;
            if (mirrored(p.level, m)) extra.push_back(m);
            if (p.shape.has_p) {
                std::string y = p.level;
                std::replace(y.begin(), y.end(), 'P', 'Y');
                extra.push_back(y);
                if (mirrored(y, m)) extra.push_back(m);
            }
        }
        std::vector<Proven> more(extra.size());
        std::vector<char> ok(extra.size(), 0);
        std::atomic<std::size_t> next_extra{0};
        std::vector<std::thread> pool_threads;
        for (int j = 0; j < jobs; ++j) {
            pool_threads.emplace_back([&] {
                for (std::size_t e; (e = next_extra++) < extra.size();) {
                    const std::string& level = extra[e];
                    const int answer = level[0] - '0';
                    const TurnResults t = play_all_turns(level, 60);
                    if (t.clearing != 1 || t.first_clear != answer) continue;
                    if (!proven_at(level, answer, std::array<double, 2>{30, 120})) continue;
                    more[e] = {level, board::shape_of(level), measure(t, answer)};
                    ok[e] = 1;
                }
            });
        }
        for (auto& t : pool_threads) t.join();
        for (std::size_t e = 0; e < extra.size(); ++e)
            if (ok[e] && seen.insert(more[e].level).second) pool.push_back(more[e]);
    }
    std::fprintf(stderr, "generate: %zu proven levels in the pool\n", pool.size());
    {
        std::map<std::string, int> kinds;
        for (const Proven& p : pool) {
            const auto& s = p.shape;
            ++kinds[std::string(1, s.has_p ? 'P' : s.has_y ? 'Y' : 'N') + " answer " + std::to_string(s.answer)];
            ++kinds[std::string(1, s.has_p ? 'P' : s.has_y ? 'Y' : 'N') + " card " + std::to_string(s.card)];
        }
        for (const auto& [k, v] : kinds) std::fprintf(stderr, "  %-14s %d\n", k.c_str(), v);
        int lo = 1 << 30, hi = 0;
        for (const Proven& p : pool) {
            lo = std::min(lo, p.shape.candies);
            hi = std::max(hi, p.shape.candies);
        }
        std::fprintf(stderr, "  candies %d to %d\n", lo, hi);
    }

    // Fill the slots: the most constrained (coloured) first, then the rest in order.
    const Slots slots = plan(plan_rng);
    const int n = static_cast<int>(slots.answer.size());
    std::map<int, int> answer_left, card_left;
    for (int i = 0; i < n; ++i) {
        ++answer_left[slots.answer[i]];
        ++card_left[slots.card[i]];
    }
    std::vector<int> order;
    for (int i = 0; i < n; ++i)
        if (slots.flavour[i] != 'N') order.push_back(i);
    for (int i = 0; i < n; ++i)
        if (slots.flavour[i] == 'N') order.push_back(i);
    std::vector<int> chosen(n, -1);
    std::vector<bool> used(pool.size(), false);
    for (int slot : order) {
        const char flavour = slots.flavour[slot];
        int best = -1;
        double best_cost = 1e18;
        for (std::size_t p = 0; p < pool.size(); ++p) {
            if (used[p]) continue;
            const auto& s = pool[p].shape;
            const char f = s.has_p ? 'P' : s.has_y ? 'Y' : 'N';
            if (f != flavour || answer_left[s.answer] == 0 || card_left[s.card] == 0) continue;
            // Near the slot's candy count; among those, the scarcer figures first.
            double cost = std::abs(s.candies - slots.target[slot]);
            cost -= 4.0 * answer_left[s.answer] / n + 4.0 * card_left[s.card] / n;
            if (s.card == 5 || s.card == 6) cost -= 3;
            if (cost < best_cost) {
                best_cost = cost;
                best = static_cast<int>(p);
            }
        }
        if (best < 0) {
            std::fprintf(stderr, "generate: the pool has no level for slot %d (answer quotas or card sizes run dry); "
                                 "walk longer (--steps) or with more walkers (--walkers)\n", slot + kFirstGenerated + 1);
            return 1;
        }
        used[best] = true;
        chosen[slot] = best;
        --answer_left[pool[best].shape.answer];
        --card_left[pool[best].shape.card];
    }

    // Easier first: within the coloured early slots and within the rest, by candy count.
    std::vector<int> coloured, plain;
    for (int i = 0; i < n; ++i) (slots.flavour[i] != 'N' ? coloured : plain).push_back(chosen[i]);
    auto by_difficulty = [&](int a, int b) {
        const auto& x = pool[a];
        const auto& y = pool[b];
        if (x.shape.candies != y.shape.candies) return x.shape.candies < y.shape.candies;
        return x.metrics.near_miss > y.metrics.near_miss;
    };
    std::sort(plain.begin(), plain.end(), by_difficulty);
    std::sort(coloured.begin(), coloured.end(), by_difficulty);
    std::vector<int> placed(n, -1);
    std::size_t ci = 0, pi = 0;
    for (int i = 0; i < n; ++i) placed[i] = slots.flavour[i] != 'N' ? coloured[ci++] : plain[pi++];

    // Trailing digits on 106 of the generated levels (the last literal level has its own).
    Random tail_rng(seed ^ 0x5a5a5a5aULL);
    std::vector<int> tails(n, 0);
    for (int i = 0; i < 106; ++i) tails[i] = tail_rng.between(0, 1) ? 5 : 4;
    for (int i = n - 1; i > 0; --i) std::swap(tails[i], tails[tail_rng.between(0, i)]);

    json levels = json::array();
    auto literal = [&](const std::string& s) {
        const int answer = s[0] - '0';
        const TurnResults t = play_all_turns(s, 60);
        const bool proven = proven_at(s, answer, kRates);
        const Metrics m = measure(t, answer);
        const board::LevelShape shape = board::shape_of(s);
        levels.push_back({{"string", s}, {"proven", proven}, {"source", "literal"}, {"candies", shape.candies},
                          {"card", shape.card}, {"clear_seconds", proven ? m.clear_seconds : 0.0},
                          {"groups", proven ? m.groups : 0}, {"left", m.left}, {"near_miss", m.near_miss}});
    };
    for (const std::string& s : ListList::first_row()) literal(s);
    for (int i = 0; i < n; ++i) {
        const Proven& p = pool[placed[i]];
        std::string s = p.level;
        if (tails[i]) s += tails[i] == 5 ? "05" : "04";
        levels.push_back({{"string", s}, {"proven", true}, {"source", "generated"}, {"candies", p.shape.candies},
                          {"card", p.shape.card}, {"clear_seconds", std::round(p.metrics.clear_seconds * 100) / 100},
                          {"groups", p.metrics.groups}, {"left", p.metrics.left}, {"near_miss", p.metrics.near_miss}});
    }
    literal(ListList::last_string());

    std::vector<std::string> strings;
    for (const auto& l : levels) strings.push_back(l["string"]);
    board::TableFigures f = board::figures_of(strings);
    json doc = {{"seed", seed},
                {"about", "Campaign levels, 51 rows of 4 in level order. Written by quarterturn-sim generate; "
                          "each generated level clears at its answer turn and at no other at 30, 60 and 120 fps."},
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
                levels.size(), out.c_str(), secs, pool.size(), f.answers[3], f.answers[0], f.answers[2], f.answers[1],
                f.card_sizes[2], f.card_sizes[4], f.card_sizes[5],
                f.card_sizes[6], f.p_levels, f.y_levels, f.min_candies, f.max_candies, f.suffixes);
    return 0;
}

}  // namespace qt::sim
