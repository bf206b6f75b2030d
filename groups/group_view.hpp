#pragma once
// Checked reads of what other clients wrote: a group, the register of the day's groups and the
// server time, parsed tolerantly into a clean model for the screens. Everything in the store is
// treated as hostile until it passes these checks: a damaged record is left out (with a log line),
// numbers and counts are clamped to what the game can show, and nothing here throws.
//
// Player numbers come from the first digit of each record's Name, never from the order of the
// keys: player keys are push keys, which carry each device's own clock.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "groups/calendar.hpp"
#include "groups/match_record.hpp"
#include "groups/word_filter.hpp"
#include "platform/store/snapshot.hpp"

namespace qt::groups {

inline constexpr int kMaxPlayers = 10;
inline constexpr int kMaxMatches = 9;              // one against each other player
inline constexpr std::size_t kMaxNameLength = 16;  // characters of a display name
// A player's totals can hold at most nine matches as the player and nine as the opponent, each at
// most 9999 points; anything above is damage, and the count-up of the standings must stay short.
inline constexpr std::int32_t kMaxTotalScore = 2 * kMaxMatches * 9999;
inline constexpr std::int32_t kMaxTotalMatches = 2 * kMaxMatches;

struct PlayerView {
    std::string key;   // the player key (child key of the group)
    int number = 0;    // 0-9, from the first digit of Name
    std::string name;  // display name: at most 16 printable characters, word-filtered
    std::string card;  // a valid card string
    std::int32_t scores = 0, win = 0, lose = 0;  // clamped to 0..kMaxTotal*
    // Record r of the player's Event at index r (at most nine); a damaged one is empty, so the
    // indices the event log names stay where they are.
    std::vector<std::optional<MatchRecord>> records;
    std::string play;  // opponents not yet played: distinct digits, ascending, never the own number
};

struct GroupView {
    bool exists = false;
    std::array<std::optional<PlayerView>, kMaxPlayers> players;  // by player number
    int player_count = 0;
    // Log entries that name a shown player and, for a result, a record that player holds; each
    // join and each record once, in the order of the log.
    std::vector<LogEntry> log;
    std::vector<std::string> dropped;  // one line per thing left out (also written to the debug log)

    bool full() const { return player_count >= kMaxPlayers; }
    const PlayerView* by_key(std::string_view key) const;
};

GroupView read_group(const store::Snapshot& group, const FilterEn& filter);

// The players of a group node with valid records, by number; the join and the result write use
// this to count and find players without the name filter.
struct GroupPlayers {
    std::array<std::string, kMaxPlayers> keys;  // empty where nobody holds the number
    int count = 0;
    std::vector<std::string> dropped;
    int number_of(std::string_view key) const;  // -1 when the key holds no valid record
};
GroupPlayers valid_players(const store::Snapshot& group);

// The display name of a stored Name: without its number, cut to 16 printable ASCII characters;
// a name the filter rejects, or nothing printable, shows as "PLAYER" and the number plus one.
std::string clean_display_name(std::string_view stored_name, int number, const FilterEn& filter);
// At most 16 printable ASCII characters of the text (others dropped); what a join writes.
std::string printable_name(std::string_view text);

// A register entry (Secretary / period / slot): the group key when it is a JSON string holding a
// push key, else nullopt.
std::optional<std::string> register_entry(const store::Snapshot& slot);
// The group key of each slot code under a snapshot of Secretary / period.
std::array<std::optional<std::string>, kSlotsPerDay> read_register(
    const store::Snapshot& period_register, const std::array<std::string, kSlotsPerDay>& slot_codes);

// The server time as raw JSON text fit for the calendar: a 13-digit number from 1 January 2020
// UTC on; nullopt otherwise.
std::optional<std::string> checked_timestamp(const store::Snapshot& timestamp);
inline constexpr std::int64_t kEarliestTimestampMs = 1577836800000;  // 2020-01-01T00:00:00Z

}  // namespace qt::groups
