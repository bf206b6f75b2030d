// Start-up, saved progress, unlocks, the group countdown and quit handling.
#include <filesystem>
#include <limits>

#include "controller_fixture.hpp"
#include "platform/review.hpp"

namespace qt::test {
namespace {

// Covers what boot() makes of the saved keys, then the group countdown, the review on quitting and
// the vibration switch. Keys and GoLevel are set before boot(), which clamps the numbers, fills in
// defaults and updates the labels and the star bar. Loading leaves existing keys as they are and
// creates a few missing ones. The countdown runs as a sequence, so its tests advance it with run()
// and read the label between the ticks.
TEST_F(Controller, FirstStartOnAnEmptyStore) {
    boot();
    EXPECT_EQ(text(game->LevelText), "01");
    EXPECT_EQ(text(game->coinTmText), "000");
    EXPECT_TRUE(locked(game->CreateInHome));
    EXPECT_TRUE(locked(game->MultiplayerInHome));
    EXPECT_TRUE(prefs().has_int("FirstOpenLevel"));
    // The fallback -1 tells a stored 0 from a missing key, which would otherwise look the same.
    EXPECT_EQ(prefs().get_int("FirstOpenLevel", -1), 0);
    // Start-up creates four slot keys, L0 to L3, each holding its own number.
    for (int n = 0; n <= 3; ++n) EXPECT_EQ(prefs().get_int("L" + std::to_string(n), -1), n);
    EXPECT_FALSE(prefs().has("L4"));
    EXPECT_FALSE(prefs().has("levelupNum"));  // start-up writes only what it creates
    EXPECT_EQ(playing(), "loading");
    EXPECT_EQ(events.count("login"), 1);
    EXPECT_EQ(game->ScoreImage->get<UiRect>()->anchored_position.x, 0);  // no stars yet: the bar's start
    EXPECT_TRUE(game->vibratOn);
}

TEST_F(Controller, SavedProgressIsRestored) {
    prefs().set_int("levelupNum", 20);
    prefs().set_int("coins", 7);
    prefs().set_int("Star", 12);
    // An explicit 0 is needed to turn vibration off, since a missing key leaves it on.
    prefs().set_int("Vibration", 0);
    prefs().set_string("MyName", "ANNA");
    prefs().set_int("Maybe", 3);
    prefs().set_int("wordrain", 1);
    prefs().set_int("LevelCreate", 2);
    prefs().set_int("L1", 9);  // an existing slot key is never rewritten
    boot();
    EXPECT_EQ(text(game->LevelText), "20");
    EXPECT_EQ(text(game->coinTmText), "007");
    EXPECT_EQ(text(game->MyName), "ANNA");
    EXPECT_EQ(text(game->MyNameInSettings), "ANNA");
    EXPECT_FALSE(game->vibratOn);
    EXPECT_EQ(game->Maybe, 3);
    EXPECT_EQ(game->wordrain, 1);
    EXPECT_EQ(game->LevelCreate, 2);
    EXPECT_EQ(prefs().get_int("L1"), 9);
    // At level 20 there are 19 won levels with three stars each, 57 in all, so 12 stars put the
    // marker at about 31.6 of 150.
    EXPECT_FLOAT_EQ(game->ScoreImage->get<UiRect>()->anchored_position.x, 12.0f / 57 * 150);
}

// Saved numbers come from outside: each is clamped on load to what the game can reach, so one more
// win's coins or stars can never overflow, and a balance below 0 counts as 0.
TEST(ControllerSavedNumbers, ClampedOnLoad) {
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    // Saved values first, then what loading makes of them. Levels run from 1 to 100000 and stars
    // from 0 to 300000, three for each level; coins end at 100000000 and slots at 1000. The last
    // row is within all the limits and comes through unchanged.
    struct Case {
        int saved_level, saved_coins, saved_stars, saved_slot;
        int level, coins, stars, slot;
    } cases[] = {
        {kMax, kMax, kMax, kMax, 100000, 100000000, 300000, 1000},
        {kMin, kMin, kMin, kMin, 1, 0, 0, 0},
        {0, -1, -1, -1, 1, 0, 0, 0},
        {37, 250, 90, 3, 37, 250, 90, 3},
    };
    for (const Case& c : cases) {
        ControllerWorld w;
        w.prefs().set_int("levelupNum", c.saved_level);
        w.prefs().set_int("coins", c.saved_coins);
        w.prefs().set_int("Star", c.saved_stars);
        w.prefs().set_int("LevelCreate", c.saved_slot);
        w.boot();
        EXPECT_EQ(w.game->levelupNum, c.level) << c.saved_level;
        EXPECT_EQ(w.game->coins, c.coins) << c.saved_coins;
        EXPECT_EQ(w.game->Star, c.stars) << c.saved_stars;
        EXPECT_EQ(w.game->LevelCreate, c.slot) << c.saved_slot;
        EXPECT_EQ(w.prefs().get_int("levelupNum"), c.saved_level) << "loading writes nothing back";
    }
}

TEST_F(Controller, GoLevelReplacesTheSavedLevelWithoutWritingIt) {
    prefs().set_int("levelupNum", 20);
    // Set before boot(), which reads it while choosing the level to show.
    game->GoLevel = 7;
    boot();
    EXPECT_EQ(text(game->LevelText), "07");
    EXPECT_EQ(game->levelupNum, 7);
    EXPECT_EQ(prefs().get_int("levelupNum"), 20);
}

// The marker stands at stars / (3 * (level - 1)) * 150: 12 / 12 gives 150 and 1 / 3 gives 50. At
// level 1 the divisor would be 0, so the marker stays at the start whatever the stars.
TEST(ControllerStarBar, MarkerPosition) {
    struct Case {
        int star, level;
        float x;
    } cases[] = {{12, 5, 150}, {3, 2, 150}, {1, 2, 50}, {5, 1, 0}};  // level 1: nothing to divide by
    for (const Case& c : cases) {
        ControllerWorld w;
        w.prefs().set_int("Star", c.star);
        w.game->GoLevel = c.level;
        w.boot();
        const Vec2 at = w.game->ScoreImage->get<UiRect>()->anchored_position;
        EXPECT_FLOAT_EQ(at.x, c.x) << c.star << " stars at level " << c.level;
        EXPECT_FLOAT_EQ(at.y, -25);
    }
}

TEST(ControllerOpenButton, SavedValueUnlocks) {
    // The value is neither a threshold nor a set of bits: 1 opens the first button, 2 opens both,
    // and 3 opens none, just like 0.
    struct Case {
        int value;
        bool create, multi;
    } cases[] = {{1, true, false}, {2, true, true}, {3, false, false}, {0, false, false}};
    for (const Case& c : cases) {
        ControllerWorld w;
        w.prefs().set_int("OpenButton", c.value);
        w.boot();
        EXPECT_EQ(!w.locked(w.game->CreateInHome), c.create) << c.value;
        EXPECT_EQ(!w.locked(w.game->MultiplayerInHome), c.multi) << c.value;
    }
}

TEST(ControllerCountdown, Format) {
    // Minutes are not padded but seconds are: 125 = 2 * 60 + 5 reads 2:05. Minutes do not roll
    // over into a shorter form, so 1234 reads 20:34, and a negative time shows as 0:00.
    struct Case {
        int seconds;
        const char* shown;
    } cases[] = {{60, "1:00"}, {59, "0:59"}, {5, "0:05"}, {75, "1:15"}, {125, "2:05"}, {0, "0:00"}, {-3, "0:00"}, {1234, "20:34"}};
    for (const Case& c : cases) EXPECT_EQ(GameAll::format_countdown(c.seconds), c.shown);
}

TEST_F(Controller, CountdownReachesZeroAndLosesTheMatch) {
    boot();
    // A bare object under CandyHome is enough to show that the loss clears the board.
    Object& board = engine.scene().create("Board", game->CandyHome.get());
    const ObjRef b(&board);
    game->start_sequence(game->TestTime(3));
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        run(1.0);
        shown.push_back(text(game->Textime));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"0:02", "0:01", "0:00"}));
    // The last run ends on 0:00; one more frame gives the sequence time to carry out the loss.
    engine.frame(1.0 / 60);
    EXPECT_FALSE(b);
    EXPECT_EQ(game->outcome.group_rounds, 1);
    EXPECT_EQ(game->outcome.stay, 100);
    EXPECT_EQ(game->outcome.all, 100);
}

TEST_F(Controller, TheCountdownShowsItsTimeAtOnceAndStopEndsItMidWait) {
    boot();
    game->start_sequence(game->TestTime(10));
    EXPECT_EQ(text(game->Textime), "0:10");  // before the first tick
    run(0.5);
    game->Stop = true;  // the drop, while the step waits
    // Long enough for several ticks, so an unchanged 0:10 shows that the stop took effect inside
    // the wait, and no round is counted.
    run(3);
    EXPECT_EQ(text(game->Textime), "0:10");
    EXPECT_EQ(game->outcome.group_rounds, 0);
    // A newer countdown ends an older one that is still waiting.
    game->Stop = false;
    game->start_sequence(game->TestTime(10));
    run(0.5);
    // Starts while the older countdown is halfway through its first second. After 1.2 s the new
    // one has ticked once, from 5 to 4.
    game->start_sequence(game->TestTime(5));
    run(1.2);
    EXPECT_EQ(text(game->Textime), "0:04");
}

// From level 41 quitting asks for the in-app review; on the desktop it is recorded and no web
// address is opened, whatever the store page is set to.
TEST(ControllerQuit, ReviewFlowFromLevel41OpensNoAddress) {
    // The levels on either side of the limit: 40 must not ask, 41 must.
    for (int level : {40, 41}) {
        ControllerWorld w;
        w.boot();
        game_config(w.engine).store_page = "https://example.com/store";
        auto review = std::make_unique<DesktopReview>();
        // set_review takes ownership, so a plain pointer is kept for reading the counters; it
        // stays valid while the services hold the object.
        DesktopReview* r = review.get();
        platform_services(w.engine).set_review(std::move(review));
        w.game->levelupNum = level;
        GameAll::quit(w.engine.scene());
        EXPECT_EQ(r->launches, level > 40 ? 1 : 0) << level;
        EXPECT_EQ(r->requests, level > 40 ? 1 : 0) << level;
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(w.links->opened.empty()) << w.links->opened.front();
        // The review info must not be left behind on the controller once the flow has ended.
        EXPECT_FALSE(w.game->_playReviewInfo);
    }
}

TEST_F(Controller, FailedReviewTicketEndsQuietly) {
    boot();
    auto review = std::make_unique<DesktopReview>();
    // Makes the request fail, so the flow has to end between asking and launching: one request, no
    // launch.
    review->fail_with = "no store";
    DesktopReview* r = review.get();
    platform_services(engine).set_review(std::move(review));
    game->levelupNum = 60;
    game->on_quit();
    EXPECT_EQ(r->requests, 1);
    EXPECT_EQ(r->launches, 0);
}

TEST_F(Controller, VibrationFollowsTheSwitch) {
    boot();
    game->ToVibration(20);
    auto* s = game->vibrate->get<UiSlider>();
    // Moving the switch saves the setting at once, without a separate call.
    s->set_value(0);  // the player turns it off
    EXPECT_EQ(prefs().get_int("Vibration", -1), 0);
    // Dropped while the switch is off, which is why 20 appears just once in the list below.
    game->ToVibration(20);
    // Turning the switch on gives a pulse of 40 by itself, before the requested one.
    s->set_value(1);
    EXPECT_EQ(prefs().get_int("Vibration", -1), 1);
    game->ToVibration(40);
    EXPECT_EQ(pulses.pulses, (std::vector<int>{20, 40, 40}));  // the switch's own pulse, then the request
}

}  // namespace
}  // namespace qt::test
