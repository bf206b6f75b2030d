// The group mode's pure rules: points of a match, the name keyboard and word filter, card
// strings, and checked reads of damaged group data.

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "groups/card_string.hpp"
#include "groups/group_join.hpp"
#include "groups/group_view.hpp"
#include "groups/match_result.hpp"
#include "groups/name_entry.hpp"
#include "groups/new_player.hpp"
#include "groups/word_filter.hpp"
#include "platform/store/push_key.hpp"
#include "platform/store/snapshot.hpp"

namespace qt::groups {
namespace {

using nlohmann::json;

// A valid card of 85 characters: a leading digit, then cells written as letters. The last B and R
// sit at index 74 and 79, which is why the card test can strip the candies by replacing everything
// from index 74 on.
const std::string kCard =
    "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";

// Wraps plain JSON as if it had been read from a group's path, with no store behind it, so the
// reading and planning functions can be given any damaged value.
store::Snapshot snapshot(const json& value) {
    return store::Snapshot(nullptr, store::Path{"Groups", "per", "1grp"}, value);
}

// The stored name starts with the player's number as one digit, so record(1, "Bo") holds "1Bo".
// Keep number within 0 to 9: a second digit would be read as part of the name.
json record(int number, const std::string& name, const std::string& card = kCard) {
    return json::parse(
        to_json(NewPlayer(std::to_string(number) + name, card, 0, 0, 0, "", opponent_list_at_join(number))));
}

// For a cleared board under a 120 s limit, the rows give the player three points and the opponent
// one for each second left: 30.4 s counts as 30, leaving 90, hence 270 and 90.
TEST(MatchPoints, Table) {
    struct Case {
        const char* what;
        RoundOutcome round;
        int my_points, opponent_points, seconds;
    };
    // Drop times are cut to whole seconds and held between 0 and the limit: -40 becomes 0, 500
    // becomes 120, and 119.9 becomes 119 rather than 120. A time-out ignores the drop time of 3
    // and counts all 120 seconds.
    const Case cases[] = {
        {"cleared after 30 s of 120", {true, 0, 30.4f, false, 120}, 270, 90, 30},
        {"cleared after 125 s of 180: never below 0", {true, 0, 125, false, 180}, 0, 55, 125},
        {"40 % left after 50 s of 120", {false, 40, 50, false, 120}, 25, 190, 50},
        {"time-out: the whole time, whatever the old drop said", {false, 100, 3, true, 120}, 0, 290, 120},
        {"stale drop time before the board started", {true, 0, -40, false, 120}, 360, 120, 0},
        {"stale drop time past the limit", {true, 0, 500, false, 120}, 0, 0, 120},
        {"drop in the last second", {true, 0, 119.9f, false, 120}, 3, 1, 119},
        {"not cleared, nothing left is impossible but stays in range",
         {false, -5, 0, false, 120},
         145,
         120,
         0},
    };
    for (const auto& c : cases) {
        const MatchPoints p = match_points(c.round);
        EXPECT_EQ(p.my_points, c.my_points) << c.what;
        EXPECT_EQ(p.opponent_points, c.opponent_points) << c.what;
        EXPECT_EQ(p.seconds, c.seconds) << c.what;
        // There is no draw: exactly one side wins, and clearing the board alone decides which,
        // even where both sides score 0.
        EXPECT_EQ(p.my_win + p.opponent_win, 1) << c.what;
        EXPECT_EQ(p.my_win, c.round.cleared ? 1 : 0) << c.what;
        EXPECT_EQ(p.my_lose, p.opponent_win) << c.what;
    }
    // The ten characters read as 1 for the win, 0270 for the player's points, 0 for the opponent
    // number passed in, and 0090 for the opponent's points. The fields have fixed widths and no
    // separators, so a number with too many digits would shift all that follow.
    EXPECT_EQ(format_match_record(match_record(match_points({true, 0, 30, false, 120}), 0)), "1027000090");
    // Only the win mark and the player's four digits are compared here: a win can be worth 0000.
    EXPECT_EQ(format_match_record(match_record(match_points({true, 0, 125, false, 180}), 3)).substr(0, 5),
              "10000");
    // A huge time limit cannot push a four-digit field over.
    EXPECT_EQ(match_points({false, 0, 0, false, 50000}).my_points, 9999);
}

// KeyboardSelect returns the new text and signals a refused key only by returning the old text
// unchanged. A key has to be exactly one character that the keyboard offers, so "AB", a hyphen, a
// line break and a lone non-ASCII byte all leave "BOB" as it was.
TEST(NameKeyboard, TypingKeepsSixteenKeyboardCharacters) {
    std::string text;
    for (int i = 0; i < 16; ++i) text = KeyboardSelect(text, i % 5 == 4 ? " " : "A");
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(KeyboardSelect(text, "B"), text);  // the 17th key does nothing
    for (const char* key : {"", "AB", "-", "\n", "\xc3"}) EXPECT_EQ(KeyboardSelect("BOB", key), "BOB") << key;
    EXPECT_EQ(KeyboardSelect("BOB", "9"), "BOB9");
    EXPECT_EQ(KeyboardDel("BOBO"), "BOB");
    EXPECT_EQ(KeyboardDel(""), "");
}

// On refusal the decision carries the old name and a reason; on acceptance it carries the typed
// text unchanged and no reason. Callers can therefore use d.name in both cases.
TEST(NameKeyboard, ConfirmAcceptsOnlyNamesThatPass) {
    const FilterEn filter;
    struct Case {
        const char* typed;
        bool accepted;
    };
    // "Bob" is too short and "Bobo" is enough, but "B O B" fails despite its five characters. "old
    // git" is refused while "oldgit" passes, since git counts only as a whole word; suck counts
    // anywhere, so "Honeysuckle" is refused as well. The last entry has 17 letters, one over the
    // limit.
    const Case cases[] = {
        {"Bob", false},         {"Bobo", true},         {"    ", false},        {"B O B", false},
        {"Bollocks", false},    {"BOLLOCKS", false},    {"old git", false},     {"oldgit", true},
        {"Honeysuckle", false}, {"mysuck", false},      {"GOD DAMN IT", false}, {"SOD OFF", false},
        {"PISSARRO", false},    {"ANNA MARIA 2", true}, {"Bo\tbo", false},      {"ABCDEFGHIJKLMNOPQ", false},
    };
    for (const auto& c : cases) {
        const NameDecision d = KeyboardClose(c.typed, "OLDNAME", filter);
        EXPECT_EQ(d.accepted, c.accepted) << c.typed;
        EXPECT_EQ(d.name, c.accepted ? std::string(c.typed) : "OLDNAME") << c.typed;
        EXPECT_EQ(d.reason.empty(), c.accepted) << c.typed;
    }
}

// Some words, such as crap and damn, must be in both lists. The lower-case check covers every
// entry of both files, so a capital added to either one fails here.
TEST(WordLists, TheGameListsHoldTheExamplesInLowerCase) {
    const auto folder = default_word_list_folder();
    const auto whole = load_word_list(folder / "words_whole.txt");
    const auto part = load_word_list(folder / "words_part.txt");
    auto has = [](const std::vector<std::string>& list, const char* w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    for (const char* w : {"bloody", "bollocks", "bugger", "git", "sod off", "crap", "damn"})
        EXPECT_TRUE(has(whole, w)) << w;
    for (const char* w : {"suck", "piss", "xxx", "god damn", "crap", "damn"}) EXPECT_TRUE(has(part, w)) << w;
    for (const auto* list : {&whole, &part})
        for (const auto& w : *list) EXPECT_EQ(w, ascii_lower(w));
    const FilterEn game;
    EXPECT_EQ(game.filterEn, whole);  // the files, not the stand-in lists
    // A missing list is an error and not an empty list, which would let every name through
    // unnoticed.
    EXPECT_THROW(load_word_list(folder / "missing.txt"), std::runtime_error);
}

// Each bad string departs from the valid card in one way: a filled cell 72, an unknown letter, no
// candies, two characters too many, one too few, or a leading 4. An empty result from
// card_string_error means the card is good.
TEST(CardStrings, OnlyWhatTheBoardCanBuild) {
    std::string cell72 = kCard, letter = kCard, no_candy = kCard.substr(0, 74) + std::string(11, 'D');
    cell72[kUnusedCellIndex] = 'R';
    letter[40] = 'x';
    EXPECT_FALSE(card_string_error(kCard));
    for (const auto& bad :
         {cell72, letter, no_candy, kCard + "05", kCard.substr(0, 84), std::string("4") + kCard.substr(1)})
        EXPECT_TRUE(card_string_error(bad)) << bad;
    // The exact text is checked because a filled cell 72 could otherwise be refused for some other
    // reason and still pass the loop above.
    EXPECT_EQ(card_string_error(cell72).value_or(""), "cell 72 must stay empty");
}

// The second argument counts from zero and the shown number from one, so 3 gives "NEW PLAYER 04";
// the first player gets no number at all.
TEST(JoinName, NewPlayersAreNumberedOthersKeptAsTyped) {
    EXPECT_EQ(join_name("NEW PLAYER", 0), "NEW PLAYER");
    EXPECT_EQ(join_name("NEW PLAYER", 1), "NEW PLAYER 02");
    EXPECT_EQ(join_name("NEW PLAYER", 3), "NEW PLAYER 04");
    EXPECT_EQ(join_name("ANNA", 3), "ANNA");
    EXPECT_EQ(join_name("", 9), "NEW PLAYER 10");
    // The literal is split after \x01 because a hex escape would take the following B as another
    // digit. The control character is dropped before the name is cut to 16, which leaves four
    // characters and twelve x.
    EXPECT_EQ(join_name("A\x01"
                        "B\"C" +
                            std::string(40, 'x'),
                        2),
              "AB\"C" + std::string(12, 'x'));
}

// Groups as other clients may have left them. Whatever they hold, a read gives at most ten
// players, numbers once each, clean names and totals the standings can count up.
TEST(GroupRead, DamagedGroupsGiveCleanRows) {
    std::string cell72 = kCard;
    cell72[kUnusedCellIndex] = 'B';
    // Control characters stand both before and after the 200 letters A. The first is removed and
    // the cut to 16 follows, so the name read back is sixteen times A.
    const std::string long_name = "\x07" + std::string(200, 'A') + "\n\x1b[2J" + std::string(300, 'B');
    json near_limit = record(1, "Rich");
    near_limit["Scores"] = std::numeric_limits<std::int32_t>::max() - 5;
    near_limit["Win"] = -3;
    json odd_event = record(2, "Odd");
    // Records are ten characters each. The second is junk but keeps its place as an empty entry,
    // so the third is still found at index 2; the two-character tail is dropped.
    odd_event["Event"] =
        "1027000090"
        "9xxxxxxxxx"
        "2002530190"
        "12";  // good, junk, good, a tail
    // Eleven records share ten numbers, as i % 10 gives 0 to both the first and the last. One of
    // that pair has to go, and the repeated "0j" in Events goes with it, leaving ten of each.
    json eleven = json::object();
    for (int i = 0; i < 11; ++i) eleven[store::make_push_key()] = record(i % 10, "P" + std::to_string(i));
    eleven["Events"] = "0j1j2j3j4j5j6j7j8j9j0j";

    struct Case {
        const char* what;
        json group;
        int players;
        std::size_t log_entries;
    };
    // Events is read in pairs: a player's number, then j for a join or the index of a match. Pairs
    // that are repeated or point at nothing are dropped. In "odd Event", 0j, 2j, 20 and 22 remain,
    // because record 1 is junk, record 3 does not exist and the second 2j is a repeat.
    const std::vector<Case> cases = {
        {"bad card", {{"-A", record(0, "Ann")}, {"-B", record(1, "Bo", "1BBB")}, {"Events", "0j1j"}}, 1, 1},
        {"cell 72 filled",
         {{"-A", record(0, "Ann")}, {"-B", record(1, "Bo", cell72)}, {"Events", "0j1j"}},
         1,
         1},
        {"500 characters with control characters", {{"-A", record(0, long_name)}, {"Events", "0j"}}, 1, 1},
        {"odd Event", {{"-A", record(0, "Ann")}, {"-C", odd_event}, {"Events", "0j2j202122232j"}}, 2, 4},
        {"Events with junk", {{"-A", record(0, "Ann")}, {"Events", "0j\x01\x02zz0j0000j9j{}"}}, 1, 1},
        {"Events not a string", {{"-A", record(0, "Ann")}, {"Events", {{"x", 1}}}}, 1, 0},
        {"a total near 2^31", {{"-A", record(0, "Ann")}, {"-B", near_limit}, {"Events", "0j1j"}}, 2, 2},
        {"11 records", eleven, 10, 10},
        {"records that are not records",
         {{"-A", 5},
          {"-B", "text"},
          {"-C", {{"Name", 7}}},
          {"-D", {{"Name", "xNo"}, {"Card", kCard}}},
          {"Events", "0j"}},
         0,
         0},
        {"a plain value", json(12), 0, 0},
    };
    // The filter gets its own small lists, so these results do not depend on the shipped word
    // files.
    const FilterEn filter({"git"}, {"suck"});
    for (const auto& c : cases) {
        const GroupView view = read_group(snapshot(c.group), filter);
        EXPECT_EQ(view.player_count, c.players) << c.what;
        EXPECT_EQ(view.log.size(), c.log_entries) << c.what;
        int rows = 0;
        // players is indexed by player number and has empty places for numbers nobody holds, so
        // the filled ones are counted and compared with player_count.
        for (const auto& p : view.players) {
            if (!p) continue;
            ++rows;
            EXPECT_LE(p->name.size(), kMaxNameLength) << c.what;
            for (char ch : p->name) EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e) << c.what;
            EXPECT_FALSE(card_string_error(p->card)) << c.what;
            EXPECT_GE(p->scores, 0) << c.what;
            EXPECT_LE(p->scores, kMaxTotalScore) << c.what;
            EXPECT_GE(p->win, 0) << c.what;
            EXPECT_LE(p->records.size(), static_cast<std::size_t>(kMaxMatches)) << c.what;
        }
        EXPECT_EQ(rows, c.players) << c.what;
        // A join on the damaged group takes the lowest free number, or is refused when ten are held.
        const JoinStep join = plan_join(snapshot(c.group), {store::make_push_key(), "NEW", kCard});
        EXPECT_EQ(join.outcome.status, c.players == 10 ? JoinStatus::full : JoinStatus::joined) << c.what;
    }
    // The checks from here on pick rows of the table by position (2, 3 and 6). Adding or moving a
    // case above them means changing these indices as well.
    const GroupView odd = read_group(snapshot(cases[3].group), filter);
    ASSERT_TRUE(odd.players[2]);
    ASSERT_EQ(odd.players[2]->records.size(), 3u);
    EXPECT_TRUE(odd.players[2]->records[0] && odd.players[2]->records[2]);
    EXPECT_FALSE(odd.players[2]->records[1]);
    EXPECT_EQ(read_group(snapshot(cases[2].group), filter).players[0]->name, std::string(16, 'A'));
    // The stored total lies above kMaxTotalScore and is lowered to it on reading, while the
    // player's record itself is kept.
    EXPECT_EQ(read_group(snapshot(cases[6].group), filter).players[1]->scores, kMaxTotalScore);

    // An offensive or empty stored name shows as a numbered placeholder.
    const json rude = {{"-A", record(0, "old git")}, {"-B", record(1, "\x01\x02")}, {"Events", "0j1j"}};
    // "old git" fails the filter, and the second name has nothing left once its control characters
    // are gone. The placeholder counts from one, so player 0 becomes "PLAYER 01".
    const GroupView r = read_group(snapshot(rude), filter);
    EXPECT_EQ(r.players[0]->name, "PLAYER 01");
    EXPECT_EQ(r.players[1]->name, "PLAYER 02");
}

// Planning a result works on the stored total and not on the lowered one that read_group shows.
// The opponent gains 120 points on a total only 5 below the 32-bit maximum, so a plain sum would
// overflow; the new total stops at the maximum instead.
TEST(GroupRead, ResultOnATotalNearTheLimitSaturates) {
    json rich = record(1, "Rich");
    rich["Scores"] = std::numeric_limits<std::int32_t>::max() - 5;
    const json group = {{"-A", record(0, "Ann")}, {"-B", rich}, {"Events", "0j1j"}};
    const ResultStep step = plan_result(snapshot(group), "-A", 1, match_points({false, 0, 0, false, 120}));
    ASSERT_EQ(step.outcome.status, ResultStatus::written);
    EXPECT_EQ(step.next["-B"]["Scores"], std::numeric_limits<std::int32_t>::max());
    // The appended pair "00" stands for player 0 and that player's first match, index 0; the
    // earlier log stays as it was.
    EXPECT_EQ(step.next["Events"], "0j1j00");
}

TEST(RegisterAndClock, OnlyPushKeysAndPlausibleTimes) {
    const std::string key = store::make_push_key();
    auto at = [](const json& v) {
        return store::Snapshot(nullptr, store::Path{"Secretary", "per", "slot"}, v);
    };
    EXPECT_EQ(register_entry(at(key)).value_or(""), key);
    // A register entry has to be the bare key as a string. A key inside quotes, one with an extra
    // character, a path, a number and an object are each turned down, so no such text is taken for
    // a group's key.
    for (const json& bad :
         {json(5), json("\"" + key + "\""), json("../Groups"), json(key + "x"), json{{"a", key}}})
        EXPECT_FALSE(register_entry(at(bad))) << bad.dump();
    EXPECT_FALSE(register_entry(store::Snapshot()));

    auto ts = [](const json& v) {
        return checked_timestamp(store::Snapshot(nullptr, store::Path{"Timestamp"}, v));
    };
    // A good time is a JSON number in milliseconds and comes back as its decimal text.
    EXPECT_EQ(ts(1700000000123).value_or(""), "1700000000123");
    // The first value has the right 13 digits but lies too far in the past, so counting digits is
    // not enough. The others have 12 digits, are a string instead of a number, or have 14 digits.
    for (const json& bad :
         {json(1500000000000), json(170000000012), json("1700000000123"), json(99999999999999)})
        EXPECT_FALSE(ts(bad)) << bad.dump();
}

}  // namespace
}  // namespace qt::groups
