// The game end to end, what it keeps from one start to the next: a configured start level beside
// the saved place in the campaign, a data folder that cannot be written, and saved progress that
// cannot be read.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "game_session.hpp"

namespace qt::e2e {
namespace {

// A configured start level is played, and a win there leaves the saved place in the campaign as it
// was; the data folder's game.json counts even though one of its values cannot be read.
TEST(Campaign, AConfiguredStartLevelNeverOverwritesSavedProgress) {
    DataDir dir;
    std::ofstream(dir.path() / "game.json") << R"j({"scene": {"TimeEndInGrop": 1e400, "GoLevel": 9}})j";
    GameSession s(dir.path(), [](GameSession& g) {
        g.prefs().set_int("levelupNum", 4);
        g.prefs().set_int("LevelNum", 0);
        g.prefs().set_int("SceneNum", 3);
    });
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.text("Canvas/Home/LevelText"), "09");
    s.start_round();
    s.turn_and_drop(s.answer());
    ASSERT_TRUE(s.await_result());
    EXPECT_TRUE(s.shown("Canvas/Result/COMPLETE"));
    EXPECT_EQ(s.prefs().get_int("levelupNum", 0), 4);
    EXPECT_EQ(s.prefs().get_int("LevelNum", -1), 0);
    EXPECT_EQ(s.prefs().get_int("SceneNum", -1), 3);
}

TEST(Campaign, AFolderThatCannotBeWrittenSaysSoOnHome) {
    DataDir dir;
    {
        GameSession kept(dir.path());
        ASSERT_TRUE(kept.settle());
        EXPECT_FALSE(kept.shown("Canvas/Home/DataNotice"));
    }
    std::filesystem::path file = dir.path() / "a-file";
    std::ofstream(file) << "x";
    GameSession lost(file / "data");  // a folder inside a file cannot be made
    ASSERT_TRUE(lost.settle());
    EXPECT_TRUE(lost.shown("Canvas/Home/DataNotice"));
}

// A settings file that held progress the game cannot read (damaged, or emptied) starts over at level
// 01 and the home screen says why; the next start, on the fresh file, says nothing.
TEST(Campaign, ProgressThatCouldNotBeReadIsSaidOnHome) {
    for (const char* damage : {"damaged", "empty"}) {
        SCOPED_TRACE(damage);
        DataDir dir;
        {
            std::ofstream f(dir.path() / "settings.db", std::ios::binary);
            if (std::string_view(damage) == "damaged") f << "SQLite format 3" << std::string(1, '\0') << std::string(3000, '\xee');
        }
        {
            GameSession s(dir.path());
            ASSERT_TRUE(s.settle());
            EXPECT_TRUE(s.shown("Canvas/Home/DataNotice"));
            EXPECT_EQ(s.text("Canvas/Home/DataNotice"), "saved progress could not be read: play starts over");
            EXPECT_EQ(s.text("Canvas/Home/LevelText"), "01");
        }
        GameSession again(dir.path());
        ASSERT_TRUE(again.settle());
        EXPECT_FALSE(again.shown("Canvas/Home/DataNotice"));
    }
}

}  // namespace
}  // namespace qt::e2e
