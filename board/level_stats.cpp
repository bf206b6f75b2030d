/*
 * Checks the layout of level strings and sums up a whole table. shape_of parses one string, which
 * throws std::invalid_argument when it is malformed, and records its counts and layout flags.
 * figures_of runs it over the table in order and gathers totals plus the positions of levels that
 * break a layout rule.
 */
#include "board/level_stats.hpp"

#include <algorithm>

#include "board/level_string.hpp"

namespace qt::board {

LevelShape shape_of(const std::string& level) {
    LevelShape s;
    const LevelString l = parse_level_string(level);
    s.answer = l.answer;
    s.card = l.card_candies();
    s.candies = l.board_candies() + s.card;
    s.has_p = l.cells.find('P') != std::string::npos;
    s.has_y = l.cells.find('Y') != std::string::npos;
    for (int col = 0; col < 9; ++col) {
        int height = 0;
        bool gap = false;
        for (int row = 0; row < 8; ++row) {
            const bool filled = l.cells[col * 8 + row] != 'D';
            // A filled cell after an empty one is a gap: candies at rows 0, 1 and 3 give height 3
            // and clear columns_ok.
            if (filled && gap) s.columns_ok = false;
            if (filled) ++height;
            else gap = true;
        }
        s.heights[col] = height;
        if (height > 7) s.columns_ok = false;
    }
    auto empty = [&](int i) { return l.cells[i] == 'D'; };
    s.cells_ok = !empty(78) && empty(72) && empty(75) && empty(76) && empty(77) && empty(81);
    // These are the two characters straight after the 84 cells; a string shorter than 87 lacks the
    // full pair and counts as having no suffix.
    const std::string tail = level.size() >= 87 ? level.substr(85, 2) : "";
    s.suffix = tail == "05" || tail == "04";
    return s;
}

TableFigures figures_of(const std::vector<std::string>& levels) {
    TableFigures f;
    f.min_candies = 1 << 30;
    for (int i = 0; i < static_cast<int>(levels.size()); ++i) {
        const LevelShape s = shape_of(levels[i]);
        ++f.answers[s.answer];
        ++f.card_sizes[s.card];
        if (s.has_p) ++f.p_levels;
        if (s.has_y) ++f.y_levels;
        if (s.has_p || s.has_y) f.last_p_or_y = i;
        f.min_candies = std::min(f.min_candies, s.candies);
        f.max_candies = std::max(f.max_candies, s.candies);
        if (s.suffix) ++f.suffixes;
        if (!s.columns_ok) f.bad_columns.push_back(i);
        if (!s.cells_ok) f.bad_cells.push_back(i);
    }
    if (levels.empty()) f.min_candies = 0;
    return f;
}

}  // namespace qt::board
