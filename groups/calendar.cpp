/*
 * Cuts the store's millisecond clock down to units of 100 seconds, derives day and week numbers
 * from it, and uses their last digits to pick naming-table entries for the period key and the slot
 * codes. calendar_day has to succeed first, since the other functions index the tables with its
 * digits and check nothing again. No state is kept, so equal timestamps and tables give equal
 * names.
 */
#include "groups/calendar.hpp"

#include <cstdio>

namespace qt::groups {

std::optional<CalendarDay> calendar_day(std::string_view timestamp_json) {
    if (timestamp_json.size() < 8) return std::nullopt;
    float T = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = timestamp_json[i];
        if (c < '0' || c > '9') return std::nullopt;
    }
    // The eight digits read as one decimal number, then rounded once to float, as a text-to-float
    // conversion does.
    long whole = 0;
    for (std::size_t i = 0; i < 8; ++i) whole = whole * 10 + (timestamp_json[i] - '0');
    T = static_cast<float>(whole);

    CalendarDay day;
    day.T = T;
    // A week is 6048 units and a day 864. "1582675200000" gives T 15826752, week 2616 and day
    // 18318, so Day is "000", w 6, d 8 and t 1.
    const float weeks = T / 6048.0f;
    day.week_number = static_cast<int>(weeks);
    day.D = T / 864.0f;
    day.day_number = static_cast<int>(day.D);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", day.day_number - kFirstDayNumber);
    day.Day = buf;
    day.w = day.week_number % 10;
    day.d = day.day_number % 10;
    day.t = (day.day_number / 10) % 10;
    return day;
}

// t runs through 0-9, so the same key comes round again after 100 days.
std::string period_key(const NamingTables& tables, const CalendarDay& day) {
    const auto t = static_cast<std::size_t>(day.t);
    return tables.ListDay[t][t] + tables.ListWeek[t][t] + tables.ListDay[t][t];
}

std::string slot_code(const NamingTables& tables, const CalendarDay& day, int level, int slot) {
    const auto m = static_cast<std::size_t>(slot + 1);
    const auto d = static_cast<std::size_t>(day.d);
    const auto w = static_cast<std::size_t>(day.w);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d-", level);
    std::string code = day.Day + "-" + buf;
    // Only the ListWeek column changes between the three rounds; on day 0 at level 1 they follow
    // "000-01-".
    for (std::size_t i = 0; i < 3; ++i) code += tables.ListDay[m][d] + tables.ListDay[d][m] + tables.ListWeek[w][i];
    return code;
}

std::array<std::string, kSlotsPerDay> slot_codes(const NamingTables& tables, const CalendarDay& day, int level) {
    std::array<std::string, kSlotsPerDay> out;
    for (int k = 0; k < kSlotsPerDay; ++k) out[static_cast<std::size_t>(k)] = slot_code(tables, day, level, k);
    return out;
}

// At noon the day's fraction is 0.5, which gives 254.
float rest_of_day_bar_x(const CalendarDay& day) {
    return 508.0f - (day.D - static_cast<float>(day.day_number)) * 508.0f;
}

}  // namespace qt::groups
