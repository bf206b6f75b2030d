// The campaign table as a whole, and the simulator's command line on the literal levels.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "board/board.hpp"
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
    double first = 0, last = 0;
    for (int i = 4; i < 54; ++i) first += board::shape_of(table.entries()[i].text).candies;
    for (int i = 153; i < 203; ++i) last += board::shape_of(table.entries()[i].text).candies;
    EXPECT_GT(last / 50, first / 50 + 15) << "late levels hold many more candies";
}

TEST(LevelTable, PastTheTableOnlyProvenLevelsAreDrawn) {
    register_game_components();
    int draws_at_last = 0;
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
    const std::string cmd = std::string(QT_BINARY_DIR) + "/quarterturn-sim " + args + " 2>/dev/null";
    SimRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 512> buf{};
    while (fgets(buf.data(), buf.size(), p)) r.out += buf.data();
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(SimulatorCommandLine, PlaysTheLiteralLevelsAtEveryTurn) {
    std::vector<std::string> levels(ListList::first_row().begin(), ListList::first_row().end());
    levels.push_back(ListList::last_string());
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const int answer = levels[l][0] - '0';
        const bool clearable = l < 4;
        for (int k = 0; k < 4; ++k) {
            const SimRun r = run("play " + levels[l] + " --turns " + std::to_string(k));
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
    for (const std::string& s : cases) EXPECT_EQ(run("play " + s + " --turns 1").code, 2) << s;
    EXPECT_EQ(run("play " + good + " --turns 9").code, 2);
}

}  // namespace
}  // namespace qt
