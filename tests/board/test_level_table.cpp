// The campaign table as a whole, and the simulator's command line on the literal levels.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <memory>
#include <string>

#include "board/board.hpp"
#include "board/headless_round.hpp"
#include "board/level_measure.hpp"
#include "board/level_stats.hpp"
#include "board/level_table.hpp"
#include "board/register.hpp"
#include "controller/game_all.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"

namespace qt {
namespace {

TEST(LevelTable, MatchesTheCampaignFigures) {
    const ListList table;
    ASSERT_TRUE(table.loaded_from_file());
    std::vector<std::string> all;
    for (const auto& e : table.entries()) all.push_back(e.text);
    ASSERT_EQ(all.size(), 204u);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(all[c], ListList::first_row()[c]) << "row 0 is the seed's, verbatim";
    EXPECT_EQ(all.back(), ListList::last_string());
    const board::TableFigures f = board::figures_of(all);
    // Both groupings must cover the whole table: 56 + 25 + 30 + 93 answers and 73 + 115 + 4 + 12
    // card sizes each make 204.
    EXPECT_EQ(f.answers, (std::map<int, int>{{0, 56}, {1, 25}, {2, 30}, {3, 93}}));
    EXPECT_EQ(f.card_sizes, (std::map<int, int>{{2, 73}, {4, 115}, {5, 4}, {6, 12}}));
    EXPECT_EQ(f.p_levels, 19);
    EXPECT_EQ(f.y_levels, 8);
    EXPECT_LT(f.last_p_or_y, 53) << "purple and yellow only within the first 53 levels";
    EXPECT_EQ(f.min_candies, 13);
    EXPECT_EQ(f.max_candies, 53);
    EXPECT_EQ(f.suffixes, 107);
    EXPECT_TRUE(f.bad_columns.empty());
    EXPECT_TRUE(f.bad_cells.empty());
    // Every level is proven but the last, which the seed gave and no turn clears.
    for (int i = 0; i < 203; ++i) EXPECT_TRUE(table.entries()[i].proven) << "level " << i + 1;
    EXPECT_FALSE(table.entries()[203].proven);
}

TEST(LevelTable, DifficultyGrowsAlongTheTable) {
    const ListList table;
    // Levels 5 to 54 against 154 to 203, fifty each; the four literal levels at the start and the
    // unproven last one are left out. The late average must be more than 15 candies higher.
    double first = 0, last = 0;
    for (int i = 4; i < 54; ++i) first += board::shape_of(table.entries()[i].text).candies;
    for (int i = 153; i < 203; ++i) last += board::shape_of(table.entries()[i].text).candies;
    EXPECT_GT(last / 50, first / 50 + 15) << "late levels hold many more candies";
}

std::vector<std::string> table_strings(const ListList& table) {
    std::vector<std::string> all;
    for (const auto& e : table.entries()) all.push_back(e.text);
    return all;
}

TEST(LevelTable, EveryLevelRecordsWhatItsFourTurnsShowed) {
    const ListList table;
    ASSERT_TRUE(table.loaded_from_file());
    for (std::size_t i = 0; i < table.entries().size(); ++i) {
        const auto& e = table.entries()[i];
        ASSERT_TRUE(e.measured) << "level " << i + 1;
        const board::LevelShape shape = board::shape_of(e.text);
        EXPECT_EQ(e.play.candies, shape.candies) << "level " << i + 1;
        EXPECT_EQ(e.play.card, shape.card) << "level " << i + 1;
        // The last level has no turn that clears it, so the rule below cannot hold for it.
        if (!e.proven) continue;
        // Exactly one turn may leave nothing: for answer 2, left[2] is 0 and the other three are
        // not.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(e.play.left[k] == 0, k == shape.answer) << "level " << i + 1 << " turn " << k;
        EXPECT_GT(e.play.chain, 0) << "level " << i + 1;
        EXPECT_GT(e.play.clear_seconds, 0) << "level " << i + 1;
    }
}

TEST(LevelTable, RecordedPlayIsWhatTheLevelsPlay) {
    // The literal levels and a few generated ones across the table, replayed as recorded (60 fps).
    const ListList table;
    register_game_components();
    for (int level : {1, 2, 3, 4, 5, 53, 101, 177, 203, 204}) {
        const auto& e = table.entries()[level - 1];
        // Levels are counted from 1 and entries from 0. The string's first character is the answer
        // digit, so '3' - '0' gives 3 turns.
        const int answer = e.text[0] - '0';
        for (int k = 0; k < 4; ++k) {
            const RoundResult r = play_round(e.text, k);
            EXPECT_EQ(r.left, e.play.left[k]) << "level " << level << " turn " << k;
            // Chain and time describe only the clearing turn. Level 204 has an answer digit but is
            // not cleared by it, so only its leftovers are compared.
            if (k == answer && r.cleared) {
                EXPECT_EQ(r.groups, e.play.chain) << "level " << level;
                EXPECT_NEAR(r.seconds, e.play.clear_seconds, 0.006) << "level " << level;
            }
        }
    }
}

TEST(LevelTable, NoTwoLevelsAreTheSamePuzzleOrNearlySo) {
    const ListList table;
    const board::Distinctness d = board::distinctness_of(table_strings(table), 3);
    EXPECT_EQ(d.same_pairs, 0);
    // The list may be empty, so its first pair is read only after that test; the + 1 turns an
    // index into a level number.
    EXPECT_EQ(d.close_pairs, 0) << "levels " << (d.close.empty() ? 0 : d.close[0].first + 1) << " and "
                                << (d.close.empty() ? 0 : d.close[0].second + 1) << " differ in fewer than 3 cells";
    EXPECT_GE(d.min_distance, 3);
    EXPECT_EQ(d.distinct_puzzles, 204);
}

TEST(LevelTable, PuzzleDistanceSeesThroughRenamedColoursAndMirrors) {
    const std::string one = ListList::first_row()[0];   // B, O, G, R
    const std::string three = ListList::first_row()[2];  // with purple
    // Exchanges the letters in one pass. Two replacements in a row would merge them: BOB with B to
    // O and then O to B gives BBB, where this gives OBO.
    auto swap_letters = [](std::string s, char a, char b) {
        for (char& c : s) c = c == a ? b : c == b ? a : c;
        return s;
    };
    std::string yellow = three;
    std::replace(yellow.begin(), yellow.end(), 'P', 'Y');
    // mirror_cells returns the cells without the answer digit, so one is put in front. A mirror
    // reverses the sense of a turn, so level one's answer 1, one quarter turn, becomes 3.
    std::string mirrored = "3" + board::mirror_cells(one);
    std::string recoloured = one;
    // Index 0 is the answer digit, so cell n stands at n + 1.
    recoloured[1] = 'G';  // column 0, row 0: O becomes G
    std::string moved_card = one;
    // Cells 73 and 83 are the first and last of the card. Moving a candy changes both, one emptied
    // and one filled, hence the distance of 2.
    std::swap(moved_card[1 + 73], moved_card[1 + 83]);  // the card's top candy moves to the right
    struct Case {
        std::string a, b;
        int distance;
    } cases[] = {
        {one, one, 0},
        {one, swap_letters(swap_letters(one, 'B', 'R'), 'O', 'G'), 0},  // colours renamed
        {three, yellow, 0},                                             // purple renamed yellow
        {one, mirrored, 0},                                             // seen in a mirror
        {swap_letters(one, 'B', 'O'), mirrored, 0},                     // both
        {one, recoloured, 1},
        {one, moved_card, 2},
        {one, three, board::puzzle_distance(three, one)},               // symmetric
    };
    for (const Case& c : cases) EXPECT_EQ(board::puzzle_distance(c.a, c.b), c.distance) << c.a << "\n" << c.b;
    EXPECT_GT(board::puzzle_distance(one, three), 10);
    // Three levels of which two are one puzzle: one pair the same, two distinct puzzles.
    const board::Distinctness d = board::distinctness_of({one, three, mirrored});
    EXPECT_EQ(d.same_pairs, 1);
    EXPECT_EQ(d.distinct_puzzles, 2);
    EXPECT_EQ(d.min_distance, 0);
}

TEST(LevelTable, DifficultyRisesBandByBandWithBreathers) {
    const ListList table;
    std::vector<board::LevelPlay> plays;
    std::vector<bool> proven;
    for (const auto& e : table.entries()) {
        plays.push_back(e.play);
        proven.push_back(e.proven);
    }
    const std::vector<board::Band> curve = board::curve_of(plays, proven, 25);
    // 204 levels in bands of 25 make eight full bands and a ninth for the last four.
    ASSERT_EQ(curve.size(), 9u);
    for (std::size_t b = 1; b < curve.size(); ++b)
        EXPECT_GT(curve[b].difficulty, curve[b - 1].difficulty) << "levels " << curve[b].first << "-" << curve[b].last;
    // The ninth band, four levels long, is not asked for a breather.
    for (std::size_t b = 0; b + 1 < curve.size(); ++b)
        EXPECT_GE(curve[b].breathers, 1) << "levels " << curve[b].first << "-" << curve[b].last << " only ramp up";
    // Late levels mislead more: their wrong turns come closer and crush more.
    EXPECT_LT(curve[7].near_miss, curve[0].near_miss);
    // Band 7 is the last full one, levels 176 to 200, set against levels 1 to 25.
    EXPECT_GT(curve[7].wrong_crushing, curve[0].wrong_crushing);
}

TEST(LevelTable, EveryLevelAfterTwentyHasAWrongTurnThatCrushes) {
    const ListList table;
    for (std::size_t i = 20; i < table.entries().size(); ++i)
        EXPECT_GE(table.entries()[i].play.wrong_crushing(), 1) << "level " << i + 1;
}

TEST(LevelDifficulty, EachPartCounts) {
    board::LevelPlay easy{.answer = 0, .candies = 13, .card = 2, .left = {0, 13, 13, 13}, .chain = 0, .clear_seconds = 0};
    EXPECT_DOUBLE_EQ(board::difficulty(easy), 0);
    EXPECT_EQ(easy.near_miss(), 13);
    EXPECT_EQ(easy.wrong_crushing(), 0);
    // The answer is turn 2, so the wrong turns leave 1, 5 and 9 of 53: the nearest miss is 1 and
    // all three crush.
    board::LevelPlay hard{.answer = 2, .candies = 53, .card = 6, .left = {1, 5, 0, 9}, .chain = 10, .clear_seconds = 40};
    EXPECT_EQ(hard.near_miss(), 1);
    EXPECT_EQ(hard.wrong_crushing(), 3);
    // The nearest miss falls short of a perfect one by 1 candy in 53, which takes 25/53, about
    // 0.47, off the full 100.
    EXPECT_NEAR(board::difficulty(hard), 100 - 25.0 / 53, 1e-9);
    // One wrong turn coming closer, or one more crushing, is harder.
    board::LevelPlay closer = easy, crushing = easy;
    // Leaving 2 of 13 lowers the nearest miss to 2 and also makes one wrong turn a crushing one.
    closer.left[1] = 2;
    crushing.left[3] = 12;
    EXPECT_GT(board::difficulty(closer), board::difficulty(easy));
    EXPECT_GT(board::difficulty(crushing), board::difficulty(easy));
}

TEST(LevelTable, DamagedPlayRecordsLeaveALevelUnmeasuredButPlayable) {
    const auto dir = std::filesystem::temp_directory_path() / ("qt_table_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    nlohmann::json levels = nlohmann::json::array();
    // The table is filled to its full count with sound records, so that only the damage below can
    // cost an entry its measurement.
    for (int i = 0; i < ListList::kCount; ++i)
        levels.push_back({{"string", ListList::first_row()[i % 4]}, {"proven", true}, {"candies", 28}, {"card", 2},
                          {"left", {28, 0, 28, 28}}, {"chain", 5}, {"clear_seconds", 8.4}});
    levels[1]["left"] = "none";           // mistyped
    levels[2].erase("chain");             // missing
    levels[3].erase("chain");
    levels[3]["groups"] = 4;              // the older name of the chain
    levels[4]["clear_seconds"] = "slow";  // mistyped
    const auto file = dir / "table.json";
    std::ofstream(file) << nlohmann::json{{"levels", levels}}.dump();
    const ListList table(file);
    ASSERT_TRUE(table.loaded_from_file());
    // Entry 3 counts as measured, because groups is read in place of the missing chain; an entry
    // with neither, such as 2, does not.
    const bool measured[] = {true, false, false, true, false, true};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(table.entries()[i].measured, measured[i]) << "level " << i + 1;
        EXPECT_EQ(table.entries()[i].text, ListList::first_row()[i % 4]) << "the level itself still plays";
    }
    EXPECT_EQ(table.entries()[3].play.chain, 4);
    // The answer turn's 0 is passed over: the smallest number the wrong turns leave is 28.
    EXPECT_EQ(table.entries()[0].play.near_miss(), 28);
    // A file that is no table at all: the built-in rows, none measured.
    std::ofstream(dir / "broken.json") << "{\"levels\": [";
    const ListList broken(dir / "broken.json");
    EXPECT_FALSE(broken.loaded_from_file());
    EXPECT_EQ(broken.entries().size(), 204u);
    EXPECT_FALSE(broken.entries()[0].measured);
    std::filesystem::remove_all(dir);
}

TEST(LevelTable, PastTheTableOnlyProvenLevelsAreDrawn) {
    register_game_components();
    int draws_at_last = 0;
    // The level is drawn at random, so many seeds are tried; each also gives levelupNum 204, 205
    // or 206, at or past the table's length.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        Engine e(EngineConfig{.seed = seed});
        Object& ga = e.scene().create("GameAll");
        ga.add<GameAll>().levelupNum = 204 + static_cast<int>(seed % 3);
        Object& home = e.scene().create("CandyHome");
        Object* b = e.templates().instantiate("Prefab/PlayGameInLevel", home.position(), 0, &home);
        auto* p = b->get<PlayGameInLevel>();
        p->PlayLevelStart();
        EXPECT_GE(p->LevelNum, 5);
        EXPECT_LE(p->LevelNum, 50);
        // With four levels to a row, row 50 and place 3 lead to entry 50 * 4 + 3 = 203, the
        // unproven last one.
        if (p->LevelNum == 50 && p->SceneNum == 3) ++draws_at_last;
        EXPECT_TRUE(e.prefs().has("LevelFinsh"));
    }
    EXPECT_EQ(draws_at_last, 0);
}

struct SimRun {
    int code;
    std::string out;
};

SimRun run(const std::string& args) {
    // The shell drops the error stream, so out holds only what the simulator prints as its result.
    const std::string cmd = std::string(QT_BINARY_DIR) + "/quarterturn-sim " + args + " 2>/dev/null";
    SimRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    const int status = pclose(p);
    // Only a normal exit has a code of its own. A run ended by a signal gives -1, as does one that
    // could not be started, so neither passes for the 2 of a refusal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(SimulatorCommandLine, PlaysTheLiteralLevelsAtEveryTurn) {
    std::vector<std::string> levels(ListList::first_row().begin(), ListList::first_row().end());
    levels.push_back(ListList::last_string());
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const int answer = levels[l][0] - '0';
        // Index 4 is the last level, which no turn clears.
        const bool clearable = l < 4;
        for (int k = 0; k < 4; ++k) {
            const SimRun r = run("play " + levels[l] + " --turns " + std::to_string(k));
            // The code is 0 even for a turn that does not clear the level; whether it did is read
            // from the output.
            ASSERT_EQ(r.code, 0) << r.out;
            const bool cleared = r.out.find("\"cleared\": true") != std::string::npos;
            EXPECT_EQ(cleared, clearable && k == answer) << "literal " << l << " turn " << k << ": " << r.out;
            EXPECT_NE(r.out.find("\"turns\": " + std::to_string(k)), std::string::npos);
        }
    }
}

TEST(SimulatorCommandLine, RefusesMalformedStrings) {
    const std::string good = ListList::first_row()[0];
    const std::string cases[] = {
        "1OBB",                                           // too short
        "7" + good.substr(1),                             // answer outside 0-3
        good.substr(0, 10) + "Q" + good.substr(11),       // a letter outside BRGOPYD
        good.substr(0, 74) + std::string(11, 'D'),        // no card candy
    };
    // A valid turn count of 1 goes with each bad string, so the string alone causes the refusal;
    // the line after tries a good string with turn 9.
    for (const std::string& s : cases) EXPECT_EQ(run("play " + s + " --turns 1").code, 2) << s;
    EXPECT_EQ(run("play " + good + " --turns 9").code, 2);
}

}  // namespace
}  // namespace qt
