/*
 * Builds an 85-character template for each create level on construction: a digit, nine columns of
 * eight letters, then the level's own twelve letters from kCardPlaces.
 */
#include "create/create_list.hpp"

namespace qt {

namespace {

// Cells 72 to 83 of each create level's template: cell 72 is never filled; places 75 to 77 and
// 81 are never available, 78 always.
constexpr std::array<std::string_view, CreateList::kLevels> kCardPlaces = {
    "DDDDDDODODDD", "DDDDDDODODDD", "DDDDDDODDDOD", "DDDDDDOOODOD", "DDDDDDODDDDO",
    "DDDDDDOOODDO", "DDDDDDOODDOO", "DDDDDDODODOO", "DODDDDODDDDD", "DODDDDOOODDD",
    "DODDDDOODDOD", "DODDDDODODOD", "DODDDDOODDDO", "DODDDDODODDO", "DODDDDODDDOO",
    "DODDDDOOODOO", "DDODDDODDDDD", "DDODDDOOODDD", "DDODDDOODDOD", "DDODDDODODOD",
    "DDODDDOODDDO", "DDODDDODODDO", "DDODDDODDDOO", "DDODDDOOODOO", "DDODDDOOODOO",
};

// Nine copies of an eight-letter column make the 72 letters of cells 0 to 71.
std::string columns(std::string_view column) {
    std::string s;
    for (int c = 0; c < 9; ++c) s += column;
    return s;
}

}  // namespace

CreateList::CreateList() {
    for (int n = 0; n < kLevels; ++n) {
        const bool guided = n == 0;
        CreateScenes[n] = std::string(guided ? "3" : "0") + columns(guided ? "OODDDDDD" : "OOOOODDD") +
                          std::string(kCardPlaces[n]);
        // The digit and 84 letters match the length of a scene, 1 + 72 + 12 = 85.
        CreateEdits[n] = n == 0 ? "0" + std::string(84, 'O') : CreateScenes[n];
    }
}

}  // namespace qt
