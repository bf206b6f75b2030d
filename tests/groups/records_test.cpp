/*
 * Pins the exact texts that group data is written as: player JSON, ten-character match records,
 * two-character event entries, level strings and store keys. Formatters and parsers are compared
 * with literals, so a change of width, order or escaping fails here. One valid card constant feeds
 * the level-string cases, which damage copies of it, and the final upload, which writes it to an
 * embedded database and reads it back.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "board/level_string.hpp"
#include "groups/card_string_upload.hpp"
#include "groups/match_record.hpp"
#include "groups/new_player.hpp"
#include "groups/store_layout.hpp"
#include "groups/store_rules.hpp"
#include "platform/store/embedded_store.hpp"

namespace qt::groups {
namespace {

// Character 0 is the answer and character n + 1 holds cell n: cells 0-71 are the board, 72 is
// unused, 73-83 are the card. D is an empty cell, which leaves 26 candies on the board and two on
// the card (cells 73 and 78).
const std::string kCard = "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";

TEST(NewPlayerJson, MembersInOrderWithoutWhitespace) {
    NewPlayer p("0NEW PLAYER", "C", 0, 0, 0, "", opponent_list_at_join(0));
    EXPECT_EQ(to_json(p), R"({"Name":"0NEW PLAYER","Card":"C","Scores":0,"Win":0,"Lose":0,"Event":"","Play":"123456789"})");
    // The list is the digits 0-9 without the player's own number.
    EXPECT_EQ(opponent_list_at_join(3), "012456789");
    EXPECT_EQ(opponent_list_at_join(9), "012345678");
}

TEST(NewPlayerJson, EscapesWhatJsonNeedsAndSurvivesBadBytes) {
    NewPlayer p("1a\"b\\c\nd\x01", "", -5, 2147483647, 0, "", "");
    const std::string text = to_json(p);
    EXPECT_NE(text.find(R"("Name":"1a\"b\\c\nd\u0001")"), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(text)["Name"], p.Name);
    EXPECT_NE(text.find(R"("Scores":-5,"Win":2147483647)"), std::string::npos);
    // Not UTF-8 (a cut multi-byte letter): written with a replacement, never thrown.
    EXPECT_NO_THROW(nlohmann::json::parse(to_json(NewPlayer("2ab\xc3", "", 0, 0, 0, "", ""))));
}

TEST(NewPlayerRead, DisplayNameDropsOnlyTheNumber) {
    EXPECT_EQ(display_name("47even"), "7even");
    EXPECT_EQ(display_name("0"), "");
    EXPECT_EQ(display_name(""), "");
}

TEST(MatchRecords, FormatAndParse) {
    // Layout: 1 for cleared or 2 for not, four digits of points, one for the opponent, four for
    // the opponent's points, so 1 0270 0 0090. Clamping keeps the width fixed: -15 becomes 0000
    // and 12345 becomes 9999.
    EXPECT_EQ(format_match_record({true, 270, 0, 90}), "1027000090");
    EXPECT_EQ(format_match_record({true, -15, 4, 55}).substr(0, 5), "10000");
    EXPECT_EQ(format_match_record({false, 25, 9, 12345}), "2002599999");
    const std::string event = "1027000090" "2002530190";
    auto r = parse_match_record(event, 1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->cleared);
    EXPECT_EQ(r->points, 25);
    EXPECT_EQ(r->opponent, 3);
    EXPECT_EQ(r->opponent_points, 190);
    EXPECT_FALSE(parse_match_record(event, 2));
    EXPECT_FALSE(parse_match_record("3027000090", 0));
}

TEST(EventLog, EntriesInOrderSkippingDamage) {
    EXPECT_EQ(join_entry(0) + result_entry(3, 8), "0j38");
    // Read in pairs: 0j, 1j, 10, x?, 2j, 2. A damaged pair still uses up its two characters, so
    // the entries behind it stay aligned.
    auto log = parse_event_log("0j1j10x?2j2");
    ASSERT_EQ(log.size(), 4u);  // "x?" and the lone "2" are dropped
    EXPECT_TRUE(log[0].joined);
    EXPECT_EQ(log[2].player, 1);
    EXPECT_EQ(log[2].record, 0);
    EXPECT_TRUE(log[3].joined);
}

TEST(LevelString, ErrorsNameWhatIsWrong) {
    struct Case {
        std::string text;
        std::string error;
    };
    std::string bad_cell = kCard;
    bad_cell[13] = 'Q';
    // Keeps the answer and cells 0-72 and empties the 11 card cells; the length stays 85, so only
    // the candy check can object.
    std::string no_candy = kCard.substr(0, 74) + std::string(11, 'D');
    std::string unused_filled = kCard;
    unused_filled[73] = 'B';  // cell 72: between the board and the card
    const Case cases[] = {
        {kCard.substr(0, 80), "level string has 80 characters, needs at least 85"},
        {"x" + kCard.substr(1), "answer must be 0-3, got 'x'"},
        {bad_cell, "cell 12 has letter 'Q', allowed BRGOPYD"},
        {no_candy, "the card has no candy"},
        {unused_filled, "cell 72 must stay empty"},
        {"\x07" + kCard.substr(1), "answer must be 0-3, got '\\x07'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(board::level_string_error(c.text).value_or("valid"), c.error);
        EXPECT_THROW(board::parse_level_string(c.text), std::invalid_argument);
    }
    // 85 characters is a minimum: the two extra ones are accepted and change neither the answer
    // nor the counts.
    auto level = board::parse_level_string(kCard + "05");
    EXPECT_EQ(level.answer, 1);
    EXPECT_EQ(level.board_candies(), 26);
    EXPECT_EQ(level.card_candies(), 2);
}

TEST(StoreLayout, DeviceTextBecomesOneSafeKey) {
    auto berlin = layout::locale_key("English", "Europe/Berlin");
    EXPECT_EQ(berlin.key, "EnglishEurope_Berlin");
    EXPECT_TRUE(berlin.changed);
    EXPECT_EQ(layout::locale_key("German", "GMT+01:00").key, "GermanGMT_01_00");
    EXPECT_FALSE(layout::locale_key("English", "UTC").changed);
    EXPECT_EQ(layout::safe_key(std::string(100, 'a')).key.size(), 64u);
    EXPECT_EQ(layout::safe_key("").key, "_");
    EXPECT_EQ(layout::group_node_name(7, "-Nabc"), "7-Nabc");
    EXPECT_EQ(layout::trim_quotes("\"-Nabc\""), "-Nabc");
    EXPECT_EQ(layout::level_text(3), "03");
}

TEST(CardStringUploadTest, WritesUnderTheSafeLocaleKey) {
    auto db = store::EmbeddedDatabase::create(std::make_shared<GroupStoreRules>());
    auto c = db->connect();
    // The two literals join into one argument. Its slash must become an underscore, or the locale
    // would span two levels of the path.
    auto ref = CardStringUpload(c->root(), "English" "Europe/Berlin", kCard, "04");
    EXPECT_EQ(store::path_text(ref.path()).substr(0, 35), "CardString/EnglishEurope_Berlin/04/");
    std::string stored;
    // The callback fills a local by reference, so the check below relies on it having run before
    // get() returns.
    ref.get([&](const store::SnapshotResult& r) { stored = r.snapshot.value_text(); });
    EXPECT_EQ(stored, kCard);
}

}  // namespace
}  // namespace qt::groups
