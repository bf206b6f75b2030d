// Timed sequences on a fixed clock.
#include <gtest/gtest.h>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/sequence.hpp"

namespace qt {
namespace {

struct Timeline : ComponentOf<Timeline> {
    static constexpr std::string_view kTypeName = "Timeline";
    std::vector<std::pair<std::string, std::uint64_t>> marks;  // what happened, at which frame
    void mark(std::string what) { marks.emplace_back(std::move(what), engine().frame_count()); }

    Sequence waits(double seconds) {
        mark("begin");
        co_await wait(seconds);
        mark("waited");
        co_await next_frame();
        mark("next");
        co_await end_of_frame();
        mark("end");
    }
    Sequence forever() {
        for (;;) {
            co_await wait(0.1);
            mark("tick");
        }
    }
};

TEST(Sequences, WaitsResumeAtTheRightFrame) {
    struct Case {
        double fps, seconds;
        std::uint64_t frame;  // the frame (counted from 1) at which the wait is over
    };
    // Started before frame 1 at time 0: due at the first frame whose time reaches the wait.
    const Case cases[] = {{60, 0.8, 48}, {30, 0.8, 24}, {120, 1.8, 216}, {60, 0.1, 6}, {60, 0, 1}};
    for (const Case& c : cases) {
        Engine engine;
        Object& o = engine.scene().create("o");
        auto& t = o.add<Timeline>();
        t.start_sequence(t.waits(c.seconds));
        ASSERT_EQ(t.marks.size(), 1u) << "runs at once up to its first wait";
        engine.run_frames(static_cast<int>(c.frame) + 2, c.fps);
        ASSERT_EQ(t.marks.size(), 4u);
        EXPECT_EQ(t.marks[1].second, c.frame) << c.fps << " fps, " << c.seconds << " s";
        EXPECT_EQ(t.marks[2].second, c.frame + 1);
        EXPECT_EQ(t.marks[3].second, c.frame + 1);  // end of that same frame
    }
}

TEST(Sequences, SeveralRunOnOneObjectAndEndWithIt) {
    Engine engine;
    Object& o = engine.scene().create("o");
    auto& t = o.add<Timeline>();
    t.start_sequence(t.forever());
    t.start_sequence(t.forever());
    engine.run_frames(30, 60);  // 0.5 s: five ticks each
    EXPECT_EQ(t.marks.size(), 10u);
    EXPECT_EQ(engine.sequences().waiting(), 2u);
    engine.scene().destroy(&o);
    engine.frame(1.0 / 60);
    EXPECT_EQ(engine.sequences().waiting(), 0u);
    engine.run_frames(30, 60);  // nothing resumes into the destroyed component (ASan would tell)
}

// While paused, the waits of objects below a pausing mark stand still: objects made or moved
// under the mark later are held too, and one moved out runs on.
TEST(Sequences, ThePauseHoldsWhatIsBelowAMarkAsTheTreeChanges) {
    Engine engine;
    Scene& scene = engine.scene();
    Object& board = scene.create("board");
    Object& mid = scene.create("mid", &board);
    board.set_pauses(true);
    Object& made = scene.create("made", &mid);
    Object& moved = scene.create("moved");
    Object& freed = scene.create("freed", &mid);
    moved.set_parent(&mid);
    freed.set_parent(nullptr);
    auto ticks = [](Object& o) {
        auto& t = o.add<Timeline>();
        t.start_sequence(t.forever());
        return &t;
    };
    Timeline* held[] = {ticks(made), ticks(moved)};
    Timeline* running = ticks(freed);
    engine.set_paused(true);
    engine.run_frames(30, 60);
    for (Timeline* t : held) EXPECT_TRUE(t->marks.empty()) << t->object().name();
    EXPECT_EQ(running->marks.size(), 5u);
}

TEST(Sequences, HidingTheObjectEndsItsSequences) {
    Engine engine;
    Object& parent = engine.scene().create("p");
    Object& o = engine.scene().create("o", &parent);
    auto& t = o.add<Timeline>();
    t.start_sequence(t.forever());
    parent.set_active(false);
    EXPECT_EQ(engine.sequences().waiting(), 0u);
    parent.set_active(true);
    engine.run_frames(30, 60);
    EXPECT_TRUE(t.marks.empty());
}

}  // namespace
}  // namespace qt
