#pragma once
// Playing a level string at every turn, for the generator and for verify.

#include <array>
#include <string>

#include "board/headless_round.hpp"

namespace qt::sim {

struct TurnResults {
    std::array<RoundResult, 4> turns;
    int clearing = 0;      // how many turns clear the board
    int first_clear = -1;  // the lowest turn that clears
};

TurnResults play_all_turns(const std::string& level, double fps, std::uint64_t seed = 1);

// How many threads play levels at once when not told: one for each core this process may run on,
// which under taskset or a container's CPU limit is fewer than the machine has.
int default_jobs();

// The frame rates a level is proven at: from a slow phone to a fast monitor.
inline constexpr std::array<double, 11> kRates = {10, 15, 20, 24, 30, 48, 60, 90, 120, 144, 240};

// Clears at `answer` and at no other turn, at each of `rates` frames per second.
template <class Rates>
bool proven_at(const std::string& level, int answer, const Rates& rates) {
    for (double fps : rates) {
        const TurnResults t = play_all_turns(level, fps);
        if (t.clearing != 1 || t.first_clear != answer) return false;
    }
    return true;
}

}  // namespace qt::sim
