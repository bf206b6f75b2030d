/*
 * Builds the references and keys under which group data is stored. The longer paths are made from
 * the shorter ones, so a change to period_groups or group carries through to the player and
 * event-log paths. The text functions turn levels, register values and device text into key parts.
 */
#include "groups/store_layout.hpp"

#include <cstdio>

#include "platform/store/path.hpp"

namespace qt::groups::layout {

store::Reference timestamp(const store::Reference& root) { return root.child(kTimestamp); }

store::Reference secretary(const store::Reference& root, std::string_view period_key) {
    return root.child(kSecretary).child(period_key);
}

store::Reference secretary_slot(const store::Reference& root, std::string_view period_key, std::string_view slot_code) {
    return secretary(root, period_key).child(slot_code);
}

store::Reference period_groups(const store::Reference& root, std::string_view period_key) {
    return root.child(kGroups).child(period_key);
}

store::Reference group(const store::Reference& root, std::string_view period_key, std::string_view group_node) {
    return period_groups(root, period_key).child(group_node);
}

store::Reference player(const store::Reference& root, std::string_view period_key, std::string_view group_node,
                        std::string_view player_key) {
    return group(root, period_key, group_node).child(player_key);
}

store::Reference group_events(const store::Reference& root, std::string_view period_key, std::string_view group_node) {
    return group(root, period_key, group_node).child(kEvents);
}

store::Reference card_strings(const store::Reference& root, std::string_view locale_key, std::string_view level_text) {
    return root.child(kCardString).child(locale_key).child(level_text);
}

// Level 7 with key "ab" gives "7ab", whereas level_text gives "07"; the two forms are not
// interchangeable in a path.
std::string group_node_name(int level, std::string_view group_key) { return std::to_string(level) + std::string(group_key); }

// Strips every quote at both ends, not just one pair; quotes inside the text stay, and nothing is
// unescaped.
std::string trim_quotes(std::string_view raw) {
    while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
    return std::string(raw);
}

std::string level_text(int level) {
    char buf[16];
    // Pads but never cuts: 100 stays "100".
    std::snprintf(buf, sizeof buf, "%02d", level);
    return buf;
}

SafeKey safe_key(std::string_view text) {
    SafeKey out;
    // Works byte by byte, so a letter that takes two bytes in UTF-8 becomes two underscores.
    for (char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_' || c == '.';
        out.key += ok ? c : '_';
        out.changed = out.changed || !ok;
    }
    // By now the key is plain ASCII, so the cut cannot split a character.
    if (out.key.size() > store::kMaxKeyLength) {
        out.key.resize(store::kMaxKeyLength);
        out.changed = true;
    }
    // An empty text still has to name a node, so it becomes "_".
    if (out.key.empty()) {
        out.key = "_";
        out.changed = true;
    }
    return out;
}

SafeKey locale_key(std::string_view language, std::string_view time_zone) {
    // Joined before cleaning, so the length limit applies to the whole key.
    return safe_key(std::string(language) + std::string(time_zone));
}

}  // namespace qt::groups::layout
