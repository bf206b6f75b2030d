/*
 * Plays a card in headless rounds, four turns at three rates, and passes it only if the rounds
 * that clear are exactly those at its leading digit's turn.
 */
#include "create/card_proof.hpp"

#include <chrono>
#include <stdexcept>

#include "board/headless_round.hpp"

namespace qt {

CardProof prove_card(const std::string& card) {
    CardProof proof;
    const auto begin = std::chrono::steady_clock::now();
    const int answer = card.empty() ? -1 : card[0] - '0';
    bool right = true;
    try {
        for (int turn = 0; turn < 4; ++turn)
            for (std::size_t r = 0; r < kProofRates.size(); ++r) {
                const RoundResult round = play_group_round(card, turn, RoundOptions{.fps = kProofRates[r]});
                proof.cleared[turn][r] = round.cleared;
                // A mismatch does not end the loop, since refuse_proof() reports the results of
                // the other rounds too.
                if (round.cleared != (turn == answer)) right = false;
            }
    } catch (const std::exception& e) {
        proof.error = e.what();
        right = false;
    }
    // A digit of 7 matches no turn, so without the range check a card that never clears would
    // pass.
    proof.passed = right && answer >= 0 && answer <= 3;
    proof.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    return proof;
}

}  // namespace qt
