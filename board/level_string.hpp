#pragma once
// The level string: one answer digit followed by the letters of the 84 board and card cells.
// Campaign levels, created cards and group matches all use it; this is the one reader and checker.

#include <optional>
#include <string>
#include <string_view>

namespace qt::board {

inline constexpr int kCellCount = 84, kBoardCells = 72, kFirstCardCell = 73, kMinLength = 85;
inline constexpr std::string_view kLetters = "BRGOPYD";
// The cell between the board and the card (character 73 of the string): no candy is ever built
// there, so a string that fills it describes a board that can never be cleared.
inline constexpr int kUnusedCell = 72;

struct LevelString {
    int answer = 0;     // quarter turns of the card at which the drop clears the board, 0-3
    std::string cells;  // 84 letters from kLetters, cell i at index i; "D" is empty
    int card_candies() const;   // filled cells among the card's places 73-83
    int board_candies() const;  // filled cells among the board cells 0-71
};

// nullopt when valid; otherwise a one-line message naming what is wrong ("level string has 80
// characters, needs at least 85", "answer must be 0-3, got 'x'", "cell 12 has letter 'Q', allowed
// BRGOPYD", "the card has no candy"). Characters after the first 85 are ignored.
std::optional<std::string> level_string_error(std::string_view s);

// Throws std::invalid_argument(message) when invalid; reads characters 0-84 and ignores the rest.
LevelString parse_level_string(std::string_view s);

}  // namespace qt::board
