#pragma once
// How hard a level plays, and how far apart two levels are as puzzles.
//
// Difficulty comes from playing the level at all four turns: how close the wrong turns come to
// clearing, how many of them crush something (and so look promising), how long the clearing
// chain runs, how many candies the card and the board hold, and how long the clearing drop takes.
// The generator orders the campaign by it, the level table records it, `quarterturn-sim table
// --stats` prints its curve and a test holds the table to it.
//
// Two levels are the same puzzle when one becomes the other by renaming colours (one for one)
// and perhaps seeing the board in a mirror; their distance is the number of cells (board and
// card) in which they still differ after the best such renaming and mirroring.

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace qt::board {

// What playing a level at its four turns showed.
struct LevelPlay {
    int answer = 0;
    int candies = 0;                 // board and card
    int card = 0;                    // candies on the card
    std::array<int, 4> left{};       // candies left at each turn (0 at the answer of a proven level)
    int chain = 0;                   // groups crushed by the clearing drop
    double clear_seconds = 0;        // seconds from the drop to the cleared board's outcome

    int near_miss() const;       // fewest candies left at a wrong turn
    int wrong_crushing() const;  // wrong turns that crush at least one group
};

// 0 (a small board whose wrong turns crush nothing) to about 100. The parts, with their weights:
// size 25, how close the nearest wrong turn comes 25, wrong turns that crush 20, chain length 15,
// card size 10, seconds to clear 5.
double difficulty(const LevelPlay& p);

// The cells of a level seen in a mirror: columns reversed, card places mirrored about the
// pivot's vertical. Card places without a mirror image (74 and 82) hold '#' in the image, which
// matches nothing. The answer digit is not part of it.
std::string mirror_cells(const std::string& level);

// Cells in which `a` and `b` differ, board and card, after the best renaming of colours and
// with or without mirroring `a`. 0: the same puzzle. Stops counting at `enough` (returns a value
// >= it when the distance is at least that).
int puzzle_distance(const std::string& a, const std::string& b, int enough = 1 << 20);

struct Distinctness {
    int levels = 0;
    int same_pairs = 0;       // pairs that are the same puzzle
    int close_pairs = 0;      // pairs that differ in fewer than `limit` cells (same ones included)
    int levels_with_twin = 0; // levels in at least one close pair
    int distinct_puzzles = 0; // levels once the same puzzles count as one
    int min_distance = 0;     // over all pairs
    int limit = 3;
    std::vector<std::pair<int, int>> close;  // 0-based indices of the close pairs (first few)
};

Distinctness distinctness_of(const std::vector<std::string>& levels, int limit = 3);

// The campaign's curve: levels in bands of `band` in table order.
struct Band {
    int first = 0, last = 0;  // 1-based level numbers
    int levels = 0;           // proven levels counted
    double difficulty = 0, near_miss = 0, wrong_crushing = 0, chain = 0, card = 0, candies = 0, seconds = 0;
    int breathers = 0;        // levels easier than the level before them within the band
};

// `proven[i]` false leaves level i out of the means (the table's known exception).
std::vector<Band> curve_of(const std::vector<LevelPlay>& plays, const std::vector<bool>& proven, int band = 25);

}  // namespace qt::board
