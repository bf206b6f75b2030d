/*
 * Decides what a key press makes of a typed name and whether the result may be kept. The functions
 * hold no state: the caller passes the text in and stores what comes back. KeyboardClose tests
 * characters, length, letter count and word filter in that order, and the first failure supplies
 * the reason.
 */
#include "groups/name_entry.hpp"

namespace qt::groups {
namespace {

// The scene's keyboard enters capitals; a lower-case letter (a name saved by an older version) is
// as good.
bool keyboard_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
}

}  // namespace

std::string KeyboardSelect(std::string text, std::string_view key) {
    if (key.size() != 1 || !keyboard_char(key[0]) || text.size() >= kMaxNameKeys) return text;
    text += key[0];
    return text;
}

std::string KeyboardDel(std::string text) {
    if (!text.empty()) text.pop_back();
    return text;
}

NameDecision KeyboardClose(std::string_view typed, std::string_view old_name, const FilterEn& filter) {
    auto refuse = [&](const char* why) { return NameDecision{false, std::string(old_name), why}; };
    int letters = 0;
    for (char c : typed) {
        if (!keyboard_char(c)) return refuse("Only letters, digits and blanks");
        letters += c != ' ';
    }
    if (typed.size() > kMaxNameKeys) return refuse("At most 16 characters");
    // Blanks do not count: "AB C" has four characters but only three letters, so it is refused.
    if (letters < kMinNameLetters) return refuse("At least 4 letters or digits");
    if (filter.rejects(typed)) return refuse("Please choose another name");
    return NameDecision{true, std::string(typed), {}};
}

}  // namespace qt::groups
