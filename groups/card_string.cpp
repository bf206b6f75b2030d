/*
 * Checks a card string in order of need: the exact length comes first, so that reading character
 * 73 afterwards stays inside the string.
 */
#include "groups/card_string.hpp"

#include "board/level_string.hpp"

namespace qt::groups {

std::optional<std::string> card_string_error(std::string_view card) {
    if (card.size() != kCardStringLength)
        return "card string has " + std::to_string(card.size()) + " characters, needs exactly 85";
    if (auto e = board::level_string_error(card)) return e;
    if (card[kUnusedCellIndex] != 'D') return std::string("cell 72 must stay empty");
    return std::nullopt;
}

}  // namespace qt::groups
