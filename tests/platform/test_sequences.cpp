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

// Notes when each of its waits began and was over.
struct WaitLog : ComponentOf<WaitLog> {
    static constexpr std::string_view kTypeName = "WaitLog";
    struct Over {
        int id;
        double due, at;
    };
    std::vector<Over> over;
    Sequence after(int id, double seconds) {
        const double due = engine().now() + seconds;
        co_await wait(seconds);
        over.push_back({id, due, engine().now()});
    }
};

// Waits of many lengths (more than are queued apart from the rest), started over two seconds,
// lengths coming back again and again: each is over once, at the first step or frame that
// reaches its time, and two started together with one length end in the order they began.
TEST(Sequences, WaitsOfManyLengthsEachEndOnceOnTime) {
    Engine engine;
    auto& log = engine.scene().create("o").add<WaitLog>();
    auto length = [](int k) { return 0.05 * (1 + (k * 7) % 37); };
    int started = 0;
    for (int frame = 0; frame < 120; ++frame) {
        log.start_sequence(log.after(started++, length(frame)));
        log.start_sequence(log.after(started++, length(frame)));
        log.start_sequence(log.after(started++, length(frame + 5) + 0.013 * (frame % 3)));
        engine.frame(1.0 / 60);
    }
    engine.run_frames(180, 60);
    ASSERT_EQ(log.over.size(), static_cast<std::size_t>(started));
    std::vector<int> place(started, -1);
    for (std::size_t i = 0; i < log.over.size(); ++i) {
        const WaitLog::Over& w = log.over[i];
        ASSERT_EQ(place[w.id], -1) << "wait " << w.id << " over twice";
        place[w.id] = static_cast<int>(i);
        EXPECT_GE(w.at + 1e-6, w.due) << "wait " << w.id << " over early";
        EXPECT_LT(w.at, w.due + 1.0 / 60 + 1e-9) << "wait " << w.id << " over late";
        if (i > 0) {
            EXPECT_GE(w.at, log.over[i - 1].at);
        }
    }
    for (int id = 0; id < started; id += 3) EXPECT_LT(place[id], place[id + 1]) << "pair from " << id;
}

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

Sequence note_after(double seconds, std::string name, std::vector<std::string>* log) {
    co_await wait(seconds);
    log->push_back(std::move(name));
}
// Ends its own owner's sequences while it runs, then waits again: that wait is its last.
Sequence end_owner_then_wait(SequenceScheduler* s, ObjectId owner, std::vector<std::string>* log) {
    co_await wait(0.5);
    s->cancel_owner(owner);
    co_await wait(0.5);
    log->push_back("after its end");
}

// Each owner's waits are kept apart from the others', two generations of one object slot
// included, as they are made and end in any order: ending an owner ends all of its waits and
// only those. Owners here are ids alone, no objects.
TEST(Sequences, EndingAnOwnerEndsItsWaitsAndNoOthers) {
    double now = 0;
    SequenceScheduler s(now);
    std::vector<std::string> log;
    const ObjectId a{3, 1}, b{3, 2}, c{4, 1}, d{3, 3}, e{9, 1};
    auto start = [&](ObjectId owner, double seconds, std::string name) {
        s.start(owner, note_after(seconds, std::move(name), &log));
    };
    start(a, 2.0, "a2");
    start(a, 1.0, "a1");  // between a's others in its list, and over first
    start(a, 3.0, "a3");
    start(b, 1.0, "b1");
    start(b, 2.5, "b2.5");
    start(b, 4.0, "b4");
    start(c, 2.0, "c2");
    s.start(e, end_owner_then_wait(&s, e, &log));
    EXPECT_EQ(s.waiting(), 8u);
    now = 0.5;
    s.resume_timed();
    EXPECT_EQ(s.waiting(), 7u);  // e's second wait is forgotten
    now = 1.0;
    s.resume_timed();
    EXPECT_EQ(s.waiting(), 5u);
    s.cancel_owner(a);  // a2 and a3
    EXPECT_EQ(s.waiting(), 3u);
    start(d, 2.0, "d2");  // a's slot is free again, b still waits beside it
    now = 3.0;
    s.resume_timed();
    EXPECT_EQ(s.waiting(), 1u);
    s.cancel_owner(e);
    s.cancel_owner(d);
    EXPECT_EQ(s.waiting(), 1u);
    s.cancel_owner(b);  // b4
    EXPECT_EQ(s.waiting(), 0u);
    start(b, 1.0, "b again");
    now = 10;
    s.resume_timed();
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "b2.5", "c2", "d2", "b again"}));
}

}  // namespace
}  // namespace qt
