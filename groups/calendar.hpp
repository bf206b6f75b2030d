#pragma once
// The group calendar: everything every client derives from the store's clock, so that all clients
// on one UTC day agree on the period key and the six slot codes of a create level. The arithmetic
// is in 32-bit floating point on purpose: every copy of the game must round the same way.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "groups/naming_tables.hpp"

namespace qt::groups {

inline constexpr int kFirstDayNumber = 18318;  // day 0 of the game: 26 February 2020, UTC
inline constexpr int kSlotsPerDay = 6;

struct CalendarDay {
    float T = 0;          // first 8 digits of the millisecond time: units of 100 s
    int week_number = 0;  // whole weeks since the epoch
    float D = 0;          // T / 864: days since the epoch with the fraction
    int day_number = 0;   // whole days since the epoch (UTC)
    std::string Day;      // day_number - 18318, at least three digits
    int w = 0;            // last digit of week_number
    int d = 0;            // last digit of day_number
    int t = 0;            // tens digit of day_number
};

// From the raw JSON text of "Timestamp" (a 13-digit number); nullopt when it does not start with
// eight digits.
std::optional<CalendarDay> calendar_day(std::string_view timestamp_json);

// s10: ListDay[t][t] + ListWeek[t][t] + ListDay[t][t]; changes every ten days.
std::string period_key(const NamingTables& tables, const CalendarDay& day);

// Slot code of slot 0-5 at a create level: Day, "-", the level in two digits, "-", then for
// i = 0, 1, 2: ListDay[m][d] + ListDay[d][m] + ListWeek[w][i], with m = slot + 1.
std::string slot_code(const NamingTables& tables, const CalendarDay& day, int level, int slot);
std::array<std::string, kSlotsPerDay> slot_codes(const NamingTables& tables, const CalendarDay& day, int level);

// Anchored x of the rest-of-day bar (y is -24): 508 at the start of the UTC day, towards 0 at its end.
float rest_of_day_bar_x(const CalendarDay& day);
inline constexpr float kRestOfDayBarY = -24.0f;

}  // namespace qt::groups
