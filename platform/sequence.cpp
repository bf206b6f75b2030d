#include "platform/sequence.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/log.hpp"

namespace qt {

namespace {
// Resumes a wait a hair early rather than a frame late: 0.8 s waits on a 60 fps clock must
// resume on frame 48 even though 48 * (1/60) is not exactly 0.8 in binary.
constexpr double kTimeSlack = 1e-6;
}  // namespace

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

void SequenceScheduler::suspend(Sequence::Handle h, Kind kind, double seconds) {
    const std::uint64_t order = next_order_++;
    const bool held = play_now_ && held_ && held_(h.promise().owner);
    Entry e{h, h.promise().owner, kind, (held ? *play_now_ : now_) + seconds, frame_, held};
    waiting_.emplace_hint(waiting_.end(), order, e);
    ++owner_waits_[owner_key(e.owner)];
    if (kind == Kind::seconds) (held ? play_timed_ : timed_).emplace(e.due, order);
    else if (kind == Kind::next_frame) frame_waits_.push_back(order);
    else end_waits_.push_back(order);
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
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->second.handle == h) {
                forget(it);
                break;
            }
        }
        h.destroy();
    } else if (h.done()) {
        h.destroy();
    }
}

void SequenceScheduler::forget(std::map<std::uint64_t, Entry>::iterator it) {
    auto count = owner_waits_.find(owner_key(it->second.owner));
    if (count != owner_waits_.end() && --count->second == 0) owner_waits_.erase(count);
    waiting_.erase(it);
}

void SequenceScheduler::resume_orders(std::vector<std::uint64_t>& orders) {
    // In registration order; a sequence that waits again is registered anew and resumes later.
    std::sort(orders.begin(), orders.end());
    for (std::uint64_t order : orders) {
        auto it = waiting_.find(order);
        if (it == waiting_.end()) continue;  // ended by an earlier sequence of this pass
        Sequence::Handle h = it->second.handle;
        forget(it);
        resume(h);
    }
}

void SequenceScheduler::take_timed(std::vector<std::uint64_t>& due) {
    // Every queued wait was registered before this call, so all that are due are taken.
    auto take = [&](TimedQueue& timed, double now) {
        while (!timed.empty() && timed.top().first <= now + kTimeSlack) {
            due.push_back(timed.top().second);
            timed.pop();
        }
    };
    take(timed_, now_);
    if (play_now_) take(play_timed_, *play_now_);
}

void SequenceScheduler::resume_timed() {
    std::vector<std::uint64_t> due;
    take_timed(due);
    if (!due.empty()) resume_orders(due);
}

void SequenceScheduler::resume_due() {
    std::vector<std::uint64_t> due;
    take_timed(due);
    const bool paused = paused_now();
    std::vector<std::uint64_t> later;
    for (std::uint64_t order : frame_waits_) {
        auto it = waiting_.find(order);
        if (it == waiting_.end()) continue;
        if (it->second.frame < frame_ && !(paused && it->second.held)) due.push_back(order);
        else later.push_back(order);
    }
    frame_waits_.swap(later);
    resume_orders(due);
}

void SequenceScheduler::resume_end_of_frame() {
    std::vector<std::uint64_t> due;
    due.swap(end_waits_);
    if (paused_now()) {
        std::erase_if(due, [&](std::uint64_t order) {
            auto it = waiting_.find(order);
            if (it == waiting_.end() || !it->second.held) return false;
            end_waits_.push_back(order);
            return true;
        });
    }
    resume_orders(due);
}

void SequenceScheduler::cancel_owner(ObjectId owner) {
    auto count = owner_waits_.find(owner_key(owner));
    std::uint32_t left = count == owner_waits_.end() ? 0 : count->second;
    for (auto it = waiting_.begin(); left > 0 && it != waiting_.end();) {
        if (it->second.owner == owner) {
            Sequence::Handle h = it->second.handle;
            it = waiting_.erase(it);
            --left;
            if (std::find(running_.begin(), running_.end(), h) == running_.end()) h.destroy();
        } else {
            ++it;
        }
    }
    if (count != owner_waits_.end()) owner_waits_.erase(count);
    for (Sequence::Handle h : running_)
        if (h.promise().owner == owner &&
            std::find(cancelled_running_.begin(), cancelled_running_.end(), h) == cancelled_running_.end())
            cancelled_running_.push_back(h);
}

void SequenceScheduler::cancel_all() {
    for (auto& [order, e] : waiting_)
        if (std::find(running_.begin(), running_.end(), e.handle) == running_.end()) e.handle.destroy();
    waiting_.clear();
    owner_waits_.clear();
    timed_ = {};
    play_timed_ = {};
    frame_waits_.clear();
    end_waits_.clear();
}

}  // namespace qt
