#include "platform/sequence.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/log.hpp"
#include "platform/scene.hpp"

namespace qt {

namespace {
// Resumes a wait a hair early rather than a frame late: 0.8 s waits on a 60 fps clock must
// resume on frame 48 even though 48 * (1/60) is not exactly 0.8 in binary.
constexpr double kTimeSlack = 1e-6;

// A pass takes its list out of where it is kept while it runs (what it resumes may run another
// pass, which then starts a list of its own) and gives it back empty, with its room.
std::vector<std::uint64_t> take_list(std::vector<std::uint64_t>& kept) {
    std::vector<std::uint64_t> list;
    list.swap(kept);
    list.clear();
    return list;
}
void give_back(std::vector<std::uint64_t>& kept, std::vector<std::uint64_t>& list) {
    list.clear();
    if (list.capacity() > kept.capacity()) kept.swap(list);
}
}  // namespace

namespace {
// Freed frames by size class (multiples of kFrameGrain), kept for the thread's next sequences:
// each class is a list threaded through the freed frames themselves (a kept frame's first bytes
// name the next one), so keeping a frame and taking one back touch only the list's head and
// the frame. Not used in sanitizer builds, so that a frame used after its end is still caught
// there.
constexpr std::size_t kFrameGrain = 64, kFrameClasses = 32;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kKeepFrames = false;
#else
constexpr bool kKeepFrames = true;
#endif
struct KeptFrame {
    KeptFrame* next;
};
// All zero at the thread's start and with nothing to do at its end, so each use reads it
// directly. The frames are given back to the heap as the thread ends (FrameReleaser); a frame
// freed after that (by a static engine at exit) goes back to the heap at once.
struct KeptFrames {
    KeptFrame* first[kFrameClasses];
    bool releaser;  // this thread's FrameReleaser stands
    bool released;  // and has given the frames back
};
thread_local KeptFrames kept_frames{};
struct FrameReleaser {
    ~FrameReleaser() {
        kept_frames.released = true;
        for (KeptFrame*& first : kept_frames.first)
            while (KeptFrame* f = first) {
                first = f->next;
                ::operator delete(f);
            }
    }
};
// Keeps a freed frame of class `c`; false once the thread's frames have been given back.
bool keep_frame(void* frame, std::size_t c) {
    if (kept_frames.released) return false;
    if (!kept_frames.releaser) {
        thread_local FrameReleaser releaser;
        (void)releaser;
        kept_frames.releaser = true;
    }
    kept_frames.first[c] = new (frame) KeptFrame{kept_frames.first[c]};
    return true;
}
}  // namespace

void* Sequence::promise_type::operator new(std::size_t size) {
    const std::size_t c = (size + kFrameGrain - 1) / kFrameGrain;
    if (!kKeepFrames || c >= kFrameClasses) return ::operator new(size);
    if (KeptFrame* f = kept_frames.first[c]) {
        kept_frames.first[c] = f->next;
        return f;
    }
    return ::operator new(c * kFrameGrain);
}

void Sequence::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    const std::size_t c = (size + kFrameGrain - 1) / kFrameGrain;
    if (kKeepFrames && c < kFrameClasses && keep_frame(frame, c)) return;
    ::operator delete(frame);
}

void Sequence::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        log::error(std::string("timed sequence ended by an exception: ") + e.what());
    } catch (...) {
        log::error("timed sequence ended by an unknown exception");
    }
}

SequenceScheduler::~SequenceScheduler() { cancel_all(); }

void SequenceScheduler::start(ObjectId owner, Sequence sequence) {
    Sequence::Handle h = sequence.release();
    if (!h) return;
    h.promise().scheduler = this;
    h.promise().owner = owner;
    resume(h);
}

SequenceScheduler::Due SequenceScheduler::due_for(ObjectId owner, double seconds) const {
    const Object* o = play_now_ && scene_ ? scene_->resolve(owner) : nullptr;
    return o ? due_for(*o, seconds) : Due{now_ + seconds, false};
}

void SequenceScheduler::suspend(Sequence::Handle h, Kind kind, double seconds) {
    const std::uint64_t order = next_order_++;
    const ObjectId owner = h.promise().owner;
    const Due due = due_for(owner, seconds);
    std::uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        if (waits_.size() > kSlotMask) throw std::length_error("too many timed sequences waiting at once");
        slot = static_cast<std::uint32_t>(waits_.size());
        waits_.emplace_back();
    }
    // Filled in place rather than copied in whole: a round makes a thousand waits.
    Slot& w = waits_[slot];
    std::uint32_t& first = owner_waits_.first(owner);
    w.prev = kNoSlot;
    w.next = first;
    if (first != kNoSlot) waits_[first].prev = slot;
    first = slot;
    w.order = order;
    // Field by field: a whole Entry put together on the stack and copied over is read back in
    // pieces other than those it was written in, and each such read waits for the writes.
    Entry& e = w.entry;
    e.handle = h;
    e.owner = owner;
    e.kind = kind;
    e.due = due.at;
    e.frame = frame_;
    e.held = due.held;
    ++live_waits_;
    const std::uint64_t ticket = (order << kSlotBits) | slot;
    if (kind == Kind::seconds) {
        if (due.held) {
            play_soonest_ = std::min(play_soonest_, due.at);
            play_timed_.push(seconds, due.at, ticket);
        } else {
            soonest_ = std::min(soonest_, due.at);
            timed_.push(seconds, due.at, ticket);
        }
    }
    else if (kind == Kind::next_frame) frame_waits_.push_back(ticket);
    else end_waits_.push_back(ticket);
}

void SequenceScheduler::resume(Sequence::Handle h) {
    running_.push_back(h);
    h.resume();
    running_.pop_back();
    auto cancelled = std::find(cancelled_running_.begin(), cancelled_running_.end(), h);
    const bool was_cancelled = cancelled != cancelled_running_.end();
    if (was_cancelled) cancelled_running_.erase(cancelled);
    if (was_cancelled) {
        // It may have suspended again before being cancelled: forget that wait.
        for (std::size_t i = 0; i < waits_.size(); ++i) {
            if (waits_[i].entry.handle == h) {
                forget(static_cast<std::uint32_t>(i));
                break;
            }
        }
        h.destroy();
    } else if (h.done()) {
        h.destroy();
    }
}

SequenceScheduler::Entry* SequenceScheduler::find_wait(std::uint64_t ticket) {
    Slot& w = waits_[ticket & kSlotMask];
    if (w.order != ticket >> kSlotBits || !w.entry.handle) return nullptr;
    return &w.entry;
}

void SequenceScheduler::forget(std::uint32_t slot) {
    Slot& w = waits_[slot];
    if (w.prev != kNoSlot) waits_[w.prev].next = w.next;
    else owner_waits_.set_first(w.entry.owner, w.next);
    if (w.next != kNoSlot) waits_[w.next].prev = w.prev;
    w.entry.handle = {};
    --live_waits_;
    free_slots_.push_back(slot);
}

std::uint32_t& SequenceScheduler::OwnerWaits::first_other(ObjectId id) {
    if (!others_.empty())
        if (auto it = others_.find(key(id)); it != others_.end()) return it->second;
    if (id.index >= heads_.size()) heads_.resize(std::size_t{id.index} + 1);
    Head& h = heads_[id.index];
    if (h.first != kNoSlot) return others_.try_emplace(key(id), kNoSlot).first->second;
    h.generation = id.generation;
    return h.first;
}

std::uint32_t SequenceScheduler::OwnerWaits::first_of_other(ObjectId id) const {
    auto it = others_.find(key(id));
    return it == others_.end() ? kNoSlot : it->second;
}

void SequenceScheduler::OwnerWaits::set_first_other(ObjectId id, std::uint32_t slot) {
    auto it = others_.find(key(id));
    if (it == others_.end()) return;
    if (slot == kNoSlot) others_.erase(it);
    else it->second = slot;
}

void SequenceScheduler::OwnerWaits::clear() {
    heads_.clear();
    others_.clear();
}

void SequenceScheduler::resume_orders(std::vector<std::uint64_t>& orders) {
    // In registration order; a sequence that waits again is registered anew and resumes later.
    std::sort(orders.begin(), orders.end());
    for (std::uint64_t ticket : orders) {
        Entry* e = find_wait(ticket);
        if (!e) continue;  // ended by an earlier sequence of this pass
        Sequence::Handle h = e->handle;
        forget(static_cast<std::uint32_t>(ticket & kSlotMask));
        resume(h);
    }
}

void SequenceScheduler::TimedQueue::push(double seconds, double due, std::uint64_t order) {
    // Past this many lengths, waits go to the heap.
    constexpr std::size_t kMaxLanes = 16, kLaneRoom = 64;
    const std::pair<double, std::uint64_t> item{due, order};
    std::uint64_t bits;
    std::memcpy(&bits, &seconds, sizeof bits);
    Place& place = places_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kPlaceBits)];
    std::int32_t at = place.lane;
    if (at == kUnknown || !(place.seconds == seconds)) {
        // No two lanes have one length, so the lane found first is the only one.
        std::size_t i = 0;
        while (i < lanes_.size() && lanes_[i].seconds != seconds) ++i;
        if (i < lanes_.size()) {
            at = static_cast<std::int32_t>(i);
        } else if (lanes_.size() >= kMaxLanes) {
            at = kSpilled;
        } else {
            at = static_cast<std::int32_t>(lanes_.size());
            if (lanes_.empty()) {
                lanes_.reserve(kMaxLanes);
                fronts_.reserve(kMaxLanes);
            }
            lanes_.push_back(Lane{seconds, {}, 0, {}});
            // Room for the waits a lane holds at once in a round, as a start.
            lanes_.back().waits.reserve(kLaneRoom);
            fronts_.push_back(kNever);
        }
        place = {seconds, at};
    }
    if (at == kSpilled) {
        spill_.push_back(item);
        std::push_heap(spill_.begin(), spill_.end(), std::greater<>());
        return;
    }
    Lane& lane = lanes_[static_cast<std::size_t>(at)];
    // A clock never runs back, so this is an append; the insert keeps a lane sorted were it not.
    // An append to a lane with waits leaves its front as it is.
    auto& w = lane.waits;
    if (w.size() == lane.head) {
        w.push_back(item);
        lane.last = item;
        fronts_[static_cast<std::size_t>(at)] = w[lane.head].first;
    } else if (!(item < lane.last)) {
        w.push_back(item);
        lane.last = item;
    } else {
        w.insert(std::upper_bound(w.begin() + static_cast<std::ptrdiff_t>(lane.head), w.end(), item), item);
        fronts_[static_cast<std::size_t>(at)] = w[lane.head].first;
    }
}

double SequenceScheduler::TimedQueue::take(double until, std::vector<std::uint64_t>& out) {
    double earliest = kNever;
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        if (fronts_[i] <= until) {
            Lane& l = lanes_[i];
            auto& w = l.waits;
            while (l.head < w.size() && w[l.head].first <= until) out.push_back(w[l.head++].second);
            if (l.head == w.size()) {
                w.clear();
                l.head = 0;
            } else if (l.head > 64 && l.head * 2 > w.size()) {
                w.erase(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(l.head));
                l.head = 0;
            }
            fronts_[i] = l.head < w.size() ? w[l.head].first : kNever;
        }
        earliest = std::min(earliest, fronts_[i]);
    }
    while (!spill_.empty() && spill_.front().first <= until) {
        out.push_back(spill_.front().second);
        std::pop_heap(spill_.begin(), spill_.end(), std::greater<>());
        spill_.pop_back();
    }
    if (!spill_.empty()) earliest = std::min(earliest, spill_.front().first);
    return earliest;
}

bool SequenceScheduler::timed_due() const {
    return soonest_ <= now_ + kTimeSlack || (play_now_ && play_soonest_ <= *play_now_ + kTimeSlack);
}

void SequenceScheduler::take_timed(std::vector<std::uint64_t>& due) {
    // Every queued wait was registered before this call, so all that are due are taken.
    if (soonest_ <= now_ + kTimeSlack) soonest_ = timed_.take(now_ + kTimeSlack, due);
    if (play_now_ && play_soonest_ <= *play_now_ + kTimeSlack)
        play_soonest_ = play_timed_.take(*play_now_ + kTimeSlack, due);
}

void SequenceScheduler::resume_timed() {
    // After every physics step; mostly nothing is due.
    if (!timed_due()) return;
    std::vector<std::uint64_t> due = take_list(due_buffer_);
    take_timed(due);
    if (!due.empty()) resume_orders(due);
    give_back(due_buffer_, due);
}

void SequenceScheduler::resume_due() {
    if (frame_waits_.empty() && !timed_due()) return;
    std::vector<std::uint64_t> due = take_list(frame_due_buffer_);
    take_timed(due);
    const bool paused = paused_now();
    std::vector<std::uint64_t> later = take_list(later_buffer_);
    for (std::uint64_t order : frame_waits_) {
        const Entry* e = find_wait(order);
        if (!e) continue;
        if (e->frame < frame_ && !(paused && e->held)) due.push_back(order);
        else later.push_back(order);
    }
    frame_waits_.swap(later);
    give_back(later_buffer_, later);
    if (!due.empty()) resume_orders(due);
    give_back(frame_due_buffer_, due);
}

void SequenceScheduler::resume_end_of_frame() {
    if (end_waits_.empty()) return;
    // The waits made from here on go to the kept list's room.
    std::vector<std::uint64_t> due = take_list(end_buffer_);
    due.swap(end_waits_);
    if (paused_now()) {
        std::erase_if(due, [&](std::uint64_t order) {
            const Entry* e = find_wait(order);
            if (!e || !e->held) return false;
            end_waits_.push_back(order);
            return true;
        });
    }
    if (!due.empty()) resume_orders(due);
    give_back(end_buffer_, due);
}

void SequenceScheduler::cancel_owner(ObjectId owner) {
    if (const std::uint32_t first = owner_waits_.first_of(owner); first != kNoSlot) {
        // The owner's waits end in the order they were made. The list reuses the last call's
        // buffer (a frame's end may run further cancellations).
        std::vector<std::pair<std::uint64_t, std::uint32_t>> mine;
        mine.swap(cancel_buffer_);
        mine.clear();
        for (std::uint32_t slot = first; slot != kNoSlot; slot = waits_[slot].next)
            mine.emplace_back(waits_[slot].order, slot);
        owner_waits_.set_first(owner, kNoSlot);
        if (mine.size() > 1) std::sort(mine.begin(), mine.end());
        for (const auto& [order, slot] : mine) {
            Entry& e = waits_[slot].entry;
            Sequence::Handle h = e.handle;
            e.handle = {};
            --live_waits_;
            free_slots_.push_back(slot);
            if (std::find(running_.begin(), running_.end(), h) == running_.end()) h.destroy();
        }
        if (mine.capacity() > cancel_buffer_.capacity()) cancel_buffer_.swap(mine);
    }
    for (Sequence::Handle h : running_)
        if (h.promise().owner == owner &&
            std::find(cancelled_running_.begin(), cancelled_running_.end(), h) == cancelled_running_.end())
            cancelled_running_.push_back(h);
}

void SequenceScheduler::cancel_all() {
    // In the order the waits were made.
    std::vector<std::pair<std::uint64_t, Sequence::Handle>> live;
    for (const Slot& w : waits_)
        if (w.entry.handle) live.emplace_back(w.order, w.entry.handle);
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, h] : live)
        if (std::find(running_.begin(), running_.end(), h) == running_.end()) h.destroy();
    waits_.clear();
    free_slots_.clear();
    live_waits_ = 0;
    owner_waits_.clear();
    timed_.clear();
    play_timed_.clear();
    soonest_ = play_soonest_ = kNever;
    frame_waits_.clear();
    end_waits_.clear();
}

}  // namespace qt
