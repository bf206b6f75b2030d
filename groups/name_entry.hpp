#pragma once
// Typing the player's group name on the game's own keyboard, as pure functions: the keyboard
// screen keeps the text, these decide what a key press makes of it and whether a name may be kept.
// The keyboard offers A-Z, 0-9 and a blank; one character per key, 16 at most.

#include <string>
#include <string_view>

#include "groups/word_filter.hpp"

namespace qt::groups {

inline constexpr std::size_t kMaxNameKeys = 16;
inline constexpr int kMinNameLetters = 4;  // non-blank characters a name needs

// The text after a key press. A key that is not one ASCII letter, digit or blank, and any key
// once the text holds 16 characters, leaves the text as it is.
std::string KeyboardSelect(std::string text, std::string_view key);
// The text without its last character; an empty text stays empty.
std::string KeyboardDel(std::string text);

struct NameDecision {
    bool accepted = false;
    std::string name;    // the name to keep: the typed text when accepted, else the old name
    std::string reason;  // short text for the keyboard screen when refused; empty when accepted
};

// The confirm key. A name needs at least four non-blank characters, only keyboard characters and
// must pass the word filter; a refused name is not saved and `old_name` stays.
NameDecision KeyboardClose(std::string_view typed, std::string_view old_name, const FilterEn& filter);

}  // namespace qt::groups
