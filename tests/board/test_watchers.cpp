// Board watchers: when a campaign round is won or lost, the bookkeeping, and the score.
#include "board/watchers.hpp"
#include "board_fixture.hpp"
#include "platform/settings_store.hpp"

namespace qt::test {
namespace {

using Watchers = BoardScene;

// All waits are counted from the frame that follows the two destroys. `w.one` is due 0.5 s after
// it and the shown result 0.7 s after it, so the result trails the flag by 0.2 s.
TEST_F(Watchers, WinsHalfASecondAfterTheContainerEmpties) {
    Object& a = engine.scene().create("a", container);
    auto& w = container->add<CandyInLevel>();
    Object& b = engine.scene().create("b", container);  // the first change arms the watcher
    ASSERT_TRUE(w.ok);
    engine.run_frames(30, 60);
    engine.scene().destroy(&a);
    engine.scene().destroy(&b);
    engine.frame(1.0 / 60);
    const double emptied = engine.now();
    EXPECT_EQ(game->levelupNum, 2) << "the level advances at once";
    EXPECT_FALSE(engine.prefs().has("levelupNum")) << "but is saved only with the rest of the win";
    run_until([&] { return w.one; });
    // The tolerance is 0.025 s, one and a half frames at 60 fps: stopping one frame off still
    // passes, two frames off (0.033 s) fails.
    EXPECT_NEAR(engine.now() - emptied, 0.5, 1.5 / 60);
    run_until([&] { return game->outcome.rounds > 0; });
    EXPECT_TRUE(game->outcome.cleared);
    EXPECT_NEAR(engine.now() - emptied, 0.7, 1.5 / 60);
    EXPECT_EQ(engine.prefs().get_int("levelupNum"), 2);
    EXPECT_EQ(engine.prefs().get_int("SceneNum"), 1);
    // Only the presence of these three keys is checked here, not their values, to show that they
    // are saved along with the level.
    EXPECT_TRUE(engine.prefs().has_int("coins") && engine.prefs().has_int("Star") && engine.prefs().has_int("Score"));
}

// Three changes 2.9 s apart add up to about 8.7 s, so a watcher that timed from the first change
// would have given up long before the loop ends. Only a restart at each change keeps `w.one`
// false.
TEST_F(Watchers, LosesAfterThreeQuietSecondsAndEachChangePushesItBack) {
    auto& w = container->add<CandyInLevel>();
    engine.scene().create("a", container);
    for (int i = 0; i < 3; ++i) {
        engine.run_frames(int(2.9 * 60), 60);  // 2.9 s quiet, then another change
        engine.scene().create("x", container);
    }
    EXPECT_FALSE(w.one);
    // Taken right after the loop's last create, so the 3 s below are measured from the final
    // change.
    const double last = engine.now();
    run_until([&] { return w.one; });
    EXPECT_NEAR(engine.now() - last, 3.0, 1.5 / 60);
    run_until([&] { return game->outcome.rounds > 0; });
    EXPECT_FALSE(game->outcome.cleared);
    EXPECT_FALSE(engine.prefs().has("levelupNum"));
}

// Changes the container at set moments, as crushes and landings do from the physics steps.
struct Changer : ComponentOf<Changer> {
    static constexpr std::string_view kTypeName = "Changer";
    // The gaps are relative: each wait starts when the one before it ends, so {0.5, 3.02} changes
    // the container at 0.5 s and 3.52 s. The vector is taken by value because the coroutine
    // outlives the call that passes a temporary list; a reference would dangle after the first
    // wait. The container must outlive the sequence.
    Sequence at(Object* container, std::vector<double> gaps) {
        for (double gap : gaps) {
            co_await wait(gap);
            scene().create("x", container);
        }
    }
};

TEST_F(Watchers, QuietTimeEndsAfterTheSameStepAtEveryFrameRate) {
    // The round falls quiet 3 s after the change at 0.5 s; a change one step later (a crush that
    // came just too late) must not hold it off, also when one frame runs both steps.
    for (double fps : {10.0, 24.0, 60.0, 240.0}) {
        // A new world for each rate starts the clock and the watcher afresh, so no change carries
        // over from the previous rate.
        BoardWorld scene;
        auto& w = scene.container->add<CandyInLevel>();
        Object& driver = scene.engine.scene().create("driver");
        auto& changer = driver.add<Changer>();
        changer.start_sequence(changer.at(scene.container, {0.5, 3.02}));
        // Four seconds lie past the deadline at 3.5 s but well before 6.52 s, when a quiet period
        // restarted by the late change would end. A true `w.one` therefore means the change at
        // 3.52 s did not count. At 10 fps the frame from 3.5 s to 3.6 s covers both moments.
        scene.engine.run_frames(static_cast<int>(4 * fps), fps);
        EXPECT_TRUE(w.one) << fps << " fps";
    }
}

TEST_F(Watchers, RowWrapsAfterColumnThreeAndLevelFiveUnlocksCreate) {
    struct Case {
        int scene, level;
        int want_row, want_scene;
        bool opens;
    };
    // Scene 3 is the last column, so a win moves to scene 0 and raises the row from 0 to 1. Scene
    // 1 just moves on to 2. The level 5 case begins in row 1 and stays there, so its row of 1 is
    // not a wrap.
    const Case cases[] = {{3, 1, 1, 0, false}, {1, 1, 0, 2, false}, {0, 5, 1, 1, true}};
    for (const Case& c : cases) {
        BoardScene::TearDown();
        Engine e(EngineConfig{.seed = 1});
        Object& ga = e.scene().create("GameAll");
        auto& g = ga.add<GameAll>();
        g.levelupNum = c.level;
        e.prefs().set_int("LevelNum", c.level == 5 ? 1 : 0);
        e.prefs().set_int("SceneNum", c.scene);
        Object& box = e.scene().create("Candy");
        Object& only = e.scene().create("a", &box);
        auto& w = box.add<CandyInLevel>();
        // The box already held its one child when the watcher was added, so this destroy is both
        // the first change and the emptying.
        e.scene().destroy(&only);
        e.run_frames(60, 60);  // the result is shown, and the win saved, 0.7 s after the board empties
        EXPECT_EQ(e.prefs().get_int("LevelNum"), c.want_row);
        EXPECT_EQ(e.prefs().get_int("SceneNum"), c.want_scene);
        EXPECT_EQ(w.OpenCreate, c.opens);
        EXPECT_EQ(e.prefs().has("OpenButton"), c.opens);
    }
}

TEST_F(Watchers, ScoreCountsWholeSecondsToTheDropAndAttempts) {
    struct Case {
        int attempts;
        double drop_after;
        int score;
    };
    // The cases fit 100 - 2 * whole seconds * attempts, held at 0 or above. 7.9 s on the first
    // attempt counts as 7, giving 86; 10.5 s on the second gives 100 - 2 * 10 * 2 = 60; 30 s on
    // the second would be -20 and scores 0.
    const Case cases[] = {{1, 0.9, 100}, {1, 7.9, 86}, {2, 30, 0}, {3, 20, 0}, {2, 10.5, 60}};
    for (const Case& c : cases) {
        Engine e(EngineConfig{.seed = 1});
        Object& ga = e.scene().create("GameAll");
        auto& g = ga.add<GameAll>();
        g.StartTimeInLevel = 0;
        e.prefs().set_int("FirstOpenLevel", c.attempts);
        Object& box = e.scene().create("Candy");
        Object& only = e.scene().create("a", &box);
        auto& w = box.add<CandyInLevel>();
        // The small margin keeps rounding in the summed frame times from costing one more frame,
        // which matters because 0.9 s and 7.9 s fall on whole frames at 60 fps.
        e.run_until([&] { return e.now() >= c.drop_after - 1e-9; }, 100, 60);
        e.scene().create("b", &box);  // the drop: the first change
        EXPECT_NEAR(w.timeEnd, c.drop_after, 0.011);
        e.scene().destroy(&only);
        // Index 1 is "b" as long as the child destroyed just above still holds index 0, so both
        // destroys have to stay together without a frame between them.
        e.scene().destroy(box.child(1));
        e.run_until([&] { return g.outcome.rounds > 0; }, 60, 5);
        EXPECT_EQ(g.Score, c.score) << c.attempts << " attempts, drop at " << c.drop_after;
    }
}

TEST_F(Watchers, GroupWatcherReportsWhatIsLeftAfterSixSeconds) {
    auto& w = container->add<CandyInGrops>();
    std::vector<Object*> kids;
    for (int i = 0; i < 12; ++i) kids.push_back(&engine.scene().create("c", container));
    for (int i = 0; i < 9; ++i) engine.scene().destroy(kids[i]);
    // The clock is read after this frame, so the six seconds run from the frame that follows the
    // removals.
    engine.frame(1.0 / 60);
    const double last = engine.now();
    run_until([&] { return game->outcome.group_rounds > 0; });
    EXPECT_NEAR(engine.now() - last, 6.0, 1.5 / 60);
    EXPECT_FLOAT_EQ(game->outcome.stay, 3);
    // Nine of the twelve are gone by now, yet the total stays 12: it keeps the full count, while
    // `stay` holds the 3 that remain.
    EXPECT_FLOAT_EQ(game->outcome.all, 12);
    EXPECT_FLOAT_EQ(w.ChildAll, 12);
}

TEST_F(Watchers, ExitTriggerFreesCandiesButNotTaggedOnes) {
    Object& area = engine.scene().create("Exit");
    area.set_position({0, 5});
    area.add<BoxCollider>(Vec2{0.8f, 0.8f}, true);
    auto& trigger = area.add<TriggerInLevel>();
    trigger.Candy = ObjRef(container);
    Object& card = engine.scene().create("Card");
    Object& c = candy('R', {0, 5});
    // Starting under the card makes the later parent check meaningful: the candy can only be in
    // the container if the trigger moved it there.
    c.set_parent(&card);
    c.get<Body>()->set_type(BodyType::dynamic);
    Object& x = engine.scene().create("marker");
    x.set_tag("X");
    x.set_position({0, 5});
    x.add<Body>(BodyType::dynamic);
    x.add<BoxCollider>(Vec2{0.5f, 0.5f});
    run_until([&] { return c.name() == "free"; }, 2);
    EXPECT_EQ(c.parent(), container);
    EXPECT_TRUE(c.get<ALLCInLevel>()->TExt);
    EXPECT_FLOAT_EQ(c.get<CircleCollider>()->radius(), 0.4f);
    // With both the area and the candy placed at y = 5, the expected scale is 2 - 5/30, about
    // 1.833.
    EXPECT_NEAR(c.get<Body>()->gravity_scale(), 2 - 5.0 / 30, 1e-5);
    EXPECT_LT(c.position().y, 4.2f) << "freed after about a unit of fall";
    // The marker starts at the same spot as the candy, so falling below y = 2 proves it has left
    // the area before its name is checked.
    run_until([&] { return x.position().y < 2; }, 2);
    EXPECT_EQ(x.name(), "marker");
}

}  // namespace
}  // namespace qt::test
