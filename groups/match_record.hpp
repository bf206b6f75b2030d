#pragma once
// Match records (ten characters, appended to the Event of the player who played the other's card)
// and the group event log (two-character entries: a player joined, or finished a match).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qt::groups {

struct MatchRecord {
    bool cleared = false;     // "1": this player cleared the card (a win), "2" otherwise
    int points = 0;           // this player's points, 0-9999
    int opponent = 0;         // the opponent's player number, whose card was played
    int opponent_points = 0;  // 0-9999
};

inline constexpr std::size_t kMatchRecordLength = 10;

// Points are clamped to 0-9999 to keep the four-digit fields.
std::string format_match_record(const MatchRecord& record);
// Record `index` of a player's Event; nullopt when it is missing or malformed.
std::optional<MatchRecord> parse_match_record(std::string_view event, int index);

struct LogEntry {
    int player = 0;
    bool joined = false;  // "j": the player joined
    int record = 0;       // otherwise: index of the match record in the player's Event
};

std::string join_entry(int player);
std::string result_entry(int player, int record);
// Entries in order; a malformed entry (from a damaged log) is skipped.
std::vector<LogEntry> parse_event_log(std::string_view log);

}  // namespace qt::groups
