/*
 * Turns recorded plays into difficulty figures and compares level strings as puzzles. difficulty
 * weighs one LevelPlay, and curve_of averages the results over bands of the table. puzzle_distance
 * compares the 84 cells of two levels, with the first as it stands and mirrored, and
 * distinctness_of runs it over the pairs of a table to count close and identical levels. Strings
 * are not checked here: callers must pass at least 85 characters, because the cells are indexed
 * directly.
 */
#include "board/level_measure.hpp"

#include <algorithm>
#include <numeric>

namespace qt::board {

int LevelPlay::near_miss() const {
    int best = 1 << 30;
    for (int k = 0; k < 4; ++k)
        if (k != answer) best = std::min(best, left[k]);
    return best;
}

int LevelPlay::wrong_crushing() const {
    int n = 0;
    for (int k = 0; k < 4; ++k)
        if (k != answer && left[k] < candies) ++n;
    return n;
}

// Scales six parts to 0..1 and adds them with weights that sum to 100. With 33 candies, size is
// (33 - 13) / 40 = 0.5 and gives 12.5 points; if the nearest wrong turn leaves 11 of them, close
// is 1 - 11/33 = 0.67 and gives about 16.7.
double difficulty(const LevelPlay& p) {
    auto clamp01 = [](double x) { return std::clamp(x, 0.0, 1.0); };
    const double size = clamp01((p.candies - 13) / 40.0);
    const double close = p.candies > 0 ? clamp01(1.0 - double(p.near_miss()) / p.candies) : 0;
    const double misleading = p.wrong_crushing() / 3.0;
    const double chain = clamp01(p.chain / 10.0);
    const double card = clamp01((p.card - 2) / 4.0);
    const double seconds = clamp01(p.clear_seconds / 40.0);
    return 25 * size + 25 * close + 20 * misleading + 15 * chain + 10 * card + 5 * seconds;
}

namespace {

constexpr int kCells = 84;  // characters 1 to 84 of a level string

// Card places and their mirror images about the pivot's vertical (-1 where there is none).
int mirror_place(int cell) {
    switch (cell) {
        case 73: return 73;
        case 78: return 80;
        case 80: return 78;
        case 79: return 83;
        case 83: return 79;
        case 74: case 82: return -1;
        default: return cell;  // 72, 75, 76, 77, 81: never filled
    }
}

int symbol(char c) {
    switch (c) {
        case 'B': return 0;
        case 'R': return 1;
        case 'G': return 2;
        case 'O': return 3;
        case 'P': return 4;
        case 'Y': return 5;
        case 'D': return 6;
        default: return 7;  // '#' or anything else: matches nothing
    }
}

std::string cells_of(const std::string& level) { return level.substr(1, kCells); }

// Cells that differ between `a` and `b` (84 each) under the best one-for-one renaming of
// colours of `a`; empty cells stay empty.
int renamed_distance(const std::string& a, const std::string& b) {
    // count[x][y] is the number of cells holding x in a and y in b, so a renaming is scored by six
    // lookups. If three B cells of a hold R in b, count[0][1] is 3, and renaming B to R keeps
    // those three. Row and column 7 are never added, which is how '#' matches nothing.
    int count[8][8] = {};
    for (int i = 0; i < kCells; ++i) ++count[symbol(a[i])][symbol(b[i])];
    int perm[6] = {0, 1, 2, 3, 4, 5};
    int best = 0;
    do {
        int s = 0;
        for (int x = 0; x < 6; ++x) s += count[x][perm[x]];
        best = std::max(best, s);
    } while (std::next_permutation(perm, perm + 6));
    return kCells - count[6][6] - best;
}

// Cells where one is empty and the other is not: no renaming can match them.
int shape_distance(const std::string& a, const std::string& b) {
    int d = 0;
    for (int i = 0; i < kCells; ++i) d += (a[i] == 'D') != (b[i] == 'D');
    return d;
}

}  // namespace

std::string mirror_cells(const std::string& level) {
    const std::string c = cells_of(level);
    std::string m(kCells, 'D');
    // Column 0 lands on column 8 and column 4 stays put, while rows keep their height: cell 0
    // moves to cell 64.
    for (int col = 0; col < 9; ++col)
        for (int row = 0; row < 8; ++row) m[(8 - col) * 8 + row] = c[col * 8 + row];
    for (int cell = 72; cell < kCells; ++cell) {
        if (c[cell] == 'D') continue;
        const int to = mirror_place(cell);
        if (to >= 0) m[to] = c[cell];
        else m[cell] = '#';
    }
    return m;
}

int puzzle_distance(const std::string& a, const std::string& b, int enough) {
    const std::string bc = cells_of(b);
    int best = 1 << 20;
    for (const std::string& ac : {cells_of(a), mirror_cells(a)}) {
        // Cells filled in one and empty in the other differ under any renaming: a lower bound
        // that spares the renaming when it already says enough.
        const int shape = shape_distance(ac, bc);
        // A shape distance that reaches enough, or cannot beat the other orientation, makes trying
        // the 720 renamings needless. What is stored is then a lower bound, so a result of enough
        // or more may not be exact.
        if (shape >= std::min(best, enough)) best = std::min(best, shape);
        else best = std::min(best, renamed_distance(ac, bc));
    }
    return best;
}

Distinctness distinctness_of(const std::vector<std::string>& levels, int limit) {
    Distinctness d;
    d.levels = static_cast<int>(levels.size());
    d.limit = limit;
    d.min_distance = 1 << 20;
    std::vector<int> root(levels.size());
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    std::vector<bool> twin(levels.size(), false);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        for (std::size_t j = i + 1; j < levels.size(); ++j) {
            // Passing the larger of limit and the minimum so far lets far pairs stop early yet
            // keeps the figures exact: a distance below limit decides whether the pair is close,
            // and one below the minimum replaces it.
            const int dist = puzzle_distance(levels[i], levels[j], std::max(limit, d.min_distance));
            d.min_distance = std::min(d.min_distance, dist);
            if (dist >= limit) continue;
            ++d.close_pairs;
            twin[i] = twin[j] = true;
            if (d.close.size() < 20) d.close.emplace_back(int(i), int(j));
            if (dist == 0) {
                ++d.same_pairs;
                // Joins the two groups, so three copies of one puzzle give three same pairs but
                // one distinct puzzle.
                root[find(int(i))] = find(int(j));
            }
        }
    }
    for (std::size_t i = 0; i < levels.size(); ++i) {
        if (twin[i]) ++d.levels_with_twin;
        if (find(int(i)) == int(i)) ++d.distinct_puzzles;
    }
    if (levels.size() < 2) d.min_distance = 0;
    return d;
}

// band must be positive for the loop to advance, and proven needs an entry for each play. With 204
// plays and bands of 25, the ninth band covers levels 201 to 204.
std::vector<Band> curve_of(const std::vector<LevelPlay>& plays, const std::vector<bool>& proven, int band) {
    std::vector<Band> out;
    const int n = static_cast<int>(plays.size());
    for (int first = 0; first < n; first += band) {
        Band b;
        b.first = first + 1;
        b.last = std::min(n, first + band);
        // -1 means no proven level seen yet in this band; difficulties are never negative, so the
        // first one cannot count as a breather.
        double previous = -1;
        for (int i = first; i < b.last; ++i) {
            if (!proven[i]) continue;
            const LevelPlay& p = plays[i];
            const double d = difficulty(p);
            ++b.levels;
            b.difficulty += d;
            b.near_miss += p.near_miss();
            b.wrong_crushing += p.wrong_crushing();
            b.chain += p.chain;
            b.card += p.card;
            b.candies += p.candies;
            b.seconds += p.clear_seconds;
            if (previous >= 0 && d < previous) ++b.breathers;
            previous = d;
        }
        if (b.levels) {
            for (double* v : {&b.difficulty, &b.near_miss, &b.wrong_crushing, &b.chain, &b.card, &b.candies, &b.seconds})
                *v /= b.levels;
        }
        out.push_back(b);
    }
    return out;
}

}  // namespace qt::board
