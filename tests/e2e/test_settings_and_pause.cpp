// The game end to end, its settings and its holds: the settings panel over a round and over home,
// the volumes and the vibration switch kept over a restart, and the game held while the settings
// are up or the window is away.
#include <cmath>
#include <cstdint>
#include <string>

#include "controller/slider_button.hpp"
#include "game_session.hpp"
#include "platform/physics.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/input_script.hpp"

namespace qt::e2e {
namespace {

// The round's own buttons: settings over the round and back into it, then back home, where the
// board is gone and the next play builds a fresh one.
TEST(Game, TheRoundsSettingsAndBackButtonsLeadWhereTheySay) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
    s.start_round();
    Object* first = s.board() ? &s.board()->object() : nullptr;
    s.tap("Canvas/Round/Settings");
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.shown("Canvas/Settings/ClosePlay"));
    EXPECT_FALSE(s.shown("Canvas/Settings/CloseHome"));
    EXPECT_TRUE(s.shown("Canvas/Mask"));
    s.tap("Canvas/Settings/ClosePlay");
    ASSERT_TRUE(s.settle());
    s.run(0.5);  // the mask's own clip
    EXPECT_FALSE(s.shown("Canvas/Settings"));
    EXPECT_FALSE(s.shown("Canvas/Mask"));
    EXPECT_TRUE(s.shown("Canvas/Round"));
    EXPECT_EQ(s.board() ? &s.board()->object() : nullptr, first) << "the round goes on";

    s.tap("Canvas/Round/Back");
    ASSERT_TRUE(s.settle());
    s.run(0.2);
    EXPECT_TRUE(s.shown("Canvas/Home"));
    EXPECT_FALSE(s.shown("Canvas/Round"));
    EXPECT_EQ(s.game->CandyHome->child_count(), 0u);
    s.start_round();
    EXPECT_EQ(s.game->CandyHome->child_count(), 1u);
    EXPECT_EQ(s.board()->Level, 1);
}

TEST(Game, SettingsVolumesSurviveARestart) {
    DataDir dir;
    const float music = 0.3f;
    {
        GameSession s(dir.path());
        ASSERT_TRUE(s.settle());
        EXPECT_NEAR(mixer(s.engine).group_db("musicVol"), (1 - std::sqrt(0.75f)) * -80, 0.05);
        s.tap("Canvas/Home/Settings");
        ASSERT_TRUE(s.settle());
        ASSERT_TRUE(s.shown("Canvas/Settings"));
        // A press on the slider puts the value under the pointer.
        const UiBox track = s.at("Canvas/Settings/MusicRow/musicSlider")->get<UiRect>()->box();
        s.tap_at({track.min.x + track.size().x * music, track.center().y});
        EXPECT_NEAR(s.at("Canvas/Settings/MusicRow/musicSlider")->get<UiSlider>()->value(), music, 0.01);
        EXPECT_NEAR(mixer(s.engine).group_db("musicVol"), (1 - std::sqrt(music)) * -80, 0.3);
        s.tap("Canvas/Settings/CloseHome");
        ASSERT_TRUE(s.settle());
        EXPECT_FALSE(s.shown("Canvas/Settings"));
        EXPECT_TRUE(s.shown("Canvas/Home"));
    }
    GameSession s(dir.path());
    ASSERT_TRUE(s.settle());
    EXPECT_NEAR(s.prefs().get_float("musicSlider", 0), music, 0.01);
    EXPECT_NEAR(s.prefs().get_float("soundSlider", 0), 0.75f, 0.001);
    EXPECT_NEAR(mixer(s.engine).group_db("musicVol"), (1 - std::sqrt(music)) * -80, 0.3);
    EXPECT_NEAR(mixer(s.engine).group_db("sound"), (1 - std::sqrt(0.75f)) * -80, 0.05);
    s.tap("Canvas/Home/Settings");
    ASSERT_TRUE(s.settle());
    EXPECT_NEAR(s.at("Canvas/Settings/MusicRow/musicSlider")->get<UiSlider>()->value(), music, 0.01)
        << "the settings screen shows the saved volume";
}

// The switch has two states: a tap in its middle settles on one, and off stays off after a
// restart, on the switch too.
TEST(Campaign, VibrationOffSurvivesARestartAndShowsOff) {
    DataDir dir;
    auto open_settings = [](GameSession& s) {
        ASSERT_TRUE(s.settle());
        s.tap("Canvas/Home/Settings");
        ASSERT_TRUE(s.settle());
    };
    auto value = [](GameSession& s) { return s.at("Canvas/Settings/VibrationRow/vibrate")->get<UiSlider>()->value(); };
    {
        GameSession s(dir.path());
        open_settings(s);
        const UiBox sw = s.at("Canvas/Settings/VibrationRow/vibrate")->get<UiRect>()->box();
        s.tap_at(sw.center());
        EXPECT_TRUE(value(s) == 0.0f || value(s) == 1.0f) << "half way: " << value(s);
        s.tap_at({sw.min.x + 4, sw.center().y});
        EXPECT_EQ(value(s), 0.0f);
        EXPECT_FALSE(s.game->vibratOn);
        s.tap("Canvas/Settings/CloseHome");
        ASSERT_TRUE(s.settle());
    }
    GameSession s(dir.path());
    open_settings(s);
    EXPECT_FALSE(s.game->vibratOn);
    EXPECT_EQ(value(s), 0.0f) << "the switch shows the saved state";
    EXPECT_EQ(s.prefs().get_int("Vibration", -1), 0);
}

// Settings opened while the candies fall hold the round: no physics step, no watcher, no clock.
TEST(Campaign, SettingsDuringAFallPauseTheRoundUntilClosed) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
    s.start_round();
    s.turn_and_drop((s.answer() + 1) % 4);
    s.run(0.2);  // falling
    s.tap("Canvas/Round/Settings");
    const std::uint64_t steps = s.engine.physics().steps();
    const double clock = s.engine.play_time();
    s.run(8);  // longer than the watcher's quiet time
    EXPECT_EQ(s.engine.physics().steps(), steps) << "a physics step ran under the settings";
    EXPECT_DOUBLE_EQ(s.engine.play_time(), clock);
    EXPECT_FALSE(s.shown("Canvas/Result")) << "the watcher decided the round while paused";
    EXPECT_TRUE(s.shown("Canvas/Settings"));
    s.tap("Canvas/Settings/ClosePlay");
    s.run(0.5);
    EXPECT_GT(s.engine.physics().steps(), steps);
    EXPECT_TRUE(s.run_until([&] { return s.shown("Canvas/Result/FAILED"); }, 60));
}

// A window that loses its focus holds everything of the game, the stars' clock included, and is
// silent; the round goes on where it was when the window comes back. Scripted, as the window's own
// events would do it: once before the drop, once during the fall.
TEST(Campaign, AWindowAwayHoldsTheGameAndItsClocks) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
    s.start_round();
    KartInLevel* k = s.kart();
    auto away_for = [&](double seconds, auto&& check) {
        InputScriptPlayer script(parse_input_script("0 away\n" + std::to_string(seconds) + " back"));
        const double t0 = s.engine.run_time();
        auto frame = [&] {
            script.feed(s.engine, s.engine.run_time() - t0 + 1.0 / kFps);
            s.frames(1);
        };
        frame();
        ASSERT_TRUE(s.engine.away());
        EXPECT_EQ(mixer(s.engine).group_gain("musicVol"), 0.0f) << "sound while away";
        const std::uint64_t steps = s.engine.physics().steps();
        const double now = s.engine.now(), play = s.engine.play_time();
        int frames_away = 0;
        while (s.engine.away()) {
            // Every frame that begins away finds the game as it was when the window went.
            ASSERT_EQ(s.engine.physics().steps(), steps) << "a physics step ran while the window was away";
            ASSERT_EQ(s.engine.now(), now);
            ASSERT_EQ(s.engine.play_time(), play) << "a clock counted the time away";
            frame();
            ++frames_away;
        }
        EXPECT_GE(frames_away, static_cast<int>(seconds * kFps) - 1);
        EXPECT_GT(mixer(s.engine).group_gain("musicVol"), 0.0f);
        check();
    };
    away_for(20, [] {});
    s.turn_and_drop((s.answer() + 1) % 4);
    // The drop's time is what was played before it: not the 20 s away.
    EXPECT_LT(s.game->TimeEnd, 10.0f);
    s.run(0.2);
    away_for(8, [&] { EXPECT_FALSE(s.shown("Canvas/Result")) << "the watcher decided while away"; });
    ASSERT_TRUE(k->Drop);
    EXPECT_TRUE(s.run_until([&] { return s.shown("Canvas/Result/FAILED"); }, 60));
}

}  // namespace
}  // namespace qt::e2e
