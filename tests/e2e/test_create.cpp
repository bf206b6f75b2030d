// Create mode through the real scene: the guided first card built by pointer input where the hint
// hand points, the series rules of the four-direction test, start cards that do not fit, and the
// proof on the group board.
#include <gtest/gtest.h>

#include "controller/autoplay.hpp"
#include "create/card_proof.hpp"
#include "create/card_slots.hpp"
#include "create/create_list.hpp"
#include "create/editor_parts.hpp"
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

}  // namespace
}  // namespace qt::e2e
