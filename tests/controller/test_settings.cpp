// Volumes, the rating panel and the promotion.
#include <unistd.h>

#include <filesystem>

#include "controller_fixture.hpp"
#include "platform/present/audio.hpp"

namespace qt::test {
namespace {

// Checks the volume sliders, the schedule of the rating panel, the promotion and the links they
// open. A slider move reaches the mixer at once but is saved by exetSliderChange, and loading
// needs both volume keys. The panel and the promotion depend on saved answers, so those tests go
// through a sequence of wins or starts in one world. Opened addresses are collected in
// links->opened.
TEST_F(Controller, DefaultVolumesAndOneSavedKeyAlone) {
    prefs().set_float("musicSlider", 0.2f);  // without "soundSlider": ignored
    boot();
    EXPECT_FLOAT_EQ(sliders->fmusicSlider, 0.75f);
    EXPECT_FLOAT_EQ(sliders->fsoundSlider, 0.75f);
    EXPECT_NEAR(mixer(engine).group_db("musicVol"), -10.72, 0.01);
    EXPECT_NEAR(mixer(engine).group_db("sound"), -10.72, 0.01);
    sliders->Slidersound();
    EXPECT_FLOAT_EQ(sliders->musicSlider->get<UiSlider>()->value(), 0.75f);
    EXPECT_FALSE(sliders->SliderChange);  // placing the sliders is not a move
    sliders->exetSliderChange();
    EXPECT_FALSE(prefs().has("soundSlider"));
}

TEST(ControllerVolumes, Mapping) {
    // The rows fit -80 * (1 - sqrt(v)): 0.25 has the root 0.5 and gives -40. The default 0.75
    // gives about -10.72, the level expected after a first start.
    for (auto [v, db] : {std::pair{1.0f, 0.0f}, {0.25f, -40.0f}, {0.0f, -80.0f}})
        EXPECT_NEAR(SliderButton::volume_db(v), db, 1e-4) << v;
}

TEST(ControllerVolumes, SavedAfterAMoveAndRestoredAtTheNextStart) {
    const auto file = std::filesystem::temp_directory_path() / ("qt_volumes_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(file);
    {
        // The block closes this store before the next one opens the same file, which makes the
        // second world a restart.
        SettingsStore store(file);
        ControllerWorld w(&store);
        w.boot();
        w.sliders->musicSlider->get<UiSlider>()->set_value(0.25f);  // the player drags it
        EXPECT_NEAR(mixer(w.engine).group_db("musicVol"), -40, 1e-3);
        w.sliders->exetSliderChange();
    }
    {
        SettingsStore store(file);
        ControllerWorld w(&store);
        w.boot();
        EXPECT_FLOAT_EQ(w.sliders->fmusicSlider, 0.25f);
        // One saved key alone is ignored at loading, so the restored 0.25 above shows that the
        // untouched sound volume was saved along with it.
        EXPECT_FLOAT_EQ(w.sliders->fsoundSlider, 0.75f);
        EXPECT_NEAR(mixer(w.engine).group_db("musicVol"), -40, 1e-3);
    }
    std::filesystem::remove(file);
}

// Wins levels `from` to `to` (the counter after each win) and lists where the panel appeared.
std::vector<int> panel_levels(ControllerWorld& w, int from, int to) {
    std::vector<int> shown;
    auto* anim = w.game->HandRate->get<Animation>();
    for (int L = from; L <= to; ++L) {
        w.game->levelupNum = L;
        w.game->FirstOpenLevel = 1;
        w.game->LevelCompleted(true);  // asks once per star image
        // The panel comes up once the screen's clip has finished.
        w.game->object().get<Animation>()->stop();
        w.run(0.05);
        if (anim->is_playing("StartRate")) shown.push_back(L);
        // Stopped after each win, so a panel from this level is not counted again at the next.
        anim->stop();
    }
    return shown;
}

TEST_F(Controller, RatingPanelSchedule) {
    game_config(engine).store_page = "https://example.com/store";
    boot();
    // The counter stands one above the level just won, so 26 means the win of level 25.
    EXPECT_EQ(panel_levels(*this, 2, 29), (std::vector<int>{26}));
    // panel_levels stops the panel's own clip but not the one on this child, which therefore still
    // runs.
    EXPECT_TRUE(game->HandRate->child(1)->get<Animation>()->is_playing());
    game->Maybelater();
    EXPECT_EQ(prefs().get_int("Maybe"), 2);
    EXPECT_EQ(game->HandRate->get<Animation>()->current_clip(), "EndRate");
    // After one postponement the panel waits until 51 and then returns every four levels for as
    // long as it gets no answer.
    EXPECT_EQ(panel_levels(*this, 30, 60), (std::vector<int>{51, 55, 59}));
    game->Rateit();
    EXPECT_EQ(prefs().get_int("Rateit"), 1);
    EXPECT_EQ(links->opened, (std::vector<std::string>{"https://example.com/store"}));
    // Once Rateit is saved, the panel stays away for good: 30 further wins bring none.
    EXPECT_TRUE(panel_levels(*this, 61, 90).empty());
    EXPECT_EQ(events.count("Maybe_later"), 1);
    EXPECT_EQ(events.count("Rate_it"), 1);
}

TEST_F(Controller, PromotionUntilFollowed) {
    game_config(engine).other_game_page = "https://example.com/other";
    boot();
    game->PlayAnimationStartGame();
    EXPECT_EQ(playing(), "WordrainOn");
    EXPECT_TRUE(game->NewPlay->get<Animation>()->is_playing());
    game->maybeLater();
    EXPECT_EQ(playing(), "WordrainOff");
    EXPECT_FALSE(game->NewPlay->get<Animation>()->is_playing());
    EXPECT_FALSE(prefs().has("wordrain"));  // back at the next start
    // Within the same session the postponed promotion is skipped and the game starts directly.
    game->PlayAnimationStartGame();
    EXPECT_EQ(playing(), "StartGame");
    // maybeLater saved no key, so the postponement lives in this field; setting it to 0 brings the
    // promotion back.
    game->wordrain = 0;  // as after a restart
    game->PlayAnimationStartGame();
    game->Wordrain();
    EXPECT_EQ(prefs().get_int("wordrain"), 1);
    EXPECT_EQ(links->opened, (std::vector<std::string>{"https://example.com/other"}));
    EXPECT_EQ(events.count("Wordrain"), 1);
    EXPECT_EQ(events.count("Wordrain_maybeLater"), 1);
}

TEST_F(Controller, PrivacyLinkOpensOnlyWebAddresses) {
    boot();
    // Set after boot(), because the address is looked up at the moment of the call.
    game_config(engine).privacy_policy = "file:///etc/passwd";
    game->PrivacyPolicy();
    EXPECT_TRUE(links->opened.empty());
    game_config(engine).privacy_policy = "https://example.com/privacy";
    game->PrivacyPolicy();
    EXPECT_EQ(links->opened, (std::vector<std::string>{"https://example.com/privacy"}));
    // The view is logged for the refused address as well, hence 2 events but one opened link.
    EXPECT_EQ(events.count("PrivacyPolicy_View"), 2);
}

}  // namespace
}  // namespace qt::test
