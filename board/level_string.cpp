/*
 * Validates level strings and splits them into the answer digit and the cells. parse_level_string
 * leaves its checks to level_string_error, so callers that want a message and callers that want an
 * exception get the same rules.
 */
#include "board/level_string.hpp"

#include <stdexcept>

namespace qt::board {
namespace {

int count_filled(std::string_view cells, int first, int end) {
    int n = 0;
    for (int i = first; i < end; ++i) n += cells[static_cast<std::size_t>(i)] != 'D';
    return n;
}

// Shows a character in a message; bytes outside printable ASCII become \xNN so a bad string from
// the network cannot put control characters into the log.
std::string shown(char c) {
    // Plain char may be signed; without the cast a byte such as 0xe9 could turn negative and index
    // hex out of range.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) return std::string(1, c);
    static constexpr char hex[] = "0123456789abcdef";
    // The high and low four bits pick one digit each, so byte 0x1b is shown as \x1b.
    return std::string("\\x") + hex[u >> 4] + hex[u & 15];
}

}  // namespace

int LevelString::card_candies() const { return count_filled(cells, kFirstCardCell, kCellCount); }
int LevelString::board_candies() const { return count_filled(cells, 0, kBoardCells); }

std::optional<std::string> level_string_error(std::string_view s) {
    // The length check must stay first: the checks below index up to character 84 without testing
    // the size.
    if (s.size() < static_cast<std::size_t>(kMinLength))
        return "level string has " + std::to_string(s.size()) + " characters, needs at least " +
               std::to_string(kMinLength);
    if (s[0] < '0' || s[0] > '3') return "answer must be 0-3, got '" + shown(s[0]) + "'";
    for (int i = 0; i < kCellCount; ++i) {
        const char c = s[static_cast<std::size_t>(i) + 1];
        if (kLetters.find(c) == std::string_view::npos)
            return "cell " + std::to_string(i) + " has letter '" + shown(c) + "', allowed " +
                   std::string(kLetters);
    }
    if (s[static_cast<std::size_t>(kUnusedCell) + 1] != 'D')
        return "cell " + std::to_string(kUnusedCell) + " must stay empty";
    if (count_filled(s.substr(1, kCellCount), kFirstCardCell, kCellCount) == 0)
        return std::string("the card has no candy");
    return std::nullopt;
}

LevelString parse_level_string(std::string_view s) {
    if (auto error = level_string_error(s)) throw std::invalid_argument(*error);
    return LevelString{s[0] - '0', std::string(s.substr(1, kCellCount))};
}

}  // namespace qt::board
