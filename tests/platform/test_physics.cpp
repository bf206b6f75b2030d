// Physics reports: solid contacts, trigger overlaps between any bodies, changes during dispatch,
// the point probe, and determinism.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"
#include "platform/sequence.hpp"

namespace qt {
namespace {

struct Recorder : ComponentOf<Recorder> {
    static constexpr std::string_view kTypeName = "Recorder";
    int contacts = 0, enters = 0, stays = 0, exits = 0;
    std::vector<std::string> log;
    std::function<void(Recorder&, const Hit&)> on_contact;
    void note(const char* what, const Hit& h) {
        log.push_back(std::string(what) + ":" + (h.object ? h.object->name() : "?") + ":" +
                      (h.collider ? std::string(h.collider->type_name()) : "gone"));
    }
    void on_contact_begin(const Hit& h) override {
        ++contacts;
        note("contact", h);
        if (on_contact) on_contact(*this, h);
    }
    void on_trigger_enter(const Hit& h) override {
        ++enters;
        note("enter", h);
    }
    void on_trigger_stay(const Hit&) override { ++stays; }
    void on_trigger_exit(const Hit& h) override {
        ++exits;
        note("exit", h);
    }
};

Object& candy(Engine& e, std::string name, Vec2 at, BodyType type, float circle = 0.4f) {
    Object& o = e.scene().create(std::move(name));
    o.set_position(at);
    o.add<Body>(type);
    o.add<BoxCollider>(Vec2{0.9f, 1});
    o.add<CircleCollider>(circle, true);
    o.add<Recorder>();
    return o;
}

TEST(Physics, KinematicTriggersBeginContinueAndEnd) {
    Engine engine;
    Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.55f);
    Object& b = candy(engine, "b", {3, 0}, BodyType::kinematic, 0.55f);
    auto& ra = *a.get<Recorder>();
    auto& rb = *b.get<Recorder>();
    engine.run_frames(5, 50);
    EXPECT_EQ(ra.enters, 0);

    b.set_position({1, 0});  // circles of 0.55 one unit apart overlap each other and the boxes
    engine.frame(0.02);
    // circle-circle, a's circle with b's box, b's circle with a's box: three pairs.
    EXPECT_EQ(ra.enters, 3);
    EXPECT_EQ(rb.enters, 3);
    const auto steps = engine.physics().steps();
    engine.run_frames(4, 50);
    ASSERT_EQ(engine.physics().steps(), steps + 4);
    EXPECT_EQ(ra.stays, 12);
    EXPECT_EQ(rb.stays, 12);

    b.set_position({3, 0});
    engine.frame(0.02);
    EXPECT_EQ(ra.exits, 3);
    EXPECT_EQ(rb.exits, 3);
    engine.run_frames(3, 50);
    EXPECT_EQ(ra.stays, 12);
}

// Hears begins and ends only: "still touching" reports skip it, not the components beside it.
struct EnterCounter : ComponentOf<EnterCounter> {
    static constexpr std::string_view kTypeName = "EnterCounter";
    int enters = 0;
    void on_trigger_enter(const Hit&) override { ++enters; }
};
// Overrides nothing itself; hears stays through the type it extends.
struct QuietRecorder : Recorder {};

TEST(Physics, StillTouchingGoesOnlyToComponentsThatHandleIt) {
    Engine engine;
    Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.55f);
    candy(engine, "b", {1, 0}, BodyType::kinematic, 0.55f);
    auto& counter = a.add<EnterCounter>();
    auto& quiet = a.add<QuietRecorder>();
    engine.run_frames(5, 50);
    auto* first = a.get<Recorder>();
    EXPECT_EQ(counter.enters, 3);
    EXPECT_GT(first->stays, 0);
    EXPECT_EQ(quiet.stays, first->stays);
    const auto& stays = a.stay_listeners();
    EXPECT_EQ(std::count(stays.begin(), stays.end(), &counter), 0);
    EXPECT_EQ(std::count(stays.begin(), stays.end(), a.get<Body>()), 0);
    EXPECT_EQ(stays.size(), 2u);

    a.remove(first);
    EXPECT_EQ(a.stay_listeners().size(), 1u);
}

TEST(Physics, GrowingACircleBeginsAnOverlapAndShrinkingEndsIt) {
    Engine engine;
    Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.4f);
    Object& b = candy(engine, "b", {1, 0}, BodyType::kinematic, 0.4f);
    engine.run_frames(3, 50);
    // 0.4 reaches 0.4 + 0.45 = 0.85 < 1: nothing.
    EXPECT_EQ(a.get<Recorder>()->enters, 0);
    a.get<CircleCollider>()->set_radius(0.55f);  // now reaches b's box (edge at 0.55)
    engine.frame(0.02);
    EXPECT_EQ(a.get<Recorder>()->enters, 1);
    EXPECT_EQ(b.get<Recorder>()->log, std::vector<std::string>{"enter:a:CircleCollider"});
    a.get<CircleCollider>()->set_radius(0.56f);  // a rebuild is no new overlap
    engine.frame(0.02);
    EXPECT_EQ(a.get<Recorder>()->enters, 1);
    EXPECT_EQ(a.get<Recorder>()->exits, 0);
    a.get<CircleCollider>()->set_radius(0.4f);
    engine.frame(0.02);
    EXPECT_EQ(a.get<Recorder>()->exits, 1);
}

// A collider's offset is followed like its size, and a body's own velocity moves it in the step
// (its object stays): both must be looked at again, though the object did not move.
TEST(Physics, AnOffsetOrAKinematicVelocityBringsACircleToItsNeighbour) {
    for (bool by_velocity : {false, true}) {
        Engine engine;
        Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.4f);
        Object& b = candy(engine, "b", {1.2f, 0}, BodyType::kinematic, 0.4f);
        engine.run_frames(3, 50);
        ASSERT_EQ(b.get<Recorder>()->enters, 0);
        // Either way a's shapes end 0.5 to the right: its circle reaches b's circle and box,
        // and with the velocity a's box reaches b's circle too.
        if (by_velocity) a.get<Body>()->set_velocity({25, 0});
        else a.get<CircleCollider>()->set_offset({0.5f, 0});
        engine.frame(0.02);
        EXPECT_EQ(b.get<Recorder>()->enters, by_velocity ? 3 : 2) << (by_velocity ? "velocity" : "offset");
        EXPECT_EQ(a.position().x, 0) << "a kinematic object is not moved by its body";
    }
}

TEST(Physics, TurningAStandingSolidBoxIntoATriggerAndBackBeginsAndEndsItsOverlap) {
    Engine engine;
    Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.1f);
    Object& b = candy(engine, "b", {0.8f, 0}, BodyType::kinematic, 0.1f);  // the boxes overlap
    engine.run_frames(3, 50);
    ASSERT_EQ(b.get<Recorder>()->enters, 0);
    a.get<BoxCollider>()->set_trigger(true);
    engine.frame(0.02);
    EXPECT_EQ(b.get<Recorder>()->log, std::vector<std::string>{"enter:a:BoxCollider"});
    a.get<BoxCollider>()->set_trigger(false);
    engine.frame(0.02);
    EXPECT_EQ(b.get<Recorder>()->exits, 1);
}

// A sync looks only at colliders that something changed, so every way a standing collider goes
// must reach the world, on a body or on none; and one switched back must stand again.
TEST(Physics, ACollidersGoingAndComingBackReachTheWorld) {
    enum class Way { removed, switched_off, object_off };
    for (Way way : {Way::removed, Way::switched_off, Way::object_off}) {
        for (bool on_body : {false, true}) {
            SCOPED_TRACE(testing::Message() << "way " << int(way) << (on_body ? ", on a body" : ", on no body"));
            Engine engine;
            engine.physics().set_checking(true);
            Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.55f);
            Object& b = engine.scene().create("b");
            b.set_position({1, 0});
            if (on_body) b.add<Body>(BodyType::kinematic);
            auto& box = b.add<BoxCollider>(Vec2{0.9f, 1});
            engine.run_frames(5, 50);  // long enough to stand unlooked at
            auto& seen = *a.get<Recorder>();
            ASSERT_EQ(seen.enters, 1);
            if (way == Way::removed) b.remove(&box);
            if (way == Way::switched_off) box.set_enabled(false);
            if (way == Way::object_off) b.set_active(false);
            engine.run_frames(5, 50);
            EXPECT_EQ(seen.exits, 1);
            EXPECT_EQ(seen.log.back(), way == Way::removed ? "exit:b:gone" : "exit:b:BoxCollider");
            if (way == Way::switched_off) box.set_enabled(true);
            if (way == Way::object_off) b.set_active(true);
            engine.run_frames(5, 50);
            EXPECT_EQ(seen.enters, way == Way::removed ? 1 : 2);
            EXPECT_EQ(engine.physics().missed_changes(), 0u);
        }
    }
}

// Moves of a candy's object (a step's, for a falling one; its parent's, for one resting on the
// card) carry its colliders along without a look; a change of its scale (its own or a parent's),
// or a collider added, must still reach the world.
TEST(Physics, ACandysCollidersFollowItsScaleAndNewColliders) {
    enum class Change { own_scale, parent_scale, new_circle };
    for (BodyType type : {BodyType::dynamic, BodyType::kinematic}) {
        for (Change change : {Change::own_scale, Change::parent_scale, Change::new_circle}) {
            SCOPED_TRACE(testing::Message() << "body " << int(type) << ", change " << int(change));
            Engine engine;
            engine.physics().set_checking(true);
            Object& wall = engine.scene().create("wall");
            wall.set_position({1.5f, 0});
            wall.add<BoxCollider>(Vec2{1, 200}, true);  // from x = 1 outwards, a long way down
            auto& seen = wall.add<Recorder>();
            Object& holder = engine.scene().create("holder");
            Object& d = candy(engine, "d", {0, 0}, type, 0.4f);
            d.set_parent(&holder);
            for (int i = 0; i < 10; ++i) {  // falling, or carried down by its parent, out of reach
                if (type == BodyType::kinematic) holder.set_position({0, -0.1f * float(i)});
                engine.frame(1.0 / 60);
            }
            ASSERT_EQ(seen.enters, 0);
            if (change == Change::own_scale) d.set_local_scale({2.6f, 2.6f, 1});
            if (change == Change::parent_scale) holder.set_local_scale({2.6f, 2.6f, 1});
            if (change == Change::new_circle) {
                d.remove(d.get<CircleCollider>());
                d.add<CircleCollider>(1.1f, true);
            }
            engine.run_frames(10, 60);
            // Scaled, the box (half 0.45) and the circle (0.4) both reach past x = 1.
            EXPECT_EQ(seen.enters, change == Change::new_circle ? 1 : 2);
            EXPECT_EQ(seen.exits, 0);
            EXPECT_EQ(engine.physics().missed_changes(), 0u);
        }
    }
}

// A step writes back how a dynamic body turned, under a turned parent too; one kept upright
// keeps its turn.
TEST(Physics, AStepTurnsATumblingBodysObjectAndLeavesAnUprightOneAsItWas) {
    for (bool upright : {false, true}) {
        for (float parent_turn : {0.0f, 25.0f}) {
            SCOPED_TRACE(testing::Message() << (upright ? "upright" : "free") << ", parent turned " << parent_turn);
            Engine engine;
            Object& slope = engine.scene().create("slope");
            slope.set_rotation_z(30);
            slope.add<BoxCollider>(Vec2{20, 1});
            Object& holder = engine.scene().create("holder");
            holder.set_rotation_z(parent_turn);
            Object& box = engine.scene().create("box", &holder);
            box.set_position({0, 3});
            box.set_rotation_z(10);
            box.add<Body>(BodyType::dynamic).set_fixed_rotation(upright);
            box.add<BoxCollider>(Vec2{1, 1});
            engine.run_frames(90, 60);  // lands on the slope and tumbles down it
            const b2Body* body = engine.physics().box2d().GetBodyList();
            while (body && body->GetType() != b2_dynamicBody) body = body->GetNext();
            ASSERT_NE(body, nullptr);
            ASSERT_LT(body->GetPosition().y, 2.0f);  // it did fall
            const float turned = wrap_degrees(body->GetAngle() * kRadToDeg);
            auto apart = [](float a, float b) { return std::abs(wrap_degrees(a - b + 180) - 180); };
            EXPECT_LT(apart(box.rotation_z(), turned), 1e-3f);
            if (upright) EXPECT_LT(apart(box.rotation_z(), 10), 1e-3f);
            else EXPECT_GT(apart(box.rotation_z(), 10), 1.0f);
        }
    }
}

// The checking mode finds what the world would otherwise miss: a standing collider on a body
// switched off by a plain write, past its setter.
TEST(Physics, CheckingFindsAColliderChangedPastItsSetter) {
    Engine engine;
    engine.physics().set_checking(true);
    Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.55f);
    engine.run_frames(5, 50);
    a.get<CircleCollider>()->set_radius(0.6f);
    engine.run_frames(2, 50);
    EXPECT_EQ(engine.physics().missed_changes(), 0u);
    a.get<BoxCollider>()->enabled = false;
    engine.run_frames(2, 50);
    EXPECT_GE(engine.physics().missed_changes(), 1u);
}

TEST(Physics, CollidersLeavingTogetherKeepTheRestInPlay) {
    // Half a row of standing boxes goes in one frame (a board's empty cells do); the rest must
    // stay solid, and an object that gains a Body afterwards must carry its colliders with it.
    Engine engine;
    Object& floor = engine.scene().create("floor");
    floor.set_position({0, -1});
    floor.add<BoxCollider>(Vec2{40, 1});
    std::vector<Object*> row;
    for (int i = 0; i < 8; ++i) {
        Object& s = engine.scene().create("s" + std::to_string(i));
        s.set_position({i * 2.0f, 5});
        s.add<BoxCollider>(Vec2{0.9f, 1});
        row.push_back(&s);
    }
    engine.frame(0.02);
    for (int i = 0; i < 8; i += 2) row[i]->remove(row[i]->get<BoxCollider>());
    engine.frame(0.02);
    Object& late = *row[7];
    late.add<CircleCollider>(0.3f);
    late.add<Body>(BodyType::dynamic);
    Object& on_kept = candy(engine, "on_kept", {10, 7}, BodyType::dynamic);      // above s5
    Object& on_removed = candy(engine, "on_removed", {8, 7}, BodyType::dynamic);  // above s4
    engine.run_frames(150, 50);
    EXPECT_NEAR(late.position().y, 0, 0.05) << "its box went down with its new body";
    EXPECT_NEAR(on_kept.position().y, 6, 0.05) << "s5 still stands";
    EXPECT_NEAR(on_removed.position().y, 0, 0.05) << "s4 is gone";
    EXPECT_NEAR(row[6]->position().y, 5, 1e-6);
}

TEST(Physics, SolidContactIsReportedToBothWithTheOthersCollider) {
    Engine engine;
    Object& floor = engine.scene().create("floor");
    floor.set_position({0, -1});
    floor.add<BoxCollider>(Vec2{9, 1});
    auto& rf = floor.add<Recorder>();
    Object& c = candy(engine, "c", {0, 2}, BodyType::dynamic);
    engine.run_frames(60, 50);
    EXPECT_EQ(rf.contacts, 1);
    EXPECT_EQ(c.get<Recorder>()->contacts, 1);
    EXPECT_EQ(c.get<Recorder>()->log.front(), "contact:floor:BoxCollider");
    EXPECT_EQ(rf.log.front(), "contact:c:BoxCollider");
    EXPECT_NEAR(c.position().y, 0, 0.05);
}

TEST(Physics, HandlerMayChangeBodiesDuringDispatch) {
    // Landing-like handler: on the first contact make the other body dynamic and resize its box,
    // and stop this one. Box2D would abort if that ran inside its step.
    Engine engine;
    Object& floor = engine.scene().create("floor");
    floor.set_position({0, -1});
    floor.add<BoxCollider>(Vec2{9, 1});
    Object& rest = candy(engine, "rest", {0, 0}, BodyType::kinematic);
    Object& fall = candy(engine, "fall", {0, 3}, BodyType::dynamic);
    auto& r = *fall.get<Recorder>();
    r.on_contact = [&](Recorder& self, const Hit& h) {
        if (self.contacts != 1) return;
        self.object().get<Body>()->set_type(BodyType::kinematic);
        h.object->get<Body>()->set_type(BodyType::dynamic);
        h.object->get<Body>()->set_gravity_scale(2);
        h.object->get<BoxCollider>()->set_size({0.6f, 1});
        h.object->set_local_position({3, 0});  // and move it out from under
    };
    engine.run_frames(100, 50);
    EXPECT_GE(r.contacts, 1);
    EXPECT_EQ(rest.get<Body>()->type(), BodyType::dynamic);
    EXPECT_NEAR(rest.position().x, 3, 1e-3);
    EXPECT_NEAR(rest.position().y, 0, 0.05);  // fell onto the floor beside
    EXPECT_GT(fall.position().y, 0.5f);       // stopped where it touched
}

// On its first still-touching report after being armed, moves `away` off and steps the world
// from inside the dispatch.
struct NestedStepper : ComponentOf<NestedStepper> {
    static constexpr std::string_view kTypeName = "NestedStepper";
    Object* away = nullptr;
    bool armed = false;
    void on_trigger_stay(const Hit&) override {
        if (!armed) return;
        armed = false;
        away->set_position({3, 0});
        engine().physics().step();
    }
};

TEST(Physics, AHandlerSteppingTheWorldLeavesTheOuterStillTouchingReportsWhole) {
    Engine engine;
    Object& a = candy(engine, "a", {0, 0}, BodyType::kinematic, 0.55f);
    Object& b = candy(engine, "b", {1, 0}, BodyType::kinematic, 0.55f);
    auto& stepper = a.add<NestedStepper>();
    stepper.away = &b;
    engine.run_frames(3, 50);
    auto& ra = *a.get<Recorder>();
    auto& rb = *b.get<Recorder>();
    ASSERT_EQ(ra.enters, 3);
    const int a_stays = ra.stays, b_stays = rb.stays;
    stepper.armed = true;
    engine.frame(0.02);
    // The inner step ends all three pairs at once; the outer dispatch still reports the three it
    // began with, to both sides.
    EXPECT_EQ(ra.exits, 3);
    EXPECT_EQ(rb.exits, 3);
    EXPECT_EQ(ra.stays, a_stays + 3);
    EXPECT_EQ(rb.stays, b_stays + 3);
    engine.frame(0.02);
    EXPECT_EQ(ra.stays, a_stays + 3);
    EXPECT_EQ(ra.exits, 3);
    EXPECT_EQ(engine.physics().trigger_pair_count(), 0u);
}

TEST(Physics, ProbeFindsTriggersAndSkipsTheIgnoreLayer) {
    Engine engine;
    Object& c = candy(engine, "c", {0, 1}, BodyType::kinematic, 0.4f);
    Object& area = engine.scene().create("area");
    area.set_position({0, 1});
    area.add<BoxCollider>(Vec2{3, 3}, true);
    EXPECT_EQ(&engine.physics().probe({0, 1.25f})->object(), &c);  // first made wins
    EXPECT_EQ(&engine.physics().probe({1.2f, 1})->object(), &area);
    area.set_layer(kProbeIgnoreLayer);
    EXPECT_EQ(engine.physics().probe({1.2f, 1}), nullptr);
    EXPECT_EQ(engine.physics().probe({0, 5}), nullptr);
    c.remove(c.get<BoxCollider>());
    c.remove(c.get<CircleCollider>());
    EXPECT_EQ(engine.physics().probe({0, 1.25f}), nullptr);
}

TEST(Physics, MovingAParentMovesAKinematicChildsBody) {
    Engine engine;
    Object& card = engine.scene().create("card");
    Object& c = candy(engine, "c", {0, 5}, BodyType::kinematic, 0.4f);
    c.set_parent(&card);
    card.set_position({2, 0});
    EXPECT_EQ(&engine.physics().probe({2, 5})->object(), &c);
    EXPECT_EQ(engine.physics().probe({0, 5}), nullptr);
}

// A collider on an object without a Body stands on a static body of its own; once it has
// settled, a move of its object or of a parent still reaches the world, and its overlaps follow.
TEST(Physics, ABodilessColliderFollowsMovesOfItsObjectAndParents) {
    Engine engine;
    engine.physics().set_checking(true);
    auto at = [&](Vec2 p) -> Object* {
        Collider* c = engine.physics().probe(p);
        return c ? &c->object() : nullptr;
    };
    Object& holder = engine.scene().create("holder");
    Object& area = engine.scene().create("area", &holder);
    area.add<BoxCollider>(Vec2{1, 1}, true);
    auto& seen = area.add<Recorder>();
    Object& c = candy(engine, "c", {4, 0}, BodyType::kinematic, 0.3f);
    engine.run_frames(10, 60);  // long settled
    EXPECT_EQ(at({0, 0}), &area);
    EXPECT_EQ(seen.enters, 0);
    holder.set_position({4, 0});  // a parent's move
    engine.run_frames(2, 60);
    EXPECT_EQ(seen.enters, 2);  // the candy's box and circle
    EXPECT_EQ(at({0, 0}), nullptr);
    area.set_local_position({0, 3});  // its own
    engine.run_frames(2, 60);
    EXPECT_EQ(seen.exits, 2);
    EXPECT_EQ(at({4, 3}), &area);
    EXPECT_EQ(at({4, 0}), &c);
    area.remove(area.get<BoxCollider>());  // leaves no one to hear the next move
    holder.set_position({0, 0});
    engine.run_frames(2, 60);
    EXPECT_EQ(at({0, 3}), nullptr);
    EXPECT_EQ(at({4, 3}), nullptr);
    EXPECT_EQ(engine.physics().missed_changes(), 0u);
}

std::uint64_t run_pile(int frames) {
    Engine engine(EngineConfig{.seed = 7});
    Object& floor = engine.scene().create("floor");
    floor.set_position({0, -1});
    floor.add<BoxCollider>(Vec2{12, 1});
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 3; ++j) candy(engine, "k", {float(i - 4), float(j)}, BodyType::kinematic, 0.55f);
    for (int i = 0; i < 12; ++i) candy(engine, "d", {float(i % 9 - 4) + 0.1f * i, 6.0f + i}, BodyType::dynamic);
    engine.run_frames(frames, 60);
    return engine.scene().state_hash();
}

TEST(Physics, SameSceneTwiceEndsInTheSameState) {
    const auto first = run_pile(180);
    EXPECT_EQ(first, run_pile(180));
    EXPECT_NE(first, run_pile(179));  // the hash does see the state
}

// The world's step reads no clock: Box2D's phase timers, which only fill a profile the game never
// reads, are replaced by ones that read 0 ms (platform/physics.cpp). With the library's own timers
// a step of falling, touching boxes reads more than 0 ms in at least some of these steps.
TEST(Physics, BoxTimersReadNoClock) {
    Engine engine;
    Object& floor = engine.scene().create("floor");
    floor.set_position({0, -1});
    floor.add<BoxCollider>(Vec2{12, 1});
    for (int i = 0; i < 30; ++i) candy(engine, "d", {float(i % 6 - 3) * 1.1f, 0.5f + float(i / 6)}, BodyType::dynamic);
    float total = 0;
    for (int i = 0; i < 40; ++i) {
        engine.physics().step();
        const b2Profile& p = engine.physics().box2d().GetProfile();
        total += p.step + p.collide + p.solve + p.solveInit + p.solveVelocity + p.solvePosition + p.broadphase +
                 p.solveTOI;
    }
    EXPECT_EQ(total, 0.0f);
}

// What a physics report starts keeps time in steps: a candy lands, and a wait of 0.3 s started at
// the landing is over after the same physics step at every frame rate, where a frame of 10 fps
// runs five steps and one of 240 fps one step in five.
struct Waiter : ComponentOf<Waiter> {
    static constexpr std::string_view kTypeName = "Waiter";
    std::uint64_t landed_step = 0, waited_step = 0;
    double landed_at = -1, waited_at = -1;
    void on_contact_begin(const Hit&) override {
        if (landed_at >= 0) return;
        landed_step = engine().physics().steps();
        landed_at = engine().now();
        start_sequence(after());
    }
    Sequence after() {
        co_await wait(0.3);
        waited_step = engine().physics().steps();
        waited_at = engine().now();
    }
};

TEST(Physics, WaitsStartedByAReportKeepTimeInStepsAtEveryFrameRate) {
    for (double fps : {10.0, 15.0, 24.0, 60.0, 144.0, 240.0}) {
        Engine engine;
        Object& floor = engine.scene().create("floor");
        floor.set_position({0, -1});
        floor.add<BoxCollider>(Vec2{9, 1});
        Object& c = engine.scene().create("c");
        c.set_position({0, 3});
        c.add<Body>(BodyType::dynamic);
        c.add<BoxCollider>(Vec2{0.9f, 1});
        auto& w = c.add<Waiter>();
        engine.run_frames(static_cast<int>(2 * fps), fps);
        ASSERT_GT(w.landed_step, 0u) << fps;
        EXPECT_NEAR(w.landed_at, w.landed_step * 0.02, 1e-9) << "the report sees its step's moment, " << fps << " fps";
        EXPECT_EQ(w.waited_step, w.landed_step + 15) << fps << " fps";
        EXPECT_NEAR(w.waited_at, w.landed_at + 0.3, 1e-9) << fps << " fps";
    }
}

}  // namespace
}  // namespace qt
