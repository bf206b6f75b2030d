#pragma once
// The card a player joins a group with, as other clients store it. A card string is a level string
// of exactly 85 characters whose cell 72 (the one cell no board ever fills) is empty and whose card
// holds at least one candy. Both the store's write rule and every reader of a group use this check,
// so a card that reaches the board builder of a match is one it can build.

#include <optional>
#include <string>
#include <string_view>

namespace qt::groups {

inline constexpr std::size_t kCardStringLength = 85;
inline constexpr std::size_t kUnusedCellIndex = 73;  // character of cell 72

// nullopt when valid; otherwise a one-line reason.
std::optional<std::string> card_string_error(std::string_view card);

}  // namespace qt::groups
