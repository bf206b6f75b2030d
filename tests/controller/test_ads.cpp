// Advertising in test mode: initialisation and banner, the replay by interstitial, the rewarded
// unlock of a create level.
#include "controller/ads_initializer.hpp"
#include "controller_fixture.hpp"

namespace qt::test {
namespace {

// Adds the start of the ad service to the controller scene. Each test picks the service's
// behaviour through `ads->settings.mode`, and whether that happens before or after `start_ads()`
// decides if initialisation is affected too.
class Ads : public Controller {
protected:
    // The initialiser wakes with its object, as in the scene.
    void start_ads() {
        // The id has to be in the configuration before the initialiser is added, because that is
        // when it wakes.
        game_config(engine).ads.game_id = "1234567";
        engine.scene().create("AdsInitializer").add<AdsInitializer>();
        boot();
    }
    // Null when no panel is open. Fetch it anew for each advertisement, since the button belongs
    // to the panel being shown.
    Object* close_button() { return ads->panel() ? ads->panel()->find_child("Close") : nullptr; }
};

TEST_F(Ads, InitialisationShowsTheBannerAtTheBottom) {
    start_ads();
    EXPECT_TRUE(ads->initialized());
    EXPECT_EQ(ads->game_id(), "1234567");
    // No banner yet: initialisation is finished, but the banner still needs its own load time.
    EXPECT_FALSE(ads->banner());
    run(ads->settings.load_seconds + 0.1);
    ASSERT_TRUE(ads->banner());
    EXPECT_EQ(ads->banner()->get<UiRect>()->box().min.y, -640);
}

TEST_F(Ads, FailedInitialisationMeansNothingIsEverReady) {
    // Set before `start_ads()`, as the mode must already be in force when the initialiser runs.
    ads->settings.mode = TestAdService::Settings::Mode::fail_init;
    start_ads();
    game->PlayAnimationPlay();
    run(3);
    EXPECT_FALSE(ads->banner());
    EXPECT_FALSE(ads->is_ready("Android_Interstitial"));
}

TEST_F(Ads, ReplayWithNoInterstitialReadyShowsNotReady) {
    start_ads();
    // Nothing has loaded an interstitial here, because `PlayAnimationPlay()` is not called first.
    // The replay request therefore finds none ready.
    game->RePlayAD = true;
    game->LevelCompleted(false);
    game->PlayAnimationPlayLevelUp(false);
    EXPECT_TRUE(game->NotReady->active_self());
    EXPECT_EQ(playing(), "loading");  // still on the failure screen
    EXPECT_EQ(events.count("RePlay_Ad"), 0);
}

TEST_F(Ads, ReplayByInterstitialStartsAtOnceEvenWhenClosedEarly) {
    start_ads();
    game->RePlayAD = true;
    game->PlayAnimationPlay();  // loads the interstitial
    run(ads->settings.load_seconds + 0.1);
    ASSERT_TRUE(ads->is_ready("Android_Interstitial"));
    // Shown by hand so that the check below proves the successful replay hides it, and not merely
    // that it began hidden.
    game->NotReady->set_active(true);
    // This level number is what the replay event is expected to carry.
    game->levelupNum = 4;
    game->PlayAnimationPlayLevelUp(false);
    EXPECT_EQ(playing(), "PlayLevelUp");
    EXPECT_FALSE(game->NotReady->active_self());
    ASSERT_EQ(events.count("RePlay_Ad"), 1);
    EXPECT_EQ(events.entries().back().params["RePlay_Ad"], 4);
    ASSERT_TRUE(close_button());
    close_button()->get<UiButton>()->click();
    engine.frame(1.0 / 60);
    EXPECT_FALSE(ads->panel());
    EXPECT_FALSE(ads->is_ready("Android_Interstitial"));  // shown once
}

TEST_F(Ads, RewardedCompletionOpensTheCreateLevel) {
    struct Case {
        TestAdService::Settings::Mode mode;
        bool close_early;
        bool opened;
    // After any show the wrapper loads the next video at once (a skipped one too, so the player
    // can try again); a video that never loads is the next test.
    } cases[] = {{TestAdService::Settings::Mode::normal, false, true},
                 {TestAdService::Settings::Mode::normal, true, false},
                 {TestAdService::Settings::Mode::fail_show, false, false}};
    start_ads();
    for (const Case& c : cases) {
        // Erasing the key and showing the lock again undoes what an earlier case opened, so each
        // case begins with level 4 locked.
        prefs().erase("L4");
        rewarded->AllLevelButtons->child(3)->child(0)->child(1)->set_active(true);
        // The mode goes in before `LoadAd()` so that it governs both the load and the show of this
        // case.
        ads->settings.mode = c.mode;
        rewarded->LoadAd();
        run(ads->settings.load_seconds + 0.1);
        rewarded->ShowAd(4);
        if (c.close_early && close_button()) close_button()->get<UiButton>()->click();
        run(ads->settings.show_seconds + 0.5);
        EXPECT_FALSE(ads->panel());
        // The default of -1 tells a missing key apart from a stored value: a finished video saves
        // 4 under "L4", a skipped or failed one saves nothing.
        EXPECT_EQ(prefs().get_int("L4", -1), c.opened ? 4 : -1) << static_cast<int>(c.mode) << c.close_early;
        EXPECT_EQ(rewarded->AllLevelButtons->child(3)->child(0)->child(1)->active_self(), !c.opened);
        if (c.opened) {
            // The next one loads by itself.
            run(ads->settings.load_seconds + 0.1);
            EXPECT_TRUE(ads->is_ready("Android_Rewarded"));
            rewarded->ShowAd(4);
            // Closing this second video early clears the panel before the next case begins; the
            // key it leaves behind is erased there.
            if (close_button()) close_button()->get<UiButton>()->click();
            run(0.1);
        }
    }
}

TEST_F(Ads, AVideoThatNeverLoadsOpensNothing) {
    start_ads();
    // Set after `start_ads()`, so initialisation itself succeeds and only the loading of videos is
    // held back.
    ads->settings.mode = TestAdService::Settings::Mode::never_ready;
    rewarded->ShowAd(4);  // not ready: it asks for one
    // Long enough for a normal video to load and play through, so the second request below would
    // find one if any could become ready.
    run(ads->settings.load_seconds + ads->settings.show_seconds);
    rewarded->ShowAd(4);
    run(ads->settings.show_seconds + 0.5);
    EXPECT_FALSE(ads->panel());
    EXPECT_FALSE(prefs().has("L4"));
}

TEST_F(Ads, CountdownOnThePanel) {
    start_ads();
    ads->load("Android_Rewarded", {}, {});
    run(ads->settings.load_seconds + 0.1);
    // Starts as failed, so seeing completed at the end can only come from the callback. The lambda
    // refers to this local, so the show has to end within the test.
    AdCompletion seen = AdCompletion::failed;
    ads->show("Android_Rewarded", [&](AdCompletion c, const std::string&) { seen = c; });
    ASSERT_TRUE(ads->panel());
    run(1.2);
    EXPECT_EQ(ads->panel()->find_child("Countdown")->get<UiText>()->text, "4");
    // A full show length on top of the 1.2 s already run, so the video ends by itself without a
    // click on the close button.
    run(ads->settings.show_seconds);
    EXPECT_EQ(seen, AdCompletion::completed);
}

}  // namespace
}  // namespace qt::test
