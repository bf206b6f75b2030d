// Create mode through the real scene: the guided first card built by pointer input where the hint
// hand points, the series rules of the four-direction test, start cards that do not fit, and the
// proof on the group board.
#include <gtest/gtest.h>

#include "controller/autoplay.hpp"
#include "board/level_table.hpp"
#include "create/card_proof.hpp"
#include "create/card_slots.hpp"
#include "create/create_list.hpp"
#include "create/edits.hpp"
#include "create/editor_parts.hpp"
#include "platform/share.hpp"
#include "create/play_game_in_create.hpp"
#include "e2e/game_session.hpp"

namespace qt::e2e {
namespace {

// Saved progress just after level 5 was won: create mode is open.
void create_open(GameSession& s) {
    preset_level(s.prefs(), 6);
    s.prefs().set_int("OpenButton", 1);
    s.prefs().set_int("wordrain", 1);
}

TEST(Create, TheGuidedFirstCardIsBuiltTestedAndKeptByFollowingTheHand) {
    DataDir dir;
    GameSession s(dir.path(), SessionOptions{.draw = true}, create_open);
    Object& shell = s.engine.scene().create("Shell");
    auto& player = shell.add<Autoplay>();
    player.create = true;
    ASSERT_TRUE(s.run_until([&] { return player.done(); }, 400)) << "stuck at: " << player.last_action();
    SettingsStore& p = s.prefs();
    EXPECT_EQ(p.get_int("LevelCreate"), 1);
    EXPECT_EQ(p.get_int("OpenButton"), 2);
    EXPECT_EQ(p.get_int("1MyKart"), 1);
    EXPECT_EQ(p.get_string("1MyKart1"), std::string(kDemonstrationCard));
    EXPECT_EQ(p.get_int("Create_Game"), 1);
    EXPECT_FALSE(p.has("0MyKart")) << "the guided card belongs to create level 1";
    // Its picture: a JPEG of the size the screen gives (540 x 960: 180 x 300).
    const auto bytes = s.data.read_all("Created/1/1.jpg");
    ASSERT_TRUE(bytes);
    const auto picture = decode_image(*bytes);
    ASSERT_TRUE(picture);
    const PictureSize size = card_picture_size(screen(s.engine).height);
    EXPECT_EQ(picture->width, size.width);
    EXPECT_EQ(picture->height, size.height);
    // One upload of the card string.
    int uploads = 0;
    bool read = false;
    s.store().root().child("CardString").get([&](const store::SnapshotResult& r) {
        read = true;
        std::function<void(const nlohmann::json&)> count = [&](const nlohmann::json& j) {
            if (j.is_string() && j.get<std::string>() == kDemonstrationCard) ++uploads;
            else if (j.is_object())
                for (const auto& [k, v] : j.items()) count(v);
        };
        if (r.ok() && r.snapshot.json()) count(*r.snapshot.json());
    });
    ASSERT_TRUE(s.run_until([&] { return read; }, 5));
    EXPECT_EQ(uploads, 1);
    // The home screen's group button opened with it.
    auto* groups = s.at("Canvas/Home/MultiplayerInHome")->get<UiButton>();
    EXPECT_TRUE(groups->interactable);
}

// A create board outside the scene's transitions: the level-1 editor on a bare template.
struct Editor {
    DataDir dir;
    GameSession s{dir.path(), create_open};
    PlayGameInCreate* board = nullptr;
    Editor() {
        s.settle();
        s.game->LevelCreate = 1;
        s.game->PlayAnimationCreateGame(1);
        s.run(1.0);
        board = s.game->PlayGameInCreate->get<PlayGameInCreate>();
    }
    // One finished test in direction d of the card the editor holds now.
    void test(int d, int left) {
        board->begin_test();
        board->KartEulerAngles = d;
        board->ConfirmFourTests(left);
    }
};

TEST(Create, TheSeriesPassesOnlyWithFourDirectionsOneClearingAndNoEditBetween) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> tests;  // (direction, candies left)
        int edit_before = -1;                    // index of the test an edit comes before
        bool passes;
    };
    const Case cases[] = {
        {"one of four clears", {{0, 3}, {1, 3}, {2, 0}, {3, 4}}, -1, true},
        {"two clear", {{0, 0}, {1, 3}, {2, 0}, {3, 4}}, -1, false},
        {"none clears", {{0, 1}, {1, 3}, {2, 2}, {3, 4}}, -1, false},
        {"a repeated direction counts once", {{0, 2}, {0, 2}, {1, 3}, {2, 0}, {3, 1}}, -1, true},
        {"an edit before the fourth starts a new series", {{0, 3}, {1, 3}, {2, 0}, {3, 4}}, 3, false},
        {"a cleared direction stays cleared", {{0, 0}, {0, 5}, {1, 3}, {2, 1}, {3, 4}}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        for (std::size_t i = 0; i < c.tests.size(); ++i) {
            if (static_cast<int>(i) == c.edit_before) {
                // A paint: the card the tests play changes.
                Object* cell = e.board->AllC[0].get();
                set_cell_colour(*cell, "R");
                e.board->edited();
            }
            e.test(c.tests[i].first, c.tests[i].second);
        }
        EXPECT_EQ(e.board->ToTackScreenshot, c.passes);
    }
}

TEST(Create, AResultCountsOnlyForTheCardTheSeriesBeganWith) {
    Editor e;
    e.test(0, 3);
    e.test(1, 3);
    // Changed without the editor hearing of it (a paint landing during a test): the series
    // starts again with this test instead of passing on another card.
    set_cell_colour(*e.board->AllC[8].get(), "G");
    e.test(2, 0);
    e.test(3, 4);
    EXPECT_FALSE(e.board->ToTackScreenshot);
}

TEST(Create, StartCardsThatDoNotFitTheirTemplateAreNamed) {
    const CreateList list;
    const std::string t = list.CreateScenes[1];
    std::string ok = t;
    EXPECT_FALSE(card_misfit(ok, t));
    struct Case {
        const char* name;
        std::string card;
    } cases[] = {
        {"short", t.substr(0, 84)},
        {"cell 72 filled", [&] { auto c = t; c[73] = 'B'; return c; }()},
        {"a letter where the template has none", [&] { auto c = t; c[1 + 6] = 'B'; return c; }()},
        {"an available card place empty", [&] { auto c = t; c[1 + 78] = 'D'; return c; }()},
        {"a gap in a column", [&] { auto c = t; c[1 + 1] = 'D'; return c; }()},
        {"a letter outside the colours", [&] { auto c = t; c[1 + 2] = 'X'; return c; }()},
        {"digit 7", [&] { auto c = t; c[0] = '7'; return c; }()},
    };
    for (const Case& c : cases) EXPECT_TRUE(card_misfit(c.card, t)) << c.name;
}

TEST(Create, ABadStartCardOpensTheBareTemplate) {
    DataDir dir;
    GameSession s(dir.path(), [](GameSession& g) {
        create_open(g);
        g.prefs().set_string("1MyKart1", std::string(85, 'B'));
    });
    s.settle();
    s.game->LevelCreate = 1;
    s.game->PlayAnimationCreateGame(1);
    s.run(1.0);
    auto* board = s.game->PlayGameInCreate->get<PlayGameInCreate>();
    EXPECT_EQ(board->card_string_now(0), CreateList().CreateScenes[1]);
}

TEST(Create, TheGroupBoardProofKeepsOnlyCardsThatClearAtTheirAnswerAlone) {
    std::string card(kDemonstrationCard);
    const CardProof right = prove_card(card);
    EXPECT_TRUE(right.passed);
    card[0] = '0';  // what a hand test could never find, but a damaged series might claim
    const CardProof wrong = prove_card(card);
    EXPECT_FALSE(wrong.passed);
    EXPECT_TRUE(wrong.clears_at(3));
    EXPECT_FALSE(wrong.clears_at(0));
}

// The create screen, reached by its button on home.
void open_create_screen(GameSession& s) {
    ASSERT_TRUE(s.settle());
    s.tap("Canvas/Home/CreateInHome");
    ASSERT_TRUE(s.settle());
    ASSERT_TRUE(s.shown("Canvas/Create"));
}

bool locked(GameSession& s, int n) { return s.shown("Canvas/Create/Levels/L" + std::to_string(n) + "/Face/Lock"); }

TEST(Create, ALockedLevelOpensByACompletedVideoOnlyAndStaysOpenAfterARestart) {
    DataDir dir;
    {
        GameSession s(dir.path(), create_open);
        open_create_screen(s);
        EXPECT_FALSE(locked(s, 3));
        ASSERT_TRUE(locked(s, 4));
        ASSERT_TRUE(locked(s, 5));
        s.run(2.0);  // the rewarded video loads
        // Level 5: the video is closed before its end.
        s.tap("Canvas/Create/Levels/L5");
        s.frames(2);
        ASSERT_TRUE(s.ads()->panel());
        s.ads()->panel()->find_child("Close")->get<UiButton>()->click();
        s.run(0.5);
        EXPECT_FALSE(s.prefs().has("L5"));
        EXPECT_TRUE(locked(s, 5));
        // Level 4: watched to the end.
        s.run(2.0);
        s.tap("Canvas/Create/Levels/L4");
        s.frames(2);
        ASSERT_TRUE(s.ads()->panel());
        s.run(s.ads()->settings.show_seconds + 0.5);
        EXPECT_EQ(s.prefs().get_int("L4", -1), 4);
        EXPECT_FALSE(locked(s, 4));
        EXPECT_EQ(s.game->LevelCreate, 4);
        EXPECT_EQ(s.text("Canvas/Create/CreateLevelText"), "LEVEL 04");
        // Its slots are empty.
        for (int k = 1; k <= 6; ++k) EXPECT_TRUE(s.shown("Canvas/Create/Slots/Slot" + std::to_string(k) + "/Empty")) << k;
    }
    GameSession again(dir.path());
    open_create_screen(again);
    EXPECT_FALSE(locked(again, 4));
    EXPECT_TRUE(locked(again, 5));
}

TEST(Create, SixCardsFillTheSlotsInOrderAndASeventhReplacesTheOpenedSlot) {
    DataDir dir;
    GameSession s(dir.path(), create_open);
    s.settle();
    auto picture = std::make_shared<Image>(180, 300, 3);
    for (int n = 1; n <= 6; ++n) {
        std::string card = CreateList().CreateScenes[3];
        card[1] = "BRGOPY"[n - 1];
        const SlotSave saved = save_card(s.engine, 3, 1, card, picture);
        EXPECT_EQ(saved.slot, n);
        EXPECT_TRUE(saved.new_slot);
        EXPECT_TRUE(saved.picture_written);
        EXPECT_EQ(s.prefs().get_int("3MyKart"), n);
        EXPECT_EQ(s.prefs().get_string("3MyKart" + std::to_string(n)), card);
        EXPECT_TRUE(s.data.exists("Created/3/" + std::to_string(n) + ".jpg"));
    }
    const std::string seventh = CreateList().CreateScenes[3];
    const SlotSave saved = save_card(s.engine, 3, 4, seventh, std::make_shared<Image>(180, 300, 3));
    EXPECT_EQ(saved.slot, 4);
    EXPECT_FALSE(saved.new_slot);
    EXPECT_EQ(s.prefs().get_int("3MyKart"), 6);
    EXPECT_EQ(s.prefs().get_string("3MyKart4"), seventh);
    // On the create screen: every slot holds its card; one whose picture is gone shows the card's
    // outline, never an empty slot; level 0 shows none of them.
    s.data.write_all("Created/3/2.jpg", std::vector<std::uint8_t>{1, 2, 3});
    s.game->AllLevel(3);
    for (int k = 1; k <= 6; ++k) {
        const std::string slot = "Canvas/Create/Slots/Slot" + std::to_string(k);
        auto* image = s.at(slot)->get<UiImage>();
        EXPECT_FALSE(s.at(slot + "/Empty")->active_self()) << k;
        if (k == 2) EXPECT_EQ(image->sprite, "Sprites/Card");
        else EXPECT_TRUE(image->image) << k;
    }
    s.game->AllLevel(0);
    for (int k = 1; k <= 6; ++k) {
        const std::string slot = "Canvas/Create/Slots/Slot" + std::to_string(k);
        EXPECT_FALSE(s.at(slot)->get<UiImage>()->image) << k;
        EXPECT_TRUE(s.at(slot + "/Empty")->active_self()) << k;
    }
}

TEST(Create, AColourPaintedJustBeforeTheTapIsOnTheTestedCardNeverAfterIt) {
    Editor e;
    GameSession& s = e.s;
    // Red is chosen, a board candy is pressed, and the card is tapped at once.
    Object* selector = e.board->CreateButton.get();
    selector->get<CreateButtons>()->press(selector->get<CreateButtons>()->button_center("R").value());
    ASSERT_EQ(selector->tag(), "R");
    Object* cell = e.board->AllC[0].get();
    s.tap_at(s.world_to_canvas(cell->position().xy()));
    auto* kart = e.board->Kart->get<KartInCreate>();
    s.tap_at(s.world_to_canvas(kart->v0));
    EXPECT_FALSE(kart->play) << "a test began while a paint was still to land";
    s.run(0.4);
    EXPECT_EQ(cell->tag(), "R");
    s.tap_at(s.world_to_canvas(kart->v0));
    EXPECT_TRUE(kart->play);
    // The painting tool is off while the test runs: a press on a candy paints nothing.
    Object* other = e.board->AllC[8].get();
    s.tap_at(s.world_to_canvas(other->position().xy()));
    s.run(0.5);
    EXPECT_EQ(other->tag(), "O");
}

TEST(Create, APassedCardThatOpponentsCouldNotClearTheSameWayIsNotKept) {
    Editor e;
    // The bare template of level 1 is all orange: the hand test below claims it clears at 0
    // only, which the group board does not confirm.
    e.test(0, 0);
    e.test(1, 3);
    e.test(2, 3);
    e.test(3, 3);
    ASSERT_TRUE(e.board->ToTackScreenshot);
    e.board->RestCandyBuild();
    // The proof runs on a thread of its own, in wall time; headless frames run far faster.
    ASSERT_TRUE(e.s.run_until([&] { return e.board->save_report.proof_failed || e.board->save_report.saved; }, 3000));
    EXPECT_TRUE(e.board->save_report.proof_failed);
    EXPECT_FALSE(e.board->save_report.saved);
    EXPECT_FALSE(e.s.prefs().has("1MyKart"));
    EXPECT_FALSE(e.s.prefs().has("1MyKart1"));
    EXPECT_FALSE(e.board->ToTackScreenshot);
    EXPECT_TRUE(e.board->okActive) << "back to editing";
    EXPECT_TRUE(e.s.shown("Canvas/CreateGame/CreateNotice"))
        << e.s.shown("Canvas/CreateGame") << e.s.at("Canvas/CreateGame/CreateNotice")->active_self();
}

TEST(Create, TheCardsDirectionIsTheNearestQuarterTurnAlwaysZeroToThree) {
    const std::pair<float, int> cases[] = {{0, 0}, {89.6f, 1}, {90, 1}, {180.4f, 2}, {270, 3}, {359.9f, 0},
                                           {-90, 3}, {-0.3f, 0}, {450, 1}, {-270, 1}};
    for (auto [z, q] : cases) EXPECT_EQ(quarter_turn(z), q) << z;
}

TEST(Create, ShareWritesTheScreenAsScorePngAndHandsItOnEachTime) {
    DataDir dir;
    GameSession s(dir.path(), SessionOptions{.draw = true}, create_open);
    auto share = std::make_unique<RecordingShareService>(dir.path());
    RecordingShareService& recorded = *share;
    platform_services(s.engine).set_share(std::move(share));
    s.settle();
    auto* sharer = s.at("Canvas/WinCreateCard")->get<ToShare>();
    for (int i = 1; i <= 2; ++i) {
        s.game->object().find_child("Canvas")->find_child("WinCreateCard")->set_active(true);
        sharer->start_sequence(sharer->takeScreenShotAndShare());
        s.frames(2);
        EXPECT_TRUE(sharer->written);
        EXPECT_TRUE(sharer->shared);
        ASSERT_EQ(recorded.shared.size(), static_cast<std::size_t>(i));
        const auto png = decode_image(*s.data.read_all("SCORE.png"));
        ASSERT_TRUE(png);
        EXPECT_EQ(png->width, screen(s.engine).width);
    }
}

TEST(Create, TheRecorderNumbersItsShotsAfterTheHighestFileThere) {
    DataDir dir;
    GameSession s(dir.path(), SessionOptions{.draw = true}, create_open);
    s.data.write_all("screenShot/7.jpg", std::vector<std::uint8_t>{1});
    s.data.write_all("screenShot/notes.txt", std::vector<std::uint8_t>{1});
    Object& o = s.engine.scene().create("Recorder");
    o.set_active(false);
    auto& recorder = o.add<tack>();
    s.frames(1);
    o.set_active(true);
    s.frames(3);
    EXPECT_TRUE(s.data.exists("screenShot/8.jpg"));
    EXPECT_EQ(recorder.MyKart, 9);
}

TEST(Create, TheLevelAuthoringToolOpensCampaignLevelsInTheEditorAndStepsThroughThem) {
    DataDir dir;
    GameSession s(dir.path());
    auto& tool = s.game_object->add<Edits>();
    tool.TheLevel = 195;
    s.run(3.0);
    auto board_of = [&] { return s.game->PlayGameInCreate ? s.game->PlayGameInCreate->get<PlayGameInCreate>() : nullptr; };
    ASSERT_TRUE(board_of());
    EXPECT_TRUE(board_of()->inEdit);
    const ListList table;
    auto shown = [&](int level) {
        // The editor reads the 85 characters of a level; some table strings carry more after them.
        const std::string want = table.ListScenes(level / 4, level % 4).substr(0, 85);
        return board_of() && board_of()->card_string_now(want[0] - '0') == want;
    };
    EXPECT_TRUE(shown(195));
    const struct {
        void (Edits::*step)();
        int from, to;
    } cases[] = {{&Edits::Next10, 195, 203}, {&Edits::Next, 203, 203}, {&Edits::Back10, 7, 0}, {&Edits::Back, 0, 0},
                 {&Edits::Next, 41, 42}, {&Edits::Back10, 42, 32}};
    for (const auto& c : cases) {
        tool.TheLevel = c.from;
        (tool.*c.step)();
        EXPECT_EQ(tool.TheLevel, c.to) << c.from;
    }
    s.run(2.0);
    EXPECT_EQ(s.game->CandyHome->child_count(), 1u) << "quick steps load one board, the last";
    EXPECT_TRUE(shown(32));
    EXPECT_EQ(s.text("Canvas/EditsPanel/Level"), "33");
}

}  // namespace
}  // namespace qt::e2e
