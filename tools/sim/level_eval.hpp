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

inline constexpr std::array<double, 3> kRates = {30, 60, 120};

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
