// Scene tree: transforms, re-parenting, finding, destruction and children-changed.
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine.hpp"
#include "platform/scene.hpp"

namespace qt {
namespace {

struct ChildWatcher : ComponentOf<ChildWatcher> {
    static constexpr std::string_view kTypeName = "ChildWatcher";
    int changes = 0;
    std::vector<std::size_t> counts;
    void on_children_changed() override {
        ++changes;
        counts.push_back(object().child_count());
    }
};

struct Counter : ComponentOf<Counter> {
    static constexpr std::string_view kTypeName = "Counter";
    int starts = 0, updates = 0;
    void start() override { ++starts; }
    void update() override { ++updates; }
};

// Notes the name of each object that hears of a change of its children.
struct ChangeLog : ComponentOf<ChangeLog> {
    static constexpr std::string_view kTypeName = "ChangeLog";
    std::vector<std::string>* heard = nullptr;
    void on_children_changed() override { heard->push_back(object().name()); }
};

constexpr float kEps = 1e-4f;

TEST(Scene, ReparentKeepsWorldPosition) {
    struct Case {
        Vec3 parent_pos;
        float parent_rot;
        Vec3 scale;
    };
    const Case cases[] = {
        {{0, 0}, 0, {1, 1, 1}},
        {{3, -2}, 90, {1, 1, 1}},
        {{-1.5f, 4}, 33, {2, 0.5f, 1}},
    };
    for (const Case& c : cases) {
        Engine engine;
        Object& a = engine.scene().create("a");
        a.set_local_position(c.parent_pos);
        a.set_local_rotation({0, 0, c.parent_rot});
        a.set_local_scale(c.scale);
        Object& item = engine.scene().create("item");
        item.set_position({1, 2});
        item.set_rotation_z(10);
        ASSERT_TRUE(item.set_parent(&a));
        EXPECT_NEAR(item.position().x, 1, kEps);
        EXPECT_NEAR(item.position().y, 2, kEps);
        EXPECT_NEAR(item.rotation_z(), 10, kEps);
        // Moving the parent now carries the child.
        a.set_position(a.position() + Vec3{1, 0});
        EXPECT_NEAR(item.position().x, 2, kEps);
        // Back to the root keeps it too.
        ASSERT_TRUE(item.set_parent(nullptr));
        EXPECT_NEAR(item.position().x, 2, kEps);
        EXPECT_NEAR(item.position().y, 2, kEps);
        EXPECT_EQ(item.local_position().x, item.position().x);
    }
}

// Placing an object in the world undoes its whole chain of parents, however deep, with their
// turns, scales and heights; a move keeping the world place lands where it was.
TEST(Scene, PlacingUnderADeepChainLandsWhereAsked) {
    for (int depth : {3, 16, 17, 40}) {
        Engine engine;
        Object* parent = nullptr;
        for (int i = 0; i < depth; ++i) {
            Object& o = engine.scene().create("link" + std::to_string(i), parent);
            o.set_local_position({0.25f * static_cast<float>(i % 5), -0.5f, 0.125f * static_cast<float>(i % 3)});
            o.set_local_rotation({0, 0, i % 4 == 1 ? 7.5f : 0.0f});
            o.set_local_scale({i % 6 == 2 ? 1.25f : 1.0f, i % 7 == 3 ? 0.8f : 1.0f, 1});
            parent = &o;
        }
        Object& item = engine.scene().create("item", parent);
        item.set_position({1.5f, -2, 3});
        EXPECT_NEAR(item.position().x, 1.5f, 1e-3f) << depth;
        EXPECT_NEAR(item.position().y, -2, 1e-3f) << depth;
        EXPECT_NEAR(item.position().z, 3, 1e-3f) << depth;
        Object& loose = engine.scene().create("loose");
        loose.set_position({-1, 4, 0.5f});
        ASSERT_TRUE(loose.set_parent(parent));
        EXPECT_NEAR(loose.position().x, -1, 1e-3f) << depth;
        EXPECT_NEAR(loose.position().y, 4, 1e-3f) << depth;
        EXPECT_NEAR(loose.position().z, 0.5f, 1e-3f) << depth;
    }
}

TEST(Scene, ReparentRefusesCyclesAndIgnoresSameParent) {
    Engine engine;
    Object& a = engine.scene().create("a");
    Object& b = engine.scene().create("b", &a);
    Object& c = engine.scene().create("c", &b);
    auto& watch = a.add<ChildWatcher>();
    EXPECT_FALSE(a.set_parent(&c));
    EXPECT_FALSE(a.set_parent(&a));
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_TRUE(b.set_parent(&a));  // already there: no change, no notice
    EXPECT_EQ(watch.changes, 0);
    c.set_parent(&a);  // added to a, moved away from b
    EXPECT_EQ(watch.changes, 1);
    EXPECT_EQ(a.child(1), &c);
    EXPECT_EQ(c.sibling_index(), 1);
}

// A child handed to another object and straight back ends as two moves leave it, to the bit, and
// its parents hear of it in the same order, whether or not the moves could be left out.
TEST(Scene, PassingThroughEndsAsTwoMovesWould) {
    struct Case {
        float root_rot;
        Vec3 root_scale;
        bool last;  // the child passed is its parent's last
        float child_x = 1.7f;
        bool moves_between = false;  // the root moves before the last pass
    };
    // The last case moves the root so that a round trip that gave its transform back the same
    // before the move does not after it.
    const Case cases[] = {{0, {1, 1, 1}, true},        {33, {1, 1, 1}, true},           {-71, {2, 0.5f, 1}, true},
                          {0, {1, 1, 1}, false},       {33, {1, 1, 1}, true, 1.7f, true}, {0, {1, 1, 1}, true, 1.713f, true}};
    for (const Case& c : cases) {
        struct Ended {
            Vec3 position, rotation, scale;
            std::vector<std::string> order, heard;
        };
        auto play = [&](bool passing) {
            Engine engine;
            Ended end;
            Object& root = engine.scene().create("root");
            root.set_position({1.25f, -3.5f});
            root.set_local_rotation({0, 0, c.root_rot});
            root.set_local_scale(c.root_scale);
            Object& home = engine.scene().create("home", &root);
            home.set_position({0.1f, 2.3f});
            engine.scene().create("face", &home);
            Object& child = engine.scene().create("child", &home);
            child.set_position({c.child_x, 2.9f});
            if (!c.last) engine.scene().create("after", &home);
            root.add<ChangeLog>().heard = &end.heard;
            home.add<ChangeLog>().heard = &end.heard;
            // Several passes, the root moved or not before the last: a pass may take an earlier
            // one's answer only while nothing moved.
            for (int round = 0; round < 5; ++round) {
                if (round == 4 && c.moves_between) root.set_position({1.62f, -3.51f});
                if (passing) {
                    child.pass_through(&root);
                } else {
                    child.set_parent(&root);
                    child.set_parent(&home);
                }
            }
            end.position = child.local_position();
            end.rotation = child.local_rotation();
            end.scale = child.local_scale();
            for (const Object* o : home.children()) end.order.push_back(o->name());
            return end;
        };
        const Ended passed = play(true), moved = play(false);
        SCOPED_TRACE(testing::Message() << "turned " << c.root_rot << (c.last ? ", last" : ", not last")
                                        << (c.moves_between ? ", moved between" : ""));
        auto bits = [](Vec3 v) { return std::bit_cast<std::array<std::uint32_t, 3>>(v); };
        EXPECT_EQ(bits(passed.position), bits(moved.position));
        EXPECT_EQ(bits(passed.rotation), bits(moved.rotation));
        EXPECT_EQ(bits(passed.scale), bits(moved.scale));
        EXPECT_EQ(passed.order, moved.order);
        EXPECT_EQ(passed.order.back(), "child");
        EXPECT_EQ(passed.heard, moved.heard);
        EXPECT_EQ(passed.heard.size(), 20u);
        EXPECT_EQ(std::vector<std::string>(passed.heard.begin(), passed.heard.begin() + 4),
                  (std::vector<std::string>{"home", "root", "root", "home"}));
    }
}

// Moves the object `mover` when it hears that `watched` has just come under its object: a handler
// of the first of a pass's two moves that moves the passed child's old parent before the second.
struct MoveOnArrival : ComponentOf<MoveOnArrival> {
    static constexpr std::string_view kTypeName = "MoveOnArrival";
    Object* watched = nullptr;
    Object* mover = nullptr;
    void on_children_changed() override {
        if (watched->parent() == &object()) mover->set_position(mover->position() + Vec3{0.37f, -0.11f});
    }
};

// Where the round trip does not give the transform back and a handler of the first move moves the
// child's parent, the second move is worked out from the tree as the handler left it.
TEST(Scene, PassingThroughAfterAHandlerMovedThingsEndsAsTwoMovesWould) {
    auto bits = [](Vec3 v) { return std::bit_cast<std::array<std::uint32_t, 3>>(v); };
    // The child's local place after the pass, and whether the round trip gave it back the same.
    auto play = [&](float child_x, bool passing, bool handler) {
        Engine engine;
        Object& root = engine.scene().create("root");
        root.set_position({1.25f, -3.5f});
        root.set_local_rotation({0, 0, 33});
        root.set_local_scale({3, 0.7f, 1});
        Object& home = engine.scene().create("home", &root);
        home.set_position({0.1f, 2.3f});
        Object& child = engine.scene().create("child", &home);
        child.set_position({child_x, 2.9f});
        if (handler) {
            auto& mover = root.add<MoveOnArrival>();
            mover.watched = &child;
            mover.mover = &home;
        }
        const Vec3 before = child.local_position();
        if (passing) {
            child.pass_through(&root);
        } else {
            child.set_parent(&root);
            child.set_parent(&home);
        }
        return std::pair{child.local_position(), bits(before) == bits(child.local_position())};
    };
    int differing = 0;
    for (float x : {1.7f, 1.713f, 0.37f, -2.21f, 3.3f, 0.9f}) {
        if (play(x, false, false).second) continue;  // a trip that gives it back takes the short way
        ++differing;
        SCOPED_TRACE(testing::Message() << "child at " << x);
        EXPECT_EQ(bits(play(x, true, true).first), bits(play(x, false, true).first));
    }
    ASSERT_GT(differing, 0);
}

TEST(Scene, FindChildTakesTheFirstChildOfExactlyThatName) {
    Engine engine;
    Object& card = engine.scene().create("card");
    Object& place1 = engine.scene().create("Place1", &card);
    Object& place2 = engine.scene().create("Place2", &card);
    Object& unnamed = engine.scene().create("", &card);
    Object& short_name = engine.scene().create("Pla", &card);
    Object& twin = engine.scene().create("Place2", &card);
    twin.set_active(false);
    struct Case {
        std::string_view name;
        Object* found;
    };
    const Case cases[] = {{"Place1", &place1}, {"Place2", &place2}, {"", &unnamed}, {"Pla", &short_name},
                          {"Place3", nullptr}, {"Plac", nullptr},   {"Place12", nullptr}, {"place1", nullptr}};
    for (const Case& c : cases) EXPECT_EQ(card.find_child(c.name), c.found) << "'" << c.name << "'";
}

TEST(Scene, FindSkipsInactiveObjects) {
    Engine engine;
    Object& home = engine.scene().create("home");
    Object& hidden = engine.scene().create("Kart", &home);
    hidden.set_active(false);
    Object& shown = engine.scene().create("Kart");
    EXPECT_EQ(engine.scene().find("Kart"), &shown);
    shown.set_active(false);
    EXPECT_EQ(engine.scene().find("Kart"), nullptr);
    hidden.set_active(true);
    EXPECT_EQ(engine.scene().find("Kart"), &hidden);
    home.set_active(false);
    EXPECT_EQ(engine.scene().find("Kart"), nullptr);
}

// Notes the name of each object that hears its active state change, in the order they hear it.
struct ActiveLog : ComponentOf<ActiveLog> {
    static constexpr std::string_view kTypeName = "ActiveLog";
    std::vector<std::string>* heard = nullptr;
    void on_active_changed(bool) override { heard->push_back(object().name()); }
};

// Wider than a walk keeps open without the heap: the order of the walk must not change where
// it spills over.
TEST(Scene, WalksOfAWideTreeKeepTheirDepthFirstOrder) {
    Engine engine;
    std::vector<std::string> heard;
    Object& board = engine.scene().create("board");
    board.add<ActiveLog>().heard = &heard;
    std::vector<std::string> expected{"board"};
    for (int i = 0; i < 70; ++i) {
        Object& cell = engine.scene().create("cell" + std::to_string(i), &board);
        cell.add<ActiveLog>().heard = &heard;
        Object& face = engine.scene().create(i == 45 ? "face" : "face" + std::to_string(i), &cell);
        face.add<ActiveLog>().heard = &heard;
    }
    // The last child is taken first, and each child's subtree before its elder siblings.
    for (int i = 69; i >= 0; --i) {
        expected.push_back("cell" + std::to_string(i));
        expected.push_back(i == 45 ? "face" : "face" + std::to_string(i));
    }
    board.set_active(false);
    EXPECT_EQ(heard, expected);
    heard.clear();
    board.set_active(true);
    EXPECT_EQ(heard, expected);

    // Look-ups by name go the other way: first child first, depth first.
    Object* first_face = board.child(45)->child(0);
    EXPECT_EQ(engine.scene().find("face"), first_face);
    Object& later = engine.scene().create("face", board.child(60));
    EXPECT_EQ(engine.scene().find("face"), first_face);
    first_face->set_active(false);
    EXPECT_EQ(engine.scene().find("face"), &later);
    std::vector<std::string> walked;
    engine.scene().walk([&](Object& o) { walked.push_back(o.name()); });
    ASSERT_EQ(walked.size(), 1u + 140u + 1u);
    EXPECT_EQ(walked[1], "cell0");
    EXPECT_EQ(walked[2], "face0");
    EXPECT_EQ(walked[121], "cell60");
    EXPECT_EQ(walked[122], "face60");
    EXPECT_EQ(walked[123], "face");
    EXPECT_EQ(walked.back(), "face69");
}

TEST(Scene, DestroyedChildNotifiesParentAtEndOfFrame) {
    Engine engine;
    Object& parent = engine.scene().create("Candy");
    Object& child = engine.scene().create("c", &parent);
    engine.scene().create("grandchild", &child);
    auto& watch = parent.add<ChildWatcher>();
    ObjRef ref = child.ref();

    engine.scene().destroy(&child);
    EXPECT_TRUE(ref);  // still there during the frame
    EXPECT_EQ(watch.changes, 0);
    engine.frame(1.0 / 60);
    EXPECT_FALSE(ref);
    EXPECT_EQ(watch.changes, 1);
    EXPECT_EQ(watch.counts.back(), 0u);
    EXPECT_EQ(engine.scene().object_count(), 1u);  // the grandchild went too
}

TEST(Scene, DelayedDestroyWaitsForGameTime) {
    Engine engine;
    Object& o = engine.scene().create("coin");
    ObjRef ref = o.ref();
    engine.scene().destroy(&o, 0.5);
    engine.run_frames(29, 60);
    EXPECT_TRUE(ref);
    engine.run_frames(1, 60);
    EXPECT_FALSE(ref);
}

TEST(Scene, AnObjectAskedToGoTwiceInOnePassGoesOnce) {
    Engine engine;
    Object& parent = engine.scene().create("board");
    Object& child = engine.scene().create("card");
    child.set_parent(&parent);
    const ObjRef p = parent.ref(), c = child.ref();
    // Two delays that fall due in the same frame, and the parent with its child.
    engine.scene().destroy(&child, 0.1);
    engine.scene().destroy(&child, 0.1);
    engine.scene().destroy(&parent, 0.1);
    engine.scene().destroy(&parent, 0.1);
    engine.run_frames(10, 60);
    EXPECT_FALSE(p);
    EXPECT_FALSE(c);
    Object& next = engine.scene().create("next");
    EXPECT_TRUE(next.ref());
}

TEST(Scene, StartRunsOnceBeforeFirstUpdateOfActiveObjects) {
    Engine engine;
    Object& o = engine.scene().create("Kart");
    o.set_active(false);
    auto& counter = o.add<Counter>();
    engine.run_frames(3, 60);
    EXPECT_EQ(counter.starts, 0);
    o.set_active(true);
    engine.run_frames(3, 60);
    EXPECT_EQ(counter.starts, 1);
    EXPECT_EQ(counter.updates, 3);
}

// Notes its number at each update; may take another's component away while it updates.
struct Ticker : ComponentOf<Ticker> {
    static constexpr std::string_view kTypeName = "Ticker";
    int number = 0;
    std::vector<int>* ticks = nullptr;
    Component* takes = nullptr;
    void rest(bool resting) { rest_updates(resting); }
    void update() override {
        ticks->push_back(number);
        if (takes) {
            takes->object().remove(takes);
            takes = nullptr;
        }
    }
};

TEST(Scene, UpdatesKeepCreationOrderAndRestAcrossRemovals) {
    Engine engine;
    std::vector<int> ticks;
    std::vector<Ticker*> all;
    for (int i = 0; i < 10; ++i) {
        auto& t = engine.scene().create("T" + std::to_string(i)).add<Ticker>();
        t.number = i;
        t.ticks = &ticks;
        all.push_back(&t);
    }
    auto frame = [&] {
        ticks.clear();
        engine.run_frames(1, 60);
        return ticks;
    };
    frame();
    all[7]->rest(true);
    all[2]->takes = all[5];  // taken during the pass, before its turn: it does not run
    EXPECT_EQ(frame(), (std::vector<int>{0, 1, 2, 3, 4, 6, 8, 9}));
    // Most of the rest go; what stays runs in the same order, the resting one still rests.
    for (int i : {0, 1, 3, 4}) all[i]->object().remove(all[i]);
    EXPECT_EQ(frame(), (std::vector<int>{2, 6, 8, 9}));
    all[7]->rest(false);
    EXPECT_EQ(frame(), (std::vector<int>{2, 6, 7, 8, 9}));
    all[8]->rest(true);
    engine.scene().destroy(&all[6]->object());
    frame();
    auto& late = engine.scene().create("T10").add<Ticker>();
    late.number = 10;
    late.ticks = &ticks;
    EXPECT_EQ(frame(), (std::vector<int>{2, 7, 9, 10}));
}

// Shows an object from its own start: the object was passed over earlier in the same pass.
struct Shower : ComponentOf<Shower> {
    static constexpr std::string_view kTypeName = "Shower";
    Object* target = nullptr;
    void start() override { target->set_active(true); }
};

TEST(Scene, ComponentsWaitingToStartStartOnceTheirObjectIsShownOrTheyAreEnabled) {
    {
        Engine engine;
        Object& hidden = engine.scene().create("Hidden");
        hidden.set_active(false);
        auto& counter = hidden.add<Counter>();
        Object& shower = engine.scene().create("Shower");
        shower.add<Shower>().target = &hidden;
        engine.run_frames(3, 60);
        // Shown during a pass after its own turn in it: started by a later pass, not forgotten.
        EXPECT_EQ(counter.starts, 1);
    }
    {
        Engine engine;
        auto& counter = engine.scene().create("Plain").add<Counter>();
        counter.enabled = false;
        engine.run_frames(3, 60);
        EXPECT_EQ(counter.starts, 0);
        // Enabled with no notice to the scene, in a frame in which nothing else changes.
        counter.enabled = true;
        engine.run_frames(1, 60);
        EXPECT_EQ(counter.starts, 1);
    }
}

// A final type: lookups of it go by its key and the objects' type bits.
struct Marker final : ComponentOf<Marker> {
    static constexpr std::string_view kTypeName = "Marker";
};

TEST(Scene, LookupsAndWorldStampsFollowMovesBetweenParents) {
    Engine engine;
    Scene& scene = engine.scene();
    Object& a = scene.create("a");
    Object& b = scene.create("b");
    Object& face = scene.create("face", &b);  // a branch that never holds a marker
    Object& mover = scene.create("mover");
    Object& below = scene.create("below", &mover);
    auto& marker = below.add<Marker>();
    std::vector<Marker*> found;
    b.get_in_children(found);
    EXPECT_TRUE(found.empty());
    mover.set_parent(&a);
    mover.set_parent(&face);  // now under b, through a branch that had no marker before
    b.get_in_children(found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], &marker);
    EXPECT_EQ(face.get<Marker>(), nullptr);
    // A move of a parent changes the world stamp of everything below it, and of nothing else.
    const std::uint64_t below_before = below.world_version(), a_before = a.world_version();
    b.set_local_position({1, 2, 0});
    EXPECT_GT(below.world_version(), below_before);
    EXPECT_EQ(below.world_version(), b.world_version());
    EXPECT_EQ(a.world_version(), a_before);
    // A child made under a parent takes the parent's stamp.
    EXPECT_EQ(scene.create("new", &below).world_version(), below.world_version());
}

// Subtree lookups pass over branches whose markers have gone; what comes back after such a
// narrowing, at any depth, is found again.
TEST(Scene, SubtreeLookupsFindWhatComesBackAfterRemovalsAndMoves) {
    Engine engine;
    Scene& scene = engine.scene();
    Object& top = scene.create("top");
    Object& mid = scene.create("mid", &top);
    Object& low = scene.create("low", &mid);
    Object& away = scene.create("away");
    auto count = [&](const Object& from) {
        std::vector<Marker*> found;
        from.get_in_children(found, false);
        return found.size();
    };
    Marker* first = &low.add<Marker>();
    ASSERT_EQ(count(top), 1u);
    low.remove(first);
    EXPECT_EQ(count(top), 0u);  // narrowed here
    EXPECT_EQ(count(mid), 0u);
    low.add<Marker>();           // under narrowed parents
    EXPECT_EQ(count(top), 1u);
    low.set_parent(&away);      // leaves mid and top
    EXPECT_EQ(count(top), 0u);
    EXPECT_EQ(count(away), 1u);
    low.set_parent(&mid);
    EXPECT_EQ(count(top), 1u);
    mid.add<Marker>();
    scene.destroy(&low);
    engine.frame(0.02);  // a destroyed child narrows its parents too
    EXPECT_EQ(count(top), 1u);
    EXPECT_EQ(count(away), 0u);
}

TEST(Scene, StaleHandleResolvesToNothingAfterSlotReuse) {
    Engine engine;
    Object& a = engine.scene().create("a");
    ObjRef old = a.ref();
    engine.scene().destroy(&a);
    engine.frame(0.02);
    Object& b = engine.scene().create("b");
    EXPECT_EQ(b.id().index, old.id().index);  // the slot is reused...
    EXPECT_EQ(old.get(), nullptr);            // ...but the old handle does not see the new object
}

}  // namespace
}  // namespace qt
