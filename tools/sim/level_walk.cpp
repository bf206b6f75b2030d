/*
 * Searches for levels by a random walk: each step copies the current 84 cells, mutates the copy,
 * plays it at all four turns and drops it unless exactly one turn clears the board. A surviving
 * state may become the next standing point and, by a separate test, may be kept as a result, so it
 * can be either, both or neither. The walk's random choices come from one seeded generator, so
 * adding or reordering draws changes what a seed finds. The last function builds a start string
 * for levels whose answer is turn 0.
 */
#include "tools/sim/level_walk.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/math.hpp"
#include "platform/random.hpp"

namespace qt::sim {

namespace {

// Card places the campaign uses (78 always filled; 72, 75, 76, 77 and 81 stay empty).
constexpr int kCardPlaces[] = {73, 74, 78, 79, 80, 82, 83};
constexpr int kMinCandies = 13, kMaxCandies = 53;
// Walkers play at one rate; the generator proves what it keeps at every rate verify checks.
constexpr double kWalkRate = 60;

// World offset of a card place from the pivot after `turns` quarter turns counter-clockwise.
Vec2 offset_after(int place, int turns) {
    static const std::map<int, Vec2> offsets = {{73, {0, 2}},  {74, {-1, 2}}, {78, {1, -2}}, {79, {-2, 0}},
                                                {80, {-1, -2}}, {82, {-2, -2}}, {83, {2, 0}}};
    Vec2 v = offsets.at(place);
    // One step maps (x, y) to (-y, x), so place 74 at (-1, 2) comes to (-2, -1) after one turn.
    for (int k = 0; k < turns; ++k) v = {-v.y, v.x};
    return v;
}

}  // namespace

board::LevelPlay play_of(const std::string& level, const TurnResults& t, int answer) {
    const board::LevelShape shape = board::shape_of(level);
    board::LevelPlay p;
    p.answer = answer;
    p.candies = shape.candies;
    p.card = shape.card;
    for (int k = 0; k < 4; ++k) p.left[k] = t.turns[k].left;
    // The answer indexes the four turns, so it must be 0 to 3; a turn that did not clear reports 0
    // for both chain and time.
    p.chain = t.turns[answer].cleared ? t.turns[answer].groups : 0;
    p.clear_seconds = t.turns[answer].cleared ? std::round(t.turns[answer].seconds * 100) / 100 : 0;
    return p;
}

namespace {

class Walk {
public:
    // Skips the answer digit: cells 0 to 71 are nine columns of eight, lowest row first, and 72 to
    // 83 are the card. The start needs all 85 characters because mutations index cells directly.
    explicit Walk(const Walker& w) : w_(w), rng_(w.seed), cells_(w.start.substr(1, 84)) {}

    std::vector<Proven> run() {
        std::vector<Proven> found;
        double here = -1;  // difficulty of the state the walker stands on (-1: not yet measured)
        for (int step = 0; step < w_.steps; ++step) {
            std::string mutant = cells_;
            // A mutation that changes nothing still uses up a step, so there can be fewer results
            // than steps.
            if (!mutate(mutant)) continue;
            const std::string level = "0" + mutant;
            const TurnResults t = play_all_turns(level, kWalkRate);
            if (t.clearing != 1 || (w_.want >= 0 && t.first_clear != w_.want)) continue;
            std::string proven = level;
            proven[0] = static_cast<char>('0' + t.first_clear);
            const board::LevelPlay play = play_of(proven, t, t.first_clear);
            const double d = board::difficulty(play);
            // A climbing walker steps down only now and then, so it does not stay on easy ground.
            if (!w_.climbs || here < 0 || d >= here - 3 || rng_.between(1, 8) == 1) {
                // With here at 40, a climbing walker moves to 37 at once but to 36 only when the
                // draw gives 1.
                cells_ = mutant;
                here = d;
            }
            const board::LevelShape shape = board::shape_of(proven);
            // The walker may cross states that do not fit, and revisiting one that fits adds it
            // again.
            if (fits(shape)) found.push_back({proven, shape, play, d});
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

    // Counts card candies as well as board ones, so lo and hi bound the sum of both.
    int candies(const std::string& c) const {
        int n = 0;
        for (char ch : c)
            if (ch != 'D') ++n;
        return n;
    }

    bool mutate(std::string& c) {
        const int n = candies(c);
        int op = rng_.range(0, 7);
        // Half the time this overrides the draw above, which could give 1 anyway, so adding comes
        // up about 4 times in 7.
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
                // A column of 6 may grow to 7 but no further, so mutation never fills an empty
                // eighth row.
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

}  // namespace

std::vector<Proven> walk(const Walker& w) { return Walk(w).run(); }

std::string unturned_start(const std::string& literal) {
    std::string c = literal.substr(1, 84);
    const int answer = literal[0] - '0';
    std::string card(11, 'D');
    auto top_colour = [&](int x) {
        // x counts from the pivot, so -4 to 4 map to columns 0 to 8; an empty column yields B.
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
            // With answer 1, place 73 wants (-2, 0) and takes 79 exactly; 74 wants (-2, -1), so
            // with 79 gone it takes 82. On equal distance the earlier place wins.
            if (at.x == want.x && std::abs(at.y - want.y) < best_dy) {
                best = q;
                best_dy = std::abs(at.y - want.y);
            }
        }
        // No free place is left in that column, so the candy is dropped: with answer 1, 78 and 80
        // both want x = 2, where only 83 lies.
        if (best < 0) continue;
        card[best - 73] = literal[1 + p];
        free_places.erase(std::find(free_places.begin(), free_places.end(), best));
    }
    if (card[78 - 73] == 'D') card[78 - 73] = top_colour(1);
    int size = 0;
    for (char ch : card)
        if (ch != 'D') ++size;
    // Pads the card to four candies in place order: with only 78 filled, 73, 74 and 79 are added.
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

}  // namespace qt::sim
