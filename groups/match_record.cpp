/*
 * Converts match records and log entries to and from their fixed-width text. Each parser mirrors
 * its formatter, and both rely on position alone, since the text has no separators. Parsing
 * tolerates damage, while the log formatters expect numbers from 0 to 9.
 */
#include "groups/match_record.hpp"

#include <algorithm>
#include <cstdio>

namespace qt::groups {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller must have checked that all characters are digits.
int four_digits(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

// A win with 327 points over player 4, who gets 49, becomes "1032740049".
std::string format_match_record(const MatchRecord& r) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%04d%c%04d", r.cleared ? '1' : '2', std::clamp(r.points, 0, 9999),
                  static_cast<char>('0' + std::clamp(r.opponent, 0, 9)), std::clamp(r.opponent_points, 0, 9999));
    return buf;
}

std::optional<MatchRecord> parse_match_record(std::string_view event, int index) {
    if (index < 0) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(index) * kMatchRecordLength;
    if (event.size() < at + kMatchRecordLength) return std::nullopt;
    const std::string_view s = event.substr(at, kMatchRecordLength);
    if ((s[0] != '1' && s[0] != '2') || !std::all_of(s.begin() + 1, s.end(), is_digit)) return std::nullopt;
    return MatchRecord{s[0] == '1', four_digits(s.substr(1, 4)), s[5] - '0', four_digits(s.substr(6, 4))};
}

// Player 3 joining gives "3j"; a value above 9 would not read back as a digit.
std::string join_entry(int player) { return {static_cast<char>('0' + player), 'j'}; }

std::string result_entry(int player, int record) { return {static_cast<char>('0' + player), static_cast<char>('0' + record)}; }

std::vector<LogEntry> parse_event_log(std::string_view log) {
    std::vector<LogEntry> out;
    // Always steps by two, even past a bad pair, so later entries stay aligned: "0jx313" gives the
    // join of 0 and record 3 of player 1. A lone last character is ignored.
    for (std::size_t i = 0; i + 1 < log.size(); i += 2) {
        const char a = log[i], x = log[i + 1];
        if (!is_digit(a)) continue;
        if (x == 'j')
            out.push_back({a - '0', true, 0});
        else if (is_digit(x))
            out.push_back({a - '0', false, x - '0'});
    }
    return out;
}

}  // namespace qt::groups
