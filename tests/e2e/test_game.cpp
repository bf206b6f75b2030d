// The game end to end: the real scene, services and saved progress, played by pointer input. Here
// the start, a round to its result and the panels after it, and the numbers and notices on home and
// in a round; the settings panel and the game held are in test_settings_and_pause.cpp, what the
// game keeps across starts in test_saved_progress.cpp.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "controller/autoplay.hpp"
#include "game_session.hpp"
#include "platform/present/audio.hpp"
#include "platform/wiring_check.hpp"

namespace qt::e2e {
namespace {

bool locked(GameSession& s, std::string_view button) {
    Object* b = s.at(button);
    return b && !b->get<UiButton>()->interactable && b->child(1) && b->child(1)->active_self();
}

int stars_shown(GameSession& s) {
    int n = 0;
    for (const ObjRef& r : s.game->Stares) n += r && r->active_self() ? 1 : 0;
    return n;
}

TEST(Game, FirstStartShowsLevelOneAndWritesTheStartKeys) {
    DataDir dir;
    GameSession s(dir.path());
    ASSERT_NE(s.game, nullptr) << "the scene has no controller";
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.shown("Canvas/Home"));
    EXPECT_FALSE(s.shown("Canvas/Loading"));
    EXPECT_EQ(s.text("Canvas/Home/LevelText"), "01");
    EXPECT_EQ(s.text("Canvas/TopBar/coinTmText"), "000");
    EXPECT_TRUE(locked(s, "Canvas/Home/CreateInHome"));
    EXPECT_TRUE(locked(s, "Canvas/Home/MultiplayerInHome"));
    // A locked button takes no tap.
    s.tap("Canvas/Home/CreateInHome");
    s.run(0.2);
    EXPECT_TRUE(s.shown("Canvas/Home"));
    EXPECT_TRUE(s.prefs().has_int("FirstOpenLevel"));
    EXPECT_EQ(s.prefs().get_int("FirstOpenLevel", -1), 0);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(s.prefs().get_int("L" + std::to_string(n), -1), n) << n;
    EXPECT_FALSE(s.prefs().has("L4"));
}

// Every button of the scene and of the templates the game places, and every clip and face event,
// calls an operation that a component of its target answers.
TEST(Game, EveryButtonAndClipEventOfTheSceneAndTemplatesIsWired) {
    DataDir dir;
    GameSession s(dir.path());
    ASSERT_NE(s.root, nullptr);
    std::vector<std::string> problems = unanswered_operations(*s.root);
    for (const char* name : {"Prefab/PlayGameInLevel", "Prefab/PlayGameInGrops", "Prefab/CandyInLevel",
                             "Prefab/CandyInGrops", "Prefab/C", "Prefab/B", "Prefab/R", "Prefab/G", "Prefab/O",
                             "Prefab/P", "Prefab/Y", "Prefab/Ads/TestPanel", "Prefab/Ads/TestBanner",
                             "Prefab/PlayGameInCreate", "Prefab/Candybuild", "Prefab/CandyInCreate",
                             "Prefab/CardCellInCreate"}) {
        Object* copy = s.engine.templates().instantiate(name);
        ASSERT_NE(copy, nullptr) << name;
        for (std::string& p : unanswered_operations(*copy)) problems.push_back(std::string(name) + ": " + p);
        s.engine.scene().destroy(copy);
    }
    // Wires whose operation is not in the game yet; each line goes when its operation comes, and
    // stays a failure if it is still here after.
    const std::vector<std::string> awaited = {};
    for (const std::string& a : awaited) {
        const auto it = std::find(problems.begin(), problems.end(), a);
        EXPECT_NE(it, problems.end()) << "now wired, drop it from the awaited list: " << a;
        if (it != problems.end()) problems.erase(it);
    }
    std::string all;
    for (const std::string& p : problems) all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << problems.size() << " dead wires:" << all;
}

// A drawing session answers screen captures with the drawn frame; a plain one never answers.
TEST(Game, CapturesOfADrawingSessionHoldTheHomeScreen) {
    DataDir dir;
    GameSession s(dir.path(), SessionOptions{.draw = true});
    ASSERT_TRUE(s.settle());
    // The lower middle of the home screen: the play button on the backdrop.
    const auto img = s.capture({120, 200, 300, 400});
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 300);
    EXPECT_EQ(img->height, 400);
    EXPECT_EQ(img->channels, 3);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < img->height; y += 4)
        for (int x = 0; x < img->width; x += 4) {
            const std::uint8_t* p = &img->pixels[(std::size_t(y) * img->width + x) * 3];
            colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 20u) << "the capture is nearly one colour";

    DataDir plain_dir;
    GameSession plain(plain_dir.path());
    plain.frames(2);
    EXPECT_EQ(plain.capture({0, 0, 10, 10}), nullptr);
}

TEST(Game, LevelOneAtItsAnswerCompletesWithThreeStars) {
    DataDir dir;
    GameSession s(dir.path());
    s.start_round();
    EXPECT_TRUE(s.shown("Canvas/Round"));
    EXPECT_FALSE(s.shown("Canvas/Home"));
    s.turn_and_drop(s.answer());
    ASSERT_TRUE(s.await_result());
    EXPECT_TRUE(s.shown("Canvas/Result/COMPLETE"));
    EXPECT_FALSE(s.shown("Canvas/Result/FAILED"));
    EXPECT_EQ(stars_shown(s), 6) << "a first attempt dropped within 15 s earns three stars (both sets)";
    EXPECT_EQ(s.text("Canvas/Result/LevelInPlayText"), "01");
    EXPECT_EQ(s.prefs().get_int("levelupNum", 0), 2);
    EXPECT_EQ(s.prefs().get_int("SceneNum", -1), 1);
    EXPECT_EQ(s.prefs().get_int("Star", 0), 3);
    // Next: the result panel leaves and level 2's board is built in place of the first.
    s.tap("Canvas/Result/COMPLETE/Next");
    ASSERT_TRUE(s.run_until([&] { return !s.shown("Canvas/Result") && s.kart() && !s.clip().is_playing(); }, 5));
    EXPECT_EQ(s.board()->Level, 2);
    EXPECT_EQ(s.game->CandyHome->child_count(), 1u);
}

TEST(Game, AWrongTurnFailsThreeSecondsAfterTheBoardStopsAndTakesTheReplayPrice) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) {
        g.prefs().set_int("coins", 40);
        g.prefs().set_int("wordrain", 1);
    });
    s.start_round();
    s.turn_and_drop((s.answer() + 1) % 4);
    // The last change of the board's candies, then the failure panel.
    Object* container = s.board()->Candy.get();
    ASSERT_NE(container, nullptr);
    std::size_t count = container->child_count();
    double last_change = s.engine.now();
    const bool failed = s.run_until([&] {
        if (container->child_count() != count) {
            count = container->child_count();
            last_change = s.engine.now();
        }
        return s.shown("Canvas/Result/FAILED");
    }, 60);
    ASSERT_TRUE(failed);
    const double quiet = s.engine.now() - last_change;
    EXPECT_GE(quiet, 3.0);
    EXPECT_LE(quiet, 3.5);
    EXPECT_FALSE(s.shown("Canvas/Result/COMPLETE"));
    // 40 coins: the price is a quarter, taken at once and saved.
    EXPECT_EQ(s.text("Canvas/Result/FAILED/ReplayCoins"), "10");
    EXPECT_EQ(s.prefs().get_int("coins", 0), 30);
    EXPECT_EQ(s.prefs().get_int("levelupNum", 1), 1);
    // Replay by coins: the same level again on a fresh board.
    ASSERT_TRUE(s.await_result());
    s.tap("Canvas/Result/FAILED/Replay");
    ASSERT_TRUE(s.run_until([&] { return !s.shown("Canvas/Result") && s.kart() && !s.clip().is_playing(); }, 5));
    EXPECT_EQ(s.board()->Level, 1);
    EXPECT_EQ(s.text("Canvas/TopBar/coinTmText"), "030");
}

TEST(Game, WinningLevelFiveOpensCreateModeWithItsClip) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) {
        preset_level(g.prefs(), 5);
        g.prefs().set_int("wordrain", 1);
    });
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(locked(s, "Canvas/Home/CreateInHome"));
    s.start_round();
    s.turn_and_drop(s.answer());
    ASSERT_TRUE(s.run_until([&] { return s.clip().current_clip() == "OpenCreate"; }, 30));
    ASSERT_TRUE(s.await_result());
    EXPECT_TRUE(s.shown("Canvas/Result/CreateUnlock"));
    EXPECT_EQ(s.prefs().get_int("OpenButton", 0), 1);
    EXPECT_FALSE(locked(s, "Canvas/Home/CreateInHome"));
    EXPECT_TRUE(locked(s, "Canvas/Home/MultiplayerInHome"));
    // The notice's button goes on to level 6.
    s.tap("Canvas/Result/CreateUnlock/Ok");
    ASSERT_TRUE(s.run_until([&] { return !s.shown("Canvas/Result") && s.kart() && !s.clip().is_playing(); }, 5));
    EXPECT_EQ(s.board()->Level, 6);
}

TEST(Game, TheRatingPanelFirstAppearsWhenTheCounterReaches26) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) {
        preset_level(g.prefs(), 24);
        g.prefs().set_int("wordrain", 1);
    });
    s.start_round();
    s.turn_and_drop(s.answer());
    ASSERT_TRUE(s.await_result());
    EXPECT_EQ(s.prefs().get_int("levelupNum", 0), 25);
    EXPECT_FALSE(s.shown("Canvas/HandRate/Window")) << "not at 25";
    s.tap("Canvas/Result/COMPLETE/Next");
    ASSERT_TRUE(s.run_until([&] { return s.kart() && !s.clip().is_playing(); }, 5));
    s.turn_and_drop(s.answer());
    // The result panel arrives, then the rating panel takes its place over the dimmed screen.
    ASSERT_TRUE(s.run_until([&] { return s.shown("Canvas/Result/COMPLETE"); }, 30));
    ASSERT_TRUE(s.run_until([&] { return s.shown("Canvas/HandRate/Window"); }, 3));
    EXPECT_EQ(s.prefs().get_int("levelupNum", 0), 26);
    EXPECT_EQ(s.prefs().get_int("HandRate", 0), 26);
    EXPECT_FALSE(s.shown("Canvas/Result")) << "the result panel is hidden while the rating panel is up";
    EXPECT_TRUE(s.shown("Canvas/HandRate/Window/Dim"));
    // "Later" closes it, moves the threshold on and brings the result back.
    ASSERT_TRUE(s.run_until([&] { return !s.at("Canvas/HandRate")->get<Animation>()->is_playing(); }, 2));
    s.tap("Canvas/HandRate/Window/Maybelater");
    ASSERT_TRUE(s.run_until([&] { return !s.shown("Canvas/HandRate/Window"); }, 2));
    EXPECT_EQ(s.prefs().get_int("Maybe", 0), 2);
    EXPECT_TRUE(s.shown("Canvas/Result/COMPLETE"));
}

// Each of the rating panel's five stars rates, as its button does.
TEST(Game, AnyStarOfTheRatingPanelRates) {
    for (int star = 1; star <= 5; ++star) {
        DataDir dir;
        GameSession s(dir.path(), [](GameSession& g) {
            g.prefs().set_int("wordrain", 1);
            g.prefs().set_int("HandRate", 10);
            preset_level(g.prefs(), 25);
        });
        s.start_round();
        s.turn_and_drop(s.answer());
        ASSERT_TRUE(s.run_until([&] { return s.shown("Canvas/HandRate/Window"); }, 30)) << star;
        ASSERT_TRUE(s.run_until([&] { return !s.at("Canvas/HandRate")->get<Animation>()->is_playing(); }, 2));
        s.tap("Canvas/HandRate/Window/S" + std::to_string(star));
        EXPECT_EQ(s.prefs().get_int("Rateit", 0), 1) << star;
        ASSERT_TRUE(s.run_until([&] { return !s.shown("Canvas/HandRate/Window"); }, 2)) << star;
    }
}

TEST(Game, AReplayByAdvertisementWithNoneReadyShowsNotReady) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) {
        g.prefs().set_int("wordrain", 1);
        game_config(g.engine).RePlayAD = true;
        g.ads()->settings.mode = TestAdService::Settings::Mode::never_ready;
    });
    s.start_round();
    s.turn_and_drop((s.answer() + 1) % 4);
    ASSERT_TRUE(s.run_until([&] { return s.shown("Canvas/Result/FAILED"); }, 60));
    ASSERT_TRUE(s.await_result());
    EXPECT_FALSE(s.shown("Canvas/Result/FAILED/NotReady"));
    s.tap("Canvas/Result/FAILED/Replay");
    s.run(1);
    EXPECT_TRUE(s.shown("Canvas/Result/FAILED/NotReady"));
    EXPECT_TRUE(s.shown("Canvas/Result/FAILED")) << "the player stays on the failure screen";
    EXPECT_NE(s.clip().current_clip(), "PlayLevelUp");
}

// --- The campaign as a player meets it ------------------------------------------------------

float card_z(GameSession& s) { return s.kart()->Card->local_rotation().z; }

// A quick click on the pivot (press and release in one frame) drops like a longer press; each
// curved arrow beside the card turns it a quarter turn its own way, as a drag does.
TEST(Campaign, QuickClicksOnThePivotAndTheArrowsDoWhatTheyShow) {
    struct Case {
        const char* what;
        const char* ring;  // nullptr: a press and release on the pivot in the same frame
        float z;           // the card's angle afterwards
    };
    for (const Case& c : {Case{"same-frame tap on the pivot", nullptr, 0},
                          Case{"left arrow", "Canvas/Round/ringLeft", 90},
                          Case{"right arrow", "Canvas/Round/ringRight", 270}}) {
        DataDir dir;
        GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
        s.start_round();
        KartInLevel* k = s.kart();
        ASSERT_TRUE(k) << c.what;
        if (!c.ring) {
            const Vec2 p = s.to_screen(s.world_to_canvas(k->v0));
            input(s.engine).down(0, p);
            input(s.engine).up(0, p);
            s.frames(1);
            EXPECT_TRUE(k->Drop) << c.what;
            continue;
        }
        Object* card_sound = k->Card.get();
        s.tap(c.ring);
        EXPECT_TRUE(k->Movied) << c.what << ": the turn is animated";
        EXPECT_TRUE(card_sound->get<AudioSource>()->is_playing()) << c.what;
        ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 2)) << c.what;
        EXPECT_FLOAT_EQ(card_z(s), c.z) << c.what;
        EXPECT_FALSE(k->Drop) << c.what;
    }
}

// The numbers on screen are the saved ones.
TEST(Campaign, TheCounterShowsTheBalanceAfterTheReplayPriceAndTheOfferSaysWhatItGives) {
    struct Case {
        int coins;
        const char* counter;  // on the failure screen
        bool offer;           // the video offer tops the balance up to 50
        const char* offer_text;
    };
    for (const Case& c : {Case{40, "030", true, "+20 coins"}, Case{80, "060", false, ""}}) {
        DataDir dir;
        GameSession s(dir.path(), [&](GameSession& g) {
            g.prefs().set_int("coins", c.coins);
            g.prefs().set_int("wordrain", 1);
        });
        s.start_round();
        EXPECT_EQ(s.text("Canvas/Round/RoundLevelText"), "LEVEL 01");
        EXPECT_NE(s.text("Canvas/Round/Hint").find("clear the board"), std::string::npos) << "the first level's goal";
        s.turn_and_drop((s.answer() + 1) % 4);
        ASSERT_TRUE(s.run_until([&] { return s.shown("Canvas/Result/FAILED"); }, 60));
        EXPECT_EQ(s.text("Canvas/TopBar/coinTmText"), c.counter) << c.coins;
        EXPECT_EQ(s.shown("Canvas/Result/FAILED/Reward"), c.offer) << c.coins;
        if (c.offer) {
            EXPECT_EQ(s.text("Canvas/Result/FAILED/Reward/RewardAd01/Text"), c.offer_text);
        }
    }
}

TEST(Campaign, HomeShowsTheNextLevelAfterAWinAndTheStarBarHowFullItIs) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) { g.prefs().set_int("wordrain", 1); });
    s.start_round();
    s.turn_and_drop(s.answer());
    ASSERT_TRUE(s.await_result());
    s.tap("Canvas/Result/COMPLETE/Home");
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.shown("Canvas/Home"));
    EXPECT_EQ(s.text("Canvas/Home/LevelText"), "02");
    // Three stars of the three level 1 could give: the bar is full and says so.
    EXPECT_EQ(s.text("Canvas/Home/Stars/StarCount"), "3 / 3");
    EXPECT_FLOAT_EQ(s.at("Canvas/Home/Stars/Bar/Fill")->get<UiRect>()->anchor_max.x, 1.0f);
    // The card and the hint hand left with the round.
    EXPECT_FALSE(s.kart());
    EXPECT_FALSE(s.shown("Canvas/Hand"));
}

TEST(Campaign, ANegativeOrUnreadableBalanceShowsAndCountsAsZero) {
    for (bool as_text : {false, true}) {
        DataDir dir;
        GameSession s(dir.path(), [&](GameSession& g) {
            if (as_text) g.prefs().set_string("coins", "lots");
            else g.prefs().set_int("coins", -25);
        });
        ASSERT_TRUE(s.settle());
        EXPECT_EQ(s.text("Canvas/TopBar/coinTmText"), "000") << as_text;
        EXPECT_EQ(s.game->coins, 0) << as_text;
    }
}

// The promotion stands in front of the first PLAY; after "later" the level starts by itself.
TEST(Campaign, LaterOnThePromotionGoesOnIntoTheLevel) {
    DataDir dir;
    GameSession s(dir.path());
    ASSERT_TRUE(s.settle());
    s.tap("Canvas/Home/PlayButton");
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(s.shown("Canvas/Wordrain/Window"));
    s.tap("Canvas/Wordrain/Window/maybeLater");
    EXPECT_TRUE(s.run_until([&] { return s.kart() && !s.clip().is_playing(); }, 5)) << "no level after later";
    EXPECT_TRUE(s.shown("Canvas/Round"));
}

TEST(Campaign, ALockedHomeButtonSaysHowToOpenIt) {
    for (auto [button, words] : {std::pair{"Canvas/Home/CreateInHome", "win level 5"},
                                 std::pair{"Canvas/Home/MultiplayerInHome", "build your first card"}}) {
        DataDir dir;
        GameSession s(dir.path());
        ASSERT_TRUE(s.settle());
        s.tap(button);
        EXPECT_TRUE(s.shown("Canvas/Home/HomeNotice")) << button;
        EXPECT_NE(s.text("Canvas/Home/HomeNotice").find(words), std::string::npos) << s.text("Canvas/Home/HomeNotice");
        s.run(3);
        EXPECT_FALSE(s.shown("Canvas/Home/HomeNotice")) << "the notice is short";
        EXPECT_TRUE(s.shown("Canvas/Home"));
    }
}

}  // namespace
}  // namespace qt::e2e

namespace qt::e2e {
namespace {

// The demonstration mode from a first start: twelve levels through the screens, the promotion
// answered, the create-mode notice passed at level 5.
TEST(Autoplay, TwelveLevelsFromAFirstStartReachLevelThirteenWithCreateOpen) {
    DataDir dir;
    GameSession s(dir.path());
    Object& shell = s.engine.scene().create("Shell");
    auto& player = shell.add<Autoplay>();
    player.levels = 12;
    bool done = false;
    player.on_done = [&] { done = true; };
    ASSERT_TRUE(s.run_until([&] { return done; }, 12 * 60.0));
    EXPECT_EQ(player.won(), 12);
    EXPECT_EQ(player.rounds(), 12) << "every level at its answer is won at the first attempt";
    EXPECT_EQ(s.prefs().get_int("levelupNum", 0), 13);
    EXPECT_EQ(s.prefs().get_int("OpenButton", 0), 1);
    EXPECT_EQ(saved_progress_json(s.engine).find("\"levelupNum\": 13"), 1u);
    EXPECT_TRUE(s.shown("Canvas/Result/COMPLETE")) << "it stops on the last level's result";
}

}  // namespace
}  // namespace qt::e2e
