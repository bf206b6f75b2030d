#pragma once
// Where the group mode keeps its state in the online store. Every copy of the game relies on these
// paths and keys.
//
//   Timestamp                                  server time, milliseconds
//   Secretary / period / slot code             JSON string: the group key serving the slot
//   Groups / period / group node / player key  player record (NewPlayer)
//   Groups / period / group node / Events      the group's event log
//   CardString / locale key / level / push key card string of a created card

#include <string>
#include <string_view>

#include "platform/store/reference.hpp"

namespace qt::groups::layout {

inline constexpr std::string_view kTimestamp = "Timestamp";
inline constexpr std::string_view kSecretary = "Secretary";
inline constexpr std::string_view kGroups = "Groups";
inline constexpr std::string_view kEvents = "Events";
inline constexpr std::string_view kCardString = "CardString";

store::Reference timestamp(const store::Reference& root);
store::Reference secretary(const store::Reference& root, std::string_view period_key);
store::Reference secretary_slot(const store::Reference& root, std::string_view period_key, std::string_view slot_code);
store::Reference period_groups(const store::Reference& root, std::string_view period_key);
store::Reference group(const store::Reference& root, std::string_view period_key, std::string_view group_node);
store::Reference player(const store::Reference& root, std::string_view period_key, std::string_view group_node,
                        std::string_view player_key);
store::Reference group_events(const store::Reference& root, std::string_view period_key, std::string_view group_node);
store::Reference card_strings(const store::Reference& root, std::string_view locale_key, std::string_view level_text);

// The group node name: the create level in decimal without leading zeros, then the group key.
std::string group_node_name(int level, std::string_view group_key);
// The group key as read back from the register: raw JSON text with its quotes trimmed.
std::string trim_quotes(std::string_view raw_json);
// The create level as a level text: two digits, "07".
std::string level_text(int level);

// Text from the device (language name, time-zone text) made fit to be one key: every character
// outside letters, digits, "-", "_" and "." becomes "_", and it is cut to 64 characters.
struct SafeKey {
    std::string key;
    bool changed = false;  // the text had to be altered
};
SafeKey safe_key(std::string_view text);

// The locale key of the card uploads: language name followed directly by the time-zone text, as
// one safe key ("English" + "Europe/Berlin" gives "EnglishEurope_Berlin").
SafeKey locale_key(std::string_view language, std::string_view time_zone);

}  // namespace qt::groups::layout
