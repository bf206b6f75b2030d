#pragma once
// The proof a passed card gets before it is kept: played headless on the group board, the board
// an opponent gets it on, at every quarter turn and at 30, 60 and 120 frames a second, it must
// clear at its answer turn at every rate and at no other turn at any rate. A card that the hand
// test passed but an opponent could not clear (or could clear two ways) is never kept.

#include <array>
#include <string>

namespace qt {

struct CardProof {
    bool passed = false;
    // cleared[turn][rate]: the rates are 30, 60 and 120 frames a second.
    std::array<std::array<bool, 3>, 4> cleared{};
    std::string error;  // a card string that could not be played at all
    double milliseconds = 0;
    // Per turn: cleared at every rate.
    bool clears_at(int turn) const { return cleared[turn][0] && cleared[turn][1] && cleared[turn][2]; }
};

inline constexpr std::array<double, 3> kProofRates{30, 60, 120};

// `card` is a card string whose digit is the answer the hand test found. Safe to run on a thread
// of its own (each round has its own engine).
CardProof prove_card(const std::string& card);

}  // namespace qt
