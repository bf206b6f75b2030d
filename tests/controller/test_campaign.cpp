// The campaign: stars, coins and the replay price, rewards, boards and transitions.
#include "board/board.hpp"
#include "controller_fixture.hpp"

namespace qt::test {
namespace {

// Drives the controller through wins, losses, rewards, board changes and screen transitions, then
// checks the labels, saved keys, panels and clips that result. Saved keys are set before boot(),
// which loads them. LevelCompleted works from the fields as they stand when it is called, so the
// attempt count and time are assigned just before it. Table tests build a new ControllerWorld per
// row so that no balance carries over to the next.
TEST(ControllerStars, ByAttemptsAndTimeToDrop) {
    // On a first attempt 15 s still earns three stars and 16 s two; 45 s still earns two and 50 s
    // one. A second attempt earns two at 5 s and at 70 s alike, and the third and fourth earn
    // none.
    struct Case {
        int attempts;
        float seconds;
        int stars;
        // Twice the star count in every row: 3 stars give 6, 1 gives 2.
        int visible;
    } cases[] = {{1, 10, 3, 6}, {1, 15, 3, 6}, {1, 16, 2, 4}, {1, 45, 2, 4}, {1, 50, 1, 2},
                 {2, 5, 2, 4},  {2, 70, 2, 4}, {3, 5, 0, 0},  {4, 5, 0, 0}};
    for (const Case& c : cases) {
        ControllerWorld w;
        w.boot();
        // FirstOpenLevel acts as the attempt count here.
        w.game->FirstOpenLevel = c.attempts;
        w.game->TimeEnd = c.seconds;
        w.game->LevelInPlay = 2;
        w.game->LevelCompleted(true);
        EXPECT_EQ(w.game->Star, c.stars) << c.attempts << " attempts, " << c.seconds << " s";
        EXPECT_EQ(w.visible_stars(), c.visible) << c.attempts << " attempts, " << c.seconds << " s";
        // Holds for the rows without stars too: a win on the third attempt still shows COMPLETE.
        EXPECT_TRUE(w.game->COMPLETE->active_self());
        EXPECT_FALSE(w.game->FAILED->active_self());
        // After a win the label is one below LevelInPlay, so 2 reads 01. After a loss the number
        // is shown unchanged.
        EXPECT_EQ(w.text(w.game->LevelInPlayText), "01");
    }
}

TEST_F(Controller, WinCreditsThePickedUpCoins) {
    prefs().set_int("coins", 20);
    boot();
    game->playinlevel = true;
    game->MouseDownKart();
    // MouseDownKart locks the ring buttons, and the result at the end of this test unlocks them.
    EXPECT_FALSE(game->ringLeft->get<UiButton>()->interactable);
    for (int i = 0; i < 4; ++i) game->coinsAdd();
    EXPECT_EQ(text(game->coinTmText), "024");
    EXPECT_EQ(prefs().get_int("coins"), 20);  // the balance moves only at the result
    game->FirstOpenLevel = 1;
    game->LevelCompleted(true);
    // Still 20 + 4: the label already held the pick-ups, so crediting them must not raise it
    // again.
    EXPECT_EQ(text(game->coinTmText), "024");
    EXPECT_EQ(prefs().get_int("coins"), 24);
    EXPECT_TRUE(game->ringLeft->get<UiButton>()->interactable);
    EXPECT_TRUE(game->ringRight->get<UiButton>()->interactable);
}

TEST(ControllerReplayPrice, TakenAtTheFailure) {
    // The price is a quarter of the balance rounded down: 13 / 4 = 3, 101 / 4 = 25. A balance of 2
    // is taken whole, although 2 / 4 would be 0, and an empty balance costs nothing.
    struct Case {
        int balance, price;
    } cases[] = {{0, 0}, {2, 2}, {12, 3}, {13, 3}, {40, 10}, {101, 25}};
    for (const Case& c : cases) {
        ControllerWorld w;
        w.prefs().set_int("coins", c.balance);
        w.boot();
        w.game->LevelInPlay = 4;
        w.game->LevelCompleted(false);
        EXPECT_EQ(w.text(w.game->ReplayCoins), std::to_string(c.price)) << c.balance;
        // The charge falls at the failure itself, before any replay is chosen.
        EXPECT_EQ(w.prefs().get_int("coins"), c.balance - c.price) << c.balance;
        EXPECT_EQ(w.text(w.game->LevelInPlayText), "04");
        EXPECT_TRUE(w.game->FAILED->active_self());
        EXPECT_FALSE(w.game->COMPLETE->active_self());
    }
}

TEST_F(Controller, FailureDropsPickupsAndReplayByCoinsShowsTheBalance) {
    prefs().set_int("coins", 12);
    boot();
    game->playinlevel = true;
    game->coinsAdd();
    game->coinsAdd();
    // The two pick-ups are lost: 12 / 4 = 3 is charged and 12 - 3 = 9 remains. Had they counted,
    // 11 would be left.
    game->LevelCompleted(false);
    EXPECT_EQ(text(game->coinTmText), "009");  // the balance once the price is paid
    EXPECT_EQ(text(game->ReplayCoins), "3");
    EXPECT_EQ(prefs().get_int("coins"), 9);
    // The price is already paid, so the replay must leave the balance at 9. Passing false logs
    // RePlay_Coins, while passing true logs level_up.
    game->PlayAnimationPlayLevelUp(false);
    EXPECT_EQ(text(game->coinTmText), "009");
    EXPECT_EQ(playing(), "PlayLevelUp");
    EXPECT_EQ(events.count("RePlay_Coins"), 1);
}

TEST(ControllerRuternCoins, GivesBackThePriceAndHalf) {
    // The failure first leaves 12 - 3 = 9; the refund adds 3 and its half, 3 / 2 = 1 in integers,
    // which makes 13. For 40 it is 30 + 10 + 5 = 45.
    for (auto [balance, price, after] : {std::tuple{12, 3, 13}, std::tuple{40, 10, 45}}) {
        ControllerWorld w;
        w.prefs().set_int("coins", balance);
        w.boot();
        w.game->LevelCompleted(false);
        ASSERT_EQ(w.game->RePlayCoins, price);
        w.game->RuternCoins();
        EXPECT_EQ(w.prefs().get_int("coins"), after) << balance;
        EXPECT_EQ(w.text(w.game->coinTmText), GameAll::format_number(after, 3));
    }
}

TEST(ControllerAddCoins, AtLeastFiftyOnce) {
    // The reward tops the balance up to 50 rather than adding 50: 20 becomes 50, not 70.
    struct Case {
        int balance, after;
    } cases[] = {{0, 50}, {20, 50}, {50, 50}, {200, 200}};  // a reward never lowers the balance
    for (const Case& c : cases) {
        ControllerWorld w;
        w.prefs().set_int("coins", c.balance);
        w.boot();
        // Switched on first, so that finding it off below shows that AddCoins hid it.
        w.game->NotReady->set_active(true);
        w.game->AddCoins();
        EXPECT_EQ(w.prefs().get_int("coins"), c.after) << c.balance;
        EXPECT_EQ(w.text(w.game->coinTmText), GameAll::format_number(c.after, 3));
        EXPECT_EQ(w.text(w.game->ReplayCoins), "0");
        EXPECT_FALSE(w.game->Reward->active_self());
        EXPECT_FALSE(w.game->NotReady->active_self());
        EXPECT_EQ(w.playing(), "PlayLevelUp");
        EXPECT_TRUE(w.game->RewardAd01->compare_tag("Untagged"));
        // Only once.
        w.game->coins = 3;
        // A second reward would lift 3 coins to 50, so an unchanged 3 shows that the call was
        // ignored.
        w.game->AddCoins();
        EXPECT_EQ(w.game->coins, 3);
    }
}

TEST_F(Controller, ScoreAddSavesAndMovesTheMarker) {
    boot();
    game->levelupNum = 2;  // level 1 just won
    game->Star = 3;
    game->ScoreAdd(88);
    EXPECT_EQ(prefs().get_int("Star"), 3);
    EXPECT_EQ(prefs().get_int("Score"), 88);
    // Three stars per won level make a full bar: 3 / (3 * (2 - 1)) * 150 = 150.
    EXPECT_FLOAT_EQ(game->ScoreImage->get<UiRect>()->anchored_position.x, 150);
}

TEST_F(Controller, NextLevelLogsLevelUpAndShowsTheLevel) {
    boot();
    game->levelupNum = 9;
    game->PlayAnimationPlayLevelUp(true);
    EXPECT_EQ(playing(), "PlayLevelUp");
    EXPECT_EQ(text(game->LevelText), "09");
    // Stops the test on failure, because back() below needs a list that is not empty.
    ASSERT_EQ(events.count("level_up"), 1);
    EXPECT_EQ(events.entries().back().params["level"], 9);
}

TEST_F(Controller, BoardsArePlacedReplacedAndTakenHome) {
    boot();
    game->PlayAnimationPlay();
    Object* home = game->CandyHome.get();
    ASSERT_EQ(home->child_count(), 1u);
    // An ObjRef turns false once its object is destroyed, so the old board can be asked about
    // without following a dead pointer.
    const ObjRef first(home->child(0));
    EXPECT_TRUE(first->get<PlayGameInLevel>());
    EXPECT_TRUE(game->playinlevel);
    EXPECT_EQ(playing(), "Play");
    game->ToPlayLevelStart();
    EXPECT_EQ(prefs().get_int("FirstOpenLevel"), 1);
    game->DestroyCandyHomeChild();
    // After this one frame the old board is gone and a new one has taken its place, so the child
    // count is 1 again.
    engine.frame(1.0 / 60);
    ASSERT_EQ(home->child_count(), 1u);
    EXPECT_FALSE(first);
    const ObjRef second(home->child(0));
    game->HandPlay = true;
    game->PlayAnimationPlayToHome();
    EXPECT_EQ(playing(), "PlayToHome");
    EXPECT_FALSE(game->HandPlay);
    // The board has to stay while the screen moves home: it is still there after 0.6 s and gone by
    // 0.8 s.
    run(0.6);
    EXPECT_TRUE(second);
    run(0.2);
    EXPECT_FALSE(second);
}

TEST_F(Controller, TransitionsPlayTheirClips) {
    boot();
    using Step = void (*)(GameAll&);
    struct Case {
        Step step;
        const char* clip;
    } cases[] = {
        {[](GameAll& g) { g.PlayAnimationStart(); }, "Start"},
        {[](GameAll& g) { g.PlayAnimationStartPlay(); }, "StartPlay"},
        {[](GameAll& g) { g.PlayAnimationSettings(); }, "Settings"},
        {[](GameAll& g) { g.PlayAnimationReturn(3); }, "Return"},
        {[](GameAll& g) { g.PlayAnimationLevelCompletedToHome(); }, "LevelCompletedToHome"},
        {[](GameAll& g) { g.PlayAnimationToPlayStartInGrop(); }, "ToPlayStartInGrop"},
        {[](GameAll& g) { g.PlayAnimationLevelComplete(0); }, "LevelCompleted"},
    };
    // The steps share one controller, so each one also has to take over from the clip before it.
    for (const Case& c : cases) {
        c.step(*game);
        EXPECT_EQ(playing(), c.clip);
    }
    EXPECT_EQ(events.count("Settings_View"), 1);
    // By name, as buttons and clip events call them.
    EXPECT_TRUE(game->invoke("PlayAnimationStartPlay"));
    EXPECT_FALSE(game->invoke("NoSuchOperation"));
}

TEST_F(Controller, SettingsFromARoundTurnTheHintOffAndOn) {
    boot();
    game->HandPlay = true;
    game->PlayAnimationGetSetting();
    EXPECT_EQ(playing(), "GetSetting");
    EXPECT_FALSE(game->HandPlay);
    game->PlayAnimationReturnPlay();
    EXPECT_EQ(playing(), "ReturnPlay");
    EXPECT_TRUE(game->HandPlay);
}

TEST_F(Controller, BackToHomeShowsCoinsPadded) {
    prefs().set_int("coins", 7);
    boot();
    game->Ss = "0BRG";
    game->PlayAnimationBackToHome();
    EXPECT_EQ(text(game->coinTmText), "007");
    EXPECT_TRUE(game->Ss.empty());
    EXPECT_EQ(playing(), "BackToHome");
}

TEST_F(Controller, ChooseKartToBackClearsTheGroupScreenFlags) {
    boot();
    game->OpenAGrop = game->ChooseKartOpen = game->OpenChooseKart = true;
    game->ChooseKartToBack();
    EXPECT_FALSE(game->OpenAGrop || game->ChooseKartOpen || game->OpenChooseKart);
}

TEST_F(Controller, HomeHintTapsWhileAllowed) {
    Object& h = engine.scene().create("hand", engine.scene().find("Canvas"));
    h.add<UiRect>();
    h.add<Animation>().clips = {define_clip("Hand/HandClick")};
    h.set_active(false);
    game->hand = ObjRef(&h);
    boot();
    game->playHand = game->HandPlay = true;
    game->start_sequence(game->handAnimation());
    run(2.1);
    EXPECT_TRUE(h.active_self());
    EXPECT_EQ(h.get<UiRect>()->anchored_position, (Vec2{-175, -150}));
    EXPECT_TRUE(h.get<Animation>()->is_playing("HandClick"));
    game->HandPlay = false;
    // The first tap's clip is stopped by hand; otherwise it could still be playing and pass for a
    // new tap.
    h.get<Animation>()->stop();
    run(2.1);
    EXPECT_FALSE(h.get<Animation>()->is_playing());
}

}  // namespace
}  // namespace qt::test
