// The level string's checker and parser on any bytes: they agree on what is valid, the parser
// throws only std::invalid_argument, and what it reads back describes the string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "board/level_string.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    const bool valid = !qt::board::level_string_error(s).has_value();
    try {
        const qt::board::LevelString l = qt::board::parse_level_string(s);
        if (!valid) std::abort();  // parsed what the checker refused
        if (l.answer < 0 || l.answer > 3 || l.cells.size() != qt::board::kCellCount) std::abort();
        if (l.cells[qt::board::kUnusedCell] != 'D') std::abort();
        if (l.card_candies() < 1 || l.board_candies() < 0 || l.board_candies() > qt::board::kBoardCells) std::abort();
        for (char c : l.cells)
            if (qt::board::kLetters.find(c) == std::string_view::npos) std::abort();
    } catch (const std::invalid_argument&) {
        if (valid) std::abort();  // refused what the checker accepted
    }
    return 0;
}
