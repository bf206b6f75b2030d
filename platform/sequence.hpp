#pragma once
// Timed sequences: C++20 coroutines owned by an object.
//
//     Sequence Blink() {
//         co_await wait(1.5);      // seconds of game time; resumes after the physics step or the
                                 // frame step at which they are over
//         co_await next_frame();   // resumes in the next frame's sequence pass
//         co_await end_of_frame(); // resumes after drawing, before destruction
//     }
//     start_sequence(Blink());
//
// A started sequence runs at once up to its first wait. Several may run on one object; all of
// an object's sequences end (their frames are destroyed, locals included) when the object is
// destroyed or deactivated.

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/object.hpp"

namespace qt {

class SequenceScheduler;

class Sequence {
public:
    struct promise_type {
        SequenceScheduler* scheduler = nullptr;
        ObjectId owner;
        Sequence get_return_object() { return Sequence(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        // Frames come from a per-thread store of freed frames of the same size class: a round
        // starts thousands of short sequences, each of which would cost a trip to the heap.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence(Sequence&& other) noexcept : handle_(other.handle_) { other.handle_ = {}; }
    Sequence& operator=(Sequence&&) = delete;
    ~Sequence() {
        if (handle_) handle_.destroy();
    }
    Handle release() {
        Handle h = handle_;
        handle_ = {};
        return h;
    }

private:
    explicit Sequence(Handle h) : handle_(h) {}
    Handle handle_;
};

class SequenceScheduler {
public:
    explicit SequenceScheduler(const double& now) : now_(now) {}
    // The pause (see Engine::set_paused). A wait made by an owner whose object pauses (its
    // mark, see Object::set_pauses) counts its seconds on `play_now`, the clock that stands still
    // while paused, and while `*paused` its frame waits do not resume either. Owners are looked
    // up in `scene`. Without this every owner runs on `now`.
    void set_pause(const double* play_now, const Scene* scene, const bool* paused) {
        play_now_ = play_now;
        scene_ = scene;
        paused_ = paused;
    }
    SequenceScheduler(const SequenceScheduler&) = delete;
    SequenceScheduler& operator=(const SequenceScheduler&) = delete;
    ~SequenceScheduler();

    void start(ObjectId owner, Sequence sequence);
    // Resumes waits that are due at `now` and next-frame waits made before this frame.
    void resume_due();
    // Resumes only the waits of seconds that are due at `now` (after each physics step).
    void resume_timed();
    void resume_end_of_frame();
    // Ends every sequence of `owner`; one that is running right now ends at its next wait.
    void cancel_owner(ObjectId owner);
    void cancel_all();
    // Called by the frame loop at the start of each frame.
    void begin_frame() { ++frame_; }

    std::size_t waiting() const { return live_waits_; }
    // When a wait of `seconds` that `owner` made now would fall due, and whether on the play
    // clock (see set_pause). Waits due at the same moment on the same clock resume in one pass,
    // in the order they were made.
    struct Due {
        double at;
        bool held;
        bool operator==(const Due&) const = default;
    };
    Due due_for(ObjectId owner, double seconds) const;
    // The same for a live object, without looking it up.
    Due due_for(const Object& owner, double seconds) const {
        const bool held = play_now_ && scene_ && owner.pauses_in_hierarchy();
        return {(held ? *play_now_ : now_) + seconds, held};
    }
    double now() const { return now_; }

    // Used by the awaiters.
    enum class Kind { seconds, next_frame, end_of_frame };
    void suspend(Sequence::Handle h, Kind kind, double seconds);

private:
    struct Entry {
        Sequence::Handle handle;
        ObjectId owner;
        Kind kind;
        double due;
        std::uint64_t frame;
        bool held;  // the owner pauses: seconds on the play clock, no resumes while paused
    };
    bool paused_now() const { return paused_ && *paused_; }
    void resume(Sequence::Handle h);
    // Moves the waits of seconds due by now (on either clock) into `due`.
    void take_timed(std::vector<std::uint64_t>& due);
    void resume_orders(std::vector<std::uint64_t>& orders);
    // A wait is named in the queues by a ticket: its registration order in the high bits and
    // its slot of waits_ in the low ones, so tickets sort as the orders do and a wait is found
    // without a search.
    static constexpr int kSlotBits = 24;
    static constexpr std::uint64_t kSlotMask = (std::uint64_t{1} << kSlotBits) - 1;
    // The live wait the ticket names, or null (ended, and perhaps its slot taken again since).
    Entry* find_wait(std::uint64_t ticket);
    // Ends one wait of waits_ (its slot is free again), taking it out of its owner's list.
    void forget(std::uint32_t slot);
    static constexpr std::uint32_t kNoSlot = 0xffffffffu;
    // Live waits per owner, as lists threaded through the slots of waits_ (see Slot): the first
    // slot of each list is kept per object slot, by the generation that holds it, and in a map
    // for the rare second generation at an object slot whose list is in use. Ending an owner's
    // sequences walks its list instead of every wait, and a wait costs its owner no allocation.
    class OwnerWaits {
    public:
        // Where the owner's first wait is kept (kNoSlot while it has none), for one to be put
        // in front. Every wait of a round comes here, and almost every one finds its object's
        // slot its own (or free) and no second generation anywhere: that case is handled here,
        // the rest in first_other().
        std::uint32_t& first(ObjectId id) {
            if (id.index < heads_.size()) {
                Head& h = heads_[id.index];
                if (h.first != kNoSlot) {
                    if (h.generation == id.generation) return h.first;
                } else if (others_.empty()) {
                    h.generation = id.generation;
                    return h.first;
                }
            }
            return first_other(id);
        }
        // The owner's first wait, or kNoSlot when it has none.
        std::uint32_t first_of(ObjectId id) const {
            if (id.index < heads_.size() && heads_[id.index].first != kNoSlot &&
                heads_[id.index].generation == id.generation)
                return heads_[id.index].first;
            return others_.empty() ? kNoSlot : first_of_other(id);
        }
        // Makes `slot` the owner's first wait (kNoSlot: the owner has none left). The owner has
        // a list.
        void set_first(ObjectId id, std::uint32_t slot) {
            if (id.index < heads_.size() && heads_[id.index].first != kNoSlot &&
                heads_[id.index].generation == id.generation)
                heads_[id.index].first = slot;
            else
                set_first_other(id, slot);
        }
        void clear();

    private:
        struct Head {
            std::uint32_t generation = 0;
            std::uint32_t first = kNoSlot;  // in use while not kNoSlot
        };
        std::uint32_t& first_other(ObjectId id);
        std::uint32_t first_of_other(ObjectId id) const;
        void set_first_other(ObjectId id, std::uint32_t slot);
        static std::uint64_t key(ObjectId id) { return (std::uint64_t{id.index} << 32) | id.generation; }
        std::vector<Head> heads_;
        std::unordered_map<std::uint64_t, std::uint32_t> others_;
    };
    // (due, order) of second waits. Waits of one length made as time goes on fall due in the
    // order they were made, so each length keeps a lane sorted by (due, order) that is only
    // appended to, and what is due is taken from the lanes' fronts: a round makes thousands of
    // waits of a handful of lengths. Waits of further lengths (random ones, such as a blink's)
    // go to a heap by due time. What is due comes out in no particular order: the caller sorts.
    // The caller keeps when the first queued wait falls due (see soonest_), and takes only then.
    class TimedQueue {
    public:
        void push(double seconds, double due, std::uint64_t order);
        // Moves the order of every wait due by `until` into `out`; returns when the first wait
        // left falls due (kNever when none is left).
        double take(double until, std::vector<std::uint64_t>& out);
        TimedQueue() { forget_places(); }
        void clear() {
            lanes_.clear();
            fronts_.clear();
            forget_places();
            spill_.clear();
        }

    private:
        struct Lane {
            double seconds;
            std::vector<std::pair<double, std::uint64_t>> waits;  // sorted; taken up to `head`
            std::size_t head = 0;
            std::pair<double, std::uint64_t> last;  // waits.back() while there are waits
        };
        std::vector<Lane> lanes_;
        // Beside lanes_, when each lane's first wait falls due (kNever while it is empty): a pass
        // reads this one short list to find the lanes with something due, and most have nothing.
        std::vector<double> fronts_;
        // Where waits of a length go (its lane, or the heap), noted by the length's bits so that
        // a wait does not look through the lanes: a length keeps its place until clear(), as
        // lanes are never given up and the heap takes only lengths that found every lane taken.
        // A note taken over by another length sends the next wait of this one the long way.
        static constexpr std::int32_t kUnknown = -1, kSpilled = -2;
        struct Place {
            double seconds;
            std::int32_t lane;  // or kUnknown, kSpilled
        };
        static constexpr std::size_t kPlaceBits = 5;
        Place places_[std::size_t{1} << kPlaceBits];
        void forget_places() {
            for (Place& p : places_) p = {0, kUnknown};
        }
        std::vector<std::pair<double, std::uint64_t>> spill_;  // a heap, earliest due on top
    };
    static constexpr double kNever = std::numeric_limits<double>::infinity();

    // What the passes read first, together: the pass after every physics step and the one of
    // every frame mostly find nothing due, and this tells them so from one line.
    const double& now_;
    const double* play_now_ = nullptr;
    // No wait of timed_ (of play_timed_) is due before these, so a pass with nothing due reads
    // neither queue.
    double soonest_ = kNever, play_soonest_ = kNever;
    std::uint64_t frame_ = 0;
    std::uint64_t next_order_ = 1;
    const bool* paused_ = nullptr;
    const Scene* scene_ = nullptr;
    // Whether a wait of seconds is due by now, on either clock.
    bool timed_due() const;
    // Waits in slots: an ended wait leaves a free slot (null handle) that the next wait takes,
    // so no wait costs an allocation of its own. `order` tells a slot's waits apart.
    struct Slot {
        std::uint64_t order = 0;
        Entry entry{};
        std::uint32_t prev = kNoSlot, next = kNoSlot;  // its owner's other waits (OwnerWaits)
    };
    std::vector<Slot> waits_;
    std::vector<std::uint32_t> free_slots_;
    std::size_t live_waits_ = 0;
    // Indices into waits_ so a frame looks only at what may be due; entries that were ended
    // meanwhile are skipped when met.
    TimedQueue timed_;       // second waits
    TimedQueue play_timed_;  // the same on the play clock
    // Live waits per owner, so ending an owner without waits (most deactivations) does not
    // look through every wait.
    OwnerWaits owner_waits_;
    std::vector<std::uint64_t> frame_waits_, end_waits_;
    // The lists of the passes, kept between passes for their room: what is due in
    // resume_timed(), in resume_due() and in resume_end_of_frame(), and the frame waits that
    // stay for a later frame (see take_list()).
    std::vector<std::uint64_t> due_buffer_, frame_due_buffer_, later_buffer_, end_buffer_;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> cancel_buffer_;  // and of cancel_owner()
    std::vector<Sequence::Handle> running_;
    std::vector<Sequence::Handle> cancelled_running_;
};

struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const {
        h.promise().scheduler->suspend(h, SequenceScheduler::Kind::seconds, seconds);
    }
    void await_resume() const noexcept {}
};
struct WaitNextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const {
        h.promise().scheduler->suspend(h, SequenceScheduler::Kind::next_frame, 0);
    }
    void await_resume() const noexcept {}
};
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Sequence::Handle h) const {
        h.promise().scheduler->suspend(h, SequenceScheduler::Kind::end_of_frame, 0);
    }
    void await_resume() const noexcept {}
};

inline WaitSeconds wait(double seconds) { return {seconds}; }
inline WaitNextFrame next_frame() { return {}; }
inline WaitEndOfFrame end_of_frame() { return {}; }

}  // namespace qt
