#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "groups/calendar.hpp"
#include "groups/naming_tables.hpp"

namespace qt::groups {
namespace {

// Worked by hand from the millisecond times:
// 4 July 2020 15:00 UTC = 1593874800000 ms -> T = 15938748; 15938748 / 864 = 18447.625 (864 x 18447 =
//   15938208, remainder 540 = 0.625 day); / 6048 = 2635.4; Day = 18447 - 18318 = 129; bar 508 - 317.5.
// 15 March 2026 13:20 UTC = 1773580800000 -> T = 17735808 (above 2^24: floats step by 2, even is exact);
//   / 864 = 20527.5556, nearest float 20527.5546875; / 6048 = 2932.5; Day 2209; bar 508 - 281.78125.
// 22 November 2022 00:00 UTC = 1669075200000 -> T = 16690752 = 864 x 19318 exactly: Day 1000;
//   one minute earlier T = 16690751, day 19317, Day 999.
TEST(Calendar, WorkedDays) {
    struct Case {
        const char* timestamp;
        int week, day;
        const char* Day;
        int w, d, t;
        float bar;
    };
    const Case cases[] = {
        {"1593874800000", 2635, 18447, "129", 5, 7, 4, 190.5f},
        {"1773580800000", 2932, 20527, "2209", 2, 7, 2, 226.21875f},
        {"1669075200000", 2759, 19318, "1000", 9, 8, 1, 508.0f},
        {"1669075140000", 2759, 19317, "999", 9, 7, 1, 0.9921875f},
        {"1582675200000", 2616, 18318, "000", 6, 8, 1, 508.0f},  // day 0, 26 February 2020
    };
    for (const auto& c : cases) {
        auto day = calendar_day(c.timestamp);
        ASSERT_TRUE(day) << c.timestamp;
        EXPECT_EQ(day->week_number, c.week) << c.timestamp;
        EXPECT_EQ(day->day_number, c.day) << c.timestamp;
        EXPECT_EQ(day->Day, c.Day) << c.timestamp;
        EXPECT_EQ(day->w, c.w) << c.timestamp;
        EXPECT_EQ(day->d, c.d) << c.timestamp;
        EXPECT_EQ(day->t, c.t) << c.timestamp;
        EXPECT_FLOAT_EQ(rest_of_day_bar_x(*day), c.bar) << c.timestamp;
    }
}

TEST(Calendar, ReadsOnlyEightDigitsRoundedToFloat) {
    // 17735809 is odd and above 2^24: it rounds to the even neighbour 17735808, like every client.
    EXPECT_EQ(calendar_day("1773580999999")->T, 17735808.0f);
    EXPECT_EQ(calendar_day("1773580800000")->day_number, calendar_day("17735808")->day_number);
    EXPECT_FALSE(calendar_day("\"1773580"));
    EXPECT_FALSE(calendar_day("1234567"));
    EXPECT_FALSE(calendar_day("null"));
}

NamingTables numbered_tables() {
    NamingTables t;
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c) {
            t.ListWeek[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = "W" + std::to_string(r * 10 + c).substr(0, 1);
            t.ListDay[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = std::string(1, static_cast<char>('a' + r)) + std::to_string(c);
        }
    return t;
}

TEST(Calendar, PeriodKeyAndSlotCodes) {
    const auto t = numbered_tables();
    auto day = *calendar_day("1593874800000");  // w 5, d 7, t 4, Day 129
    EXPECT_EQ(period_key(t, day), "e4W4e4");
    // Slot 2 (m = 3) at level 7: ListDay[3][7] = d7, ListDay[7][3] = h3, ListWeek[5][i] = W5.
    EXPECT_EQ(slot_code(t, day, 7, 2), "129-07-d7h3W5d7h3W5d7h3W5");
    auto codes = slot_codes(t, day, 7);
    EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), 6u);
    EXPECT_NE(slot_codes(t, day, 8)[0], codes[0]);

    // The period key holds for the ten days sharing a tens digit and comes back after a hundred.
    auto same = *calendar_day("1593993600000");   // day 18449
    auto next = *calendar_day("1594080000000");   // day 18450
    auto later = *calendar_day("1602460800000");  // day 18547
    EXPECT_EQ(period_key(t, same), period_key(t, day));
    EXPECT_NE(period_key(t, next), period_key(t, day));
    EXPECT_EQ(period_key(t, later), period_key(t, day));
}

TEST(NamingTablesFile, ShippedTablesLoad) {
    auto t = load_naming_tables();
    std::set<std::string> tokens;
    for (const auto& table : {t.ListWeek, t.ListDay})
        for (const auto& row : table) tokens.insert(row.begin(), row.end());
    EXPECT_EQ(tokens.size(), 200u);
}

TEST(NamingTablesFile, MissingOrMalformedFileNamesTheProblem) {
    const auto dir = std::filesystem::temp_directory_path() / ("qt-naming-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto expect_error = [&](const std::string& text, const std::string& part) {
        const auto file = dir / "t.json";
        std::ofstream(file) << text;
        try {
            load_naming_tables(file);
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    };
    expect_error("{", "not a JSON object");
    expect_error(R"({"ListWeek": []})", "ListWeek must have 10 rows");
    nlohmann::json doc = nlohmann::json::parse(std::ifstream(default_naming_tables_path()));
    doc["ListDay"][3][4] = "a/b";
    expect_error(doc.dump(), "ListDay [3][4]");
    EXPECT_THROW(load_naming_tables(dir / "absent.json"), std::runtime_error);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qt::groups
