#pragma once
// The level generator's walkers. Random clustered boards almost never clear at exactly one turn,
// but small mutations of a proven level (recolour a candy, add or remove a top candy, recolour,
// move, add or remove a card candy) keep a good share of their mutants proven, and the turn that
// clears drifts. A walker starts from a proven level and walks by mutations, moving only to
// proven states; each is steered to a range of candy counts and a colour flavour, and a climbing
// walker moves on mostly to states at least about as hard as the one it stands on.

#include <cstdint>
#include <string>
#include <vector>

#include "board/level_measure.hpp"
#include "board/level_stats.hpp"
#include "tools/sim/level_eval.hpp"

namespace qt::sim {

struct Proven {
    std::string level;  // 85 characters
    board::LevelShape shape;
    board::LevelPlay play;
    double difficulty = 0;
};

// What playing at four turns showed, for a level whose answer is `answer`.
board::LevelPlay play_of(const std::string& level, const TurnResults& t, int answer);

struct Walker {
    std::uint64_t seed;
    int lo, hi;          // candy counts it is steered to
    char flavour;        // 'N' plain, 'P' with purple, 'Y' with yellow
    std::string start;   // level string it starts from
    int steps;
    int want = -1;       // only states that clear at this turn are kept (-1: any)
    bool climbs = false; // moves on mostly to states at least about as hard
};

// Every proven state the walker visited that fits its range and flavour.
std::vector<Proven> walk(const Walker& w);

// A start for walkers that look for levels cleared without turning: the literal's board with its
// card candies moved to places that, unturned, drop them into the columns its answer turn drops
// them into.
std::string unturned_start(const std::string& literal);

}  // namespace qt::sim
