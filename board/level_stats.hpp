#pragma once
// What a set of level strings looks like as a whole: the figures the campaign table is held to
// (answer digits, colours, candies, columns, cards, unused cells, trailing digits). The level
// generator steers by them and a test checks the built-in table against them.

#include <array>
#include <map>
#include <string>
#include <vector>

namespace qt::board {

struct LevelShape {
    int answer = 0;
    int candies = 0;       // board and card
    int card = 0;          // candies on the card
    bool has_p = false, has_y = false;
    bool columns_ok = true;  // every column at most seven candies, from the bottom, no gaps
    bool cells_ok = true;    // cell 78 filled; 72, 75, 76, 77, 81 empty
    bool suffix = false;     // trailing "05" or "04"
    std::array<int, 9> heights{};
};

LevelShape shape_of(const std::string& level);

struct TableFigures {
    std::map<int, int> answers;     // digit -> levels
    std::map<int, int> card_sizes;  // candies on the card -> levels
    int p_levels = 0, y_levels = 0;
    int last_p_or_y = -1;            // 0-based index of the last level with P or Y
    int min_candies = 0, max_candies = 0;
    int suffixes = 0;
    std::vector<int> bad_columns;    // 0-based indices
    std::vector<int> bad_cells;
};

TableFigures figures_of(const std::vector<std::string>& levels);

}  // namespace qt::board
