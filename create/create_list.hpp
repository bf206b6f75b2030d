#pragma once
// The create levels' template strings. A template is a card string whose letters say which cells
// the editor may use ("O" for every available cell, "D" for never) and whose digit is the
// direction the guided demonstration turns the card to.

#include <array>
#include <string>
#include <string_view>

namespace qt {

class CreateList {
public:
    static constexpr int kLevels = 25;
    CreateList();
    // Indexed by the create level, 0 to 24.
    std::array<std::string, kLevels> CreateScenes;
    // Only element 0 is used, by the level-authoring tool: every cell available.
    std::array<std::string, kLevels> CreateEdits;
};

// The guided first card of create level 0, the card its hints lead to.
inline constexpr std::string_view kDemonstrationCard =
    "3RDDDDDDDRDDDDDDDBBDDDDDDBDDDDDDDBODDDDDDODDDDDDDOGDDDDDDGDDDDDDDGDDDDDDDDDDDDDBDRDDD";

}  // namespace qt
