// Candies landing, linking, crushing and releasing the column above, through real physics.
#include <cmath>

#include "board_fixture.hpp"

namespace qt::test {
namespace {

using Candies = BoardScene;

// Notes when the children of the candy it sits on last changed before it was crushed.
struct ChangeSpy : ComponentOf<ChangeSpy> {
    static constexpr std::string_view kTypeName = "ChangeSpy";
    double* when = nullptr;
    void on_children_changed() override {
        if (object().name() != "ok") *when = engine().now();
    }
};

TEST_F(Candies, LandingSnapsToTheRowHalvesToEven) {
    // The landing handler itself, fed a contact with something lower.
    const std::pair<float, float> cases[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {1.49f, 1}};
    Object& below = engine.scene().create("low");
    below.set_position({0, -20});
    for (auto [from, to] : cases) {
        Object& c = candy('B', {0, from}, true);
        c.get<ALLCInLevel>()->on_contact_begin(Hit{&below, nullptr});
        EXPECT_FLOAT_EQ(c.position().y, to) << from;
        EXPECT_EQ(c.name(), "hit");
        EXPECT_FALSE(c.get<ALLCInLevel>()->TExt);
        EXPECT_EQ(c.get<Body>()->type(), BodyType::kinematic);
    }
    // Something at the same height or higher does not land it.
    Object& c = candy('B', {0, 3}, true);
    Object& level = engine.scene().create("level");
    level.set_position({1, 3});
    c.get<ALLCInLevel>()->on_contact_begin(Hit{&level, nullptr});
    EXPECT_TRUE(c.get<ALLCInLevel>()->TExt);
}

TEST_F(Candies, TwoLinkedAreNotCrushedAndEndLoose) {
    Object& a = candy('R', {0, 2}, true);
    Object& b = candy('R', {0, 4}, true);
    run_until([&] { return b.name() == "hit"; });
    ASSERT_EQ(b.parent(), &a) << "the second lands on the first and joins it";
    run_until([] { return false; }, 1.0);
    for (Object* o : {&a, &b}) {
        EXPECT_EQ(o->parent(), container);
        EXPECT_EQ(o->name(), "hit");
        EXPECT_FLOAT_EQ(o->get<CircleCollider>()->radius(), 0.4f);
        EXPECT_FALSE(o->get<ALLCInLevel>()->OneParticle);
    }
}

TEST_F(Candies, ThreeAreCrushedOnTheTimeline) {
    // A falling blue lands on a resting blue, whose grown circle then reaches the third.
    Object& left = candy('B', {-1, 0});
    Object& right = candy('B', {0, 0});
    Object& drop = candy('B', {-1, 3}, true);
    candy('G', {1, 0});  // another colour beside them stays
    ObjRef drop_ref(&drop);
    double last_change = -1;
    drop.add<ChangeSpy>().when = &last_change;
    run_until([&] { return drop.get<ALLCInLevel>()->OneParticle; });
    ASSERT_TRUE(drop.get<ALLCInLevel>()->OneParticle);
    const double crushed_at = engine.now();
    EXPECT_NEAR(crushed_at - last_change, 0.8, 1.5 / 60);
    EXPECT_TRUE(left.get<ALLCInLevel>()->OneParticle);
    EXPECT_TRUE(right.get<ALLCInLevel>()->OneParticle);
    EXPECT_EQ(drop.get<Body>(), nullptr) << "physics leaves at once";
    EXPECT_EQ(drop.name(), "ok");
    run_until([&] { return drop.child(0) == nullptr || drop.child(0)->name() != "Face"; });
    EXPECT_NEAR(engine.now() - last_change, 1.8, 1.5 / 60) << "faces go 1 s after the crush";
    run_until([&] { return !drop_ref; });
    EXPECT_NEAR(engine.now() - last_change, 2.3, 1.5 / 60) << "candies go 0.5 s later";
    EXPECT_EQ(container->child_count(), 1u);
}

TEST_F(Candies, ColumnAboveACrushSlidesFromTheBottomUp) {
    candy('B', {-1, 0});
    Object& under = candy('B', {0, 0});
    Object* column[4];
    for (int i = 0; i < 4; ++i) column[i] = &candy(i % 2 ? 'G' : 'R', {0, float(i + 1)});
    Object& drop = candy('B', {-1, 3}, true);
    double last_change = -1;
    drop.add<ChangeSpy>().when = &last_change;
    double released[4] = {-1, -1, -1, -1};
    run_until([&] {
        for (int i = 0; i < 4; ++i)
            if (released[i] < 0 && column[i]->get<Body>() && column[i]->get<Body>()->type() == BodyType::dynamic)
                released[i] = engine.now();
        return released[3] >= 0;
    });
    ASSERT_TRUE(under.get<ALLCInLevel>()->OneParticle);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(released[i] - last_change, 1.8 + 0.1 * i, 1.5 / 60) << "candy " << i;
        EXPECT_FLOAT_EQ(column[i]->get<BoxCollider>()->size().x, 0.6f);
        EXPECT_FLOAT_EQ(column[i]->get<CircleCollider>()->radius(), 0.35f);
    }
    // Set free, they land one row lower each and stand on what was below.
    run_until([&] { return column[3]->name() == "hit"; });
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(column[i]->name(), "hit");
        EXPECT_FLOAT_EQ(column[i]->position().y, float(i));
        EXPECT_FLOAT_EQ(column[i]->position().x, 0);
    }
}

TEST_F(Candies, ProbeStopsAtTagTAndAtNothing) {
    Object& c = candy('B', {0, 0});
    Object& marker = engine.scene().create("ceiling");
    marker.set_tag("T");
    marker.set_position({0, 1});
    marker.add<BoxCollider>(Vec2{0.9f, 1});
    c.get<ALLCInLevel>()->toray();  // tagged "T": nothing happens
    Object& lone = candy('R', {5, 0});
    lone.get<ALLCInLevel>()->toray();  // nothing above
    engine.run_frames(5, 60);
    EXPECT_EQ(marker.get<BoxCollider>()->size().x, 0.9f);
    EXPECT_EQ(c.get<Body>()->type(), BodyType::kinematic);
}

TEST_F(Candies, NeverLandedCandyStartsNoCheck) {
    Object& c = candy('B', {0, 0});
    engine.run_frames(2, 60);
    const auto before = engine.sequences().waiting();  // the face's own
    engine.scene().create("child", &c);
    EXPECT_EQ(engine.sequences().waiting(), before) << "only landed candies check their group";
}

// A landed candy checks its group after each change of its children; changes that fall due
// together share one check, and one started after the candy went off and came back on at the
// same moment is a check of its own (the first ended with the candy going off).
TEST_F(Candies, ChangesAtOneMomentShareOneCheck) {
    Object& c = candy('B', {0, 0});
    c.get<ALLCInLevel>()->ok = true;
    engine.run_frames(2, 60);
    auto waits_after = [&](auto&& change) {
        const auto before = engine.sequences().waiting();
        change();
        return engine.sequences().waiting() - before;
    };
    EXPECT_EQ(waits_after([&] {
                  engine.scene().create("first", &c);
                  engine.scene().create("second", &c);
              }),
              1u);
    c.set_active(false);
    c.set_active(true);
    EXPECT_EQ(waits_after([&] { engine.scene().create("third", &c); }), 1u) << "the first check ended";
    EXPECT_EQ(waits_after([&] { engine.scene().create("fourth", &c); }), 0u);
    engine.run_frames(1, 60);
    EXPECT_EQ(waits_after([&] { engine.scene().create("fifth", &c); }), 1u) << "a later moment";
}

}  // namespace
}  // namespace qt::test
