// Turning and dropping the card by touch: the pivot, the ring and the drag thresholds.
#include "board/board.hpp"
#include "board/card.hpp"
#include "board/watchers.hpp"
#include "board/level_table.hpp"
#include "board_fixture.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/input.hpp"
#include "platform/settings_store.hpp"

namespace qt::test {
namespace {

// A campaign board of level 1 under a play camera, driven by touches.
struct CardWorld : BoardWorld {
    // BoardWorld's constructor has run by now, so the components are registered and GameAll exists
    // before the board template is instantiated.
    CardWorld() {
        Object& cam = engine.scene().create("Main Camera");
        camera = &cam.add<Camera>(10.0f);
        Object& home = engine.scene().create("CandyHome");
        board = engine.templates().instantiate("Prefab/PlayGameInLevel", home.position(), 0, &home);
        builder = board->get<PlayGameInLevel>();
        builder->Build(ListList::first_row()[0]);
        engine.frame(dt);
        kart = builder->Kart->get<KartInLevel>();
    }
    // A touch at a world point; the mouse is touch 0.
    void down(Vec2 world) { input(engine).down(0, camera->world_to_screen(world)); }
    // Points are given in world units and converted through the camera, so the tests can state
    // distances in the units of the board.
    void move(Vec2 world) { input(engine).move(0, camera->world_to_screen(world)); }
    void up(Vec2 world) { input(engine).up(0, camera->world_to_screen(world)); }
    void step(int frames = 1) { engine.run_frames(frames, 60); }

    static constexpr double dt = 1.0 / 60;
    Camera* camera = nullptr;
    Object* board = nullptr;
    PlayGameInLevel* builder = nullptr;
    KartInLevel* kart = nullptr;
};

class Card : public ::testing::Test, public CardWorld {};

TEST_F(Card, PivotRingAndOutside) {
    struct Case {
        float distance;
        bool drops, arms;
    };
    // The pivot is at (0, 5), so a distance of 0.99 puts the touch at y = 4.01. Below 1 the touch
    // drops the card, from 1 up to but not including 5 it arms a turn, and from 5 on it does
    // neither.
    const Case cases[] = {{0.99f, true, false}, {1.0f, false, true}, {4.99f, false, true}, {5.0f, false, false}};
    for (const Case& c : cases) {
        // A drop or an armed touch would carry over into the next case, so each case gets its own
        // world.
        CardWorld fresh;
        fresh.down({0, 5 - c.distance});
        fresh.step();
        EXPECT_EQ(fresh.kart->Drop, c.drops) << c.distance;
        EXPECT_EQ(fresh.kart->ok[0], c.arms) << c.distance;
    }
}

TEST_F(Card, DragMustExceedTwoUnits) {
    // The touch starts at x = 0, so the new x is the drag itself: exactly 2 is still too little,
    // 2.01 turns.
    for (float drag : {2.0f, 2.01f}) {
        CardWorld fresh;
        fresh.down({0, 4});  // below the pivot, on the ring
        fresh.step();
        fresh.move({drag, 4});  // moved right: counter-clockwise
        fresh.step();
        EXPECT_EQ(fresh.kart->Movied, drag > 2) << drag;
    }
}

TEST_F(Card, BothDirectionsAtOnceTurnCounterClockwise) {
    down({1.5f, 3.5f});  // below and right of the pivot
    step();
    // Below the pivot a move left asks for clockwise; right of it a move up asks for
    // counter-clockwise. Both drags are 2.5, past the threshold of 2, and counter-clockwise wins,
    // so the target is 90 and not 270.
    move({-1.0f, 6.0f});  // up and left by 2.5 each
    step();
    ASSERT_TRUE(kart->Movied);
    EXPECT_FLOAT_EQ(kart->CardEulerAngles.z, 90);
    EXPECT_GT(kart->Direction, 0);
}

TEST_F(Card, TurnsSnapAndVisitTheQuarterAngles) {
    // Four quarter turns from 0: 0 - 90 wraps to 270, and the fourth comes back to 0.
    const float cw[] = {270, 180, 90, 0};
    for (float want : cw) {
        down({0, 6});  // above the pivot, moved right: clockwise
        step();
        move({2.5f, 6});
        step();
        up({2.5f, 6});
        step();
        while (kart->Movied) step();
        EXPECT_FLOAT_EQ(builder->Kart->find_child("Card")->local_rotation().z, want);
        // The candies on the card stand upright.
        for (Body* b : kart->CandyCard) EXPECT_NEAR(wrap_degrees(b->object().rotation_z() + 0.001f), 0, 0.01);
    }
}

TEST_F(Card, NoInputWhileATurnRunsAndOneTouchTurnsOnce) {
    kart->begin_turn(true);
    step();
    down({0, 4});  // begins during the turn: not armed
    step();
    while (kart->Movied) step();
    // The drag of 3 is long enough, but the touch began while the card was turning and was not
    // armed.
    move({3, 4});
    step();
    EXPECT_FALSE(kart->Movied);
    up({3, 4});
    step();
    // A fresh touch turns once, however far it goes.
    down({0, 4});
    step();
    move({2.5f, 4});
    step();
    EXPECT_TRUE(kart->Movied);
    while (kart->Movied) step();
    // The same touch goes 5.5 units back and then 6.9 forward; having turned the card once, it
    // must not turn it again.
    move({-3, 4});
    step();
    move({3.9f, 4});
    step();
    EXPECT_FALSE(kart->Movied);
    EXPECT_FLOAT_EQ(kart->CardEulerAngles.z, 180) << "two turns: the scripted one and the touch's one";
}

TEST_F(Card, DropHandsTheCandiesToPhysicsAndTakesNoMoreInput) {
    Object* box = builder->Candy.get();
    const auto before = box->child_count();
    down({0, 5});
    step();
    EXPECT_TRUE(kart->Drop);
    // The two candies of level one's card join those already in the box.
    EXPECT_EQ(box->child_count(), before + 2);
    EXPECT_NE(box->get<CandyInLevel>(), nullptr);
    for (Body* b : kart->CandyCard) {
        EXPECT_EQ(b->type(), BodyType::dynamic);
        EXPECT_FLOAT_EQ(b->gravity_scale(), 1.5f);
        EXPECT_TRUE(b->object().get<BoxCollider>()->enabled);
    }
    up({0, 5});
    step();
    down({0, 4});
    step();
    move({3, 4});
    step();
    EXPECT_FALSE(kart->Movied);
}

TEST_F(Card, LevelOneBuildsWithTheHint) {
    Engine e(EngineConfig{.seed = 1});
    Object& ga = e.scene().create("GameAll");
    ga.add<GameAll>();
    Object& home = e.scene().create("CandyHome");
    Object* b = e.templates().instantiate("Prefab/PlayGameInLevel", home.position(), 0, &home);
    b->get<PlayGameInLevel>()->PlayLevelStart();
    e.frame(dt);
    auto* p = b->get<PlayGameInLevel>();
    // 26 in the box and 2 on the card make up the level's 28 candies; cells the string leaves
    // empty are gone.
    EXPECT_EQ(p->Candy->child_count(), 26u);
    EXPECT_EQ(p->thisisAnswer, 1);
    Object* card = p->Kart->find_child("Card");
    // The board has cells 0 to 72, so the card's eleven places are numbered from 73.
    for (int place = 73; place < 84; ++place) {
        Object* o = card->find_child("Place" + std::to_string(place));
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->active_self(), place == 73 || place == 78) << place;
    }
    auto* k = p->Kart->get<KartInLevel>();
    EXPECT_TRUE(k->handAnimationPlay);
    EXPECT_EQ(k->iA, 1);
    EXPECT_EQ(e.prefs().get_int("FirstOpenLevel"), 1);
    EXPECT_EQ(p->Candy->child(0)->tag(), "O");
    EXPECT_EQ(p->Candy->child(0)->child(0)->name(), "Face");
}

TEST_F(Card, TrailingDigitsChangeNothing) {
    // 85 characters are the answer digit, 73 board cells and 11 card cells; anything after them is
    // a suffix.
    const std::string plain = ListList::last_string().substr(0, 85);
    auto build = [](const std::string& s) {
        // The same seed for both builds leaves the string as the only difference between the
        // hashes.
        Engine e(EngineConfig{.seed = 9});
        Object& home = e.scene().create("CandyHome");
        Object* b = e.templates().instantiate("Prefab/PlayGameInLevel", home.position(), 0, &home);
        b->get<PlayGameInLevel>()->Build(s);
        e.run_frames(30, 60);
        return e.scene().state_hash();
    };
    EXPECT_EQ(build(plain), build(plain + "05"));
}

TEST_F(Card, MalformedStringsBuildNothing) {
    // Too short, an answer digit outside 0 to 3, and eleven empty card cells.
    for (std::string bad : {std::string("1BB"), "4" + ListList::first_row()[0].substr(1),
                            ListList::first_row()[0].substr(0, 74) + "DDDDDDDDDDD"}) {
        Engine e(EngineConfig{.seed = 1});
        Object& home = e.scene().create("CandyHome");
        Object* b = e.templates().instantiate("Prefab/PlayGameInLevel", home.position(), 0, &home);
        b->get<PlayGameInLevel>()->Build(bad);
        e.frame(dt);
        EXPECT_FALSE(b->get<PlayGameInLevel>()->Kart->active_self());
        // 73 is the count the template starts with; a level that builds leaves fewer, such as 26
        // for level one.
        EXPECT_EQ(b->get<PlayGameInLevel>()->Candy->child_count(), 73u) << "cells untouched";
    }
}

}  // namespace
}  // namespace qt::test
