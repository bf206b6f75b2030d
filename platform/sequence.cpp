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
    Entry e{h, h.promise().owner, kind, now_ + seconds, frame_};
    waiting_.emplace(next_order_++, e);
}

void SequenceScheduler::resume(Sequence::Handle h) {
    running_.push_back(h);
    h.resume();
    running_.pop_back();
    auto cancelled = std::find(cancelled_running_.begin(), cancelled_running_.end(), h);
    const bool was_cancelled = cancelled != cancelled_running_.end();
    if (was_cancelled) cancelled_running_.erase(cancelled);
    if (h.done() || was_cancelled) {
        // It may have suspended again before being cancelled: forget that wait.
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
            if (it->second.handle == h) {
                waiting_.erase(it);
                break;
            }
        }
        h.destroy();
    }
}

template <class Pred>
void SequenceScheduler::resume_matching(Pred pred) {
    // Only waits registered before this pass; a sequence that waits again resumes later.
    const std::uint64_t limit = next_order_;
    std::vector<std::uint64_t> due;
    for (auto& [order, e] : waiting_) {
        if (order >= limit) break;
        if (pred(e)) due.push_back(order);
    }
    for (std::uint64_t order : due) {
        auto it = waiting_.find(order);
        if (it == waiting_.end()) continue;  // ended by an earlier sequence of this pass
        Sequence::Handle h = it->second.handle;
        waiting_.erase(it);
        resume(h);
    }
}

void SequenceScheduler::resume_due() {
    resume_matching([this](const Entry& e) {
        if (e.kind == Kind::seconds) return e.due <= now_ + kTimeSlack;
        if (e.kind == Kind::next_frame) return e.frame < frame_;
        return false;
    });
}

void SequenceScheduler::resume_end_of_frame() {
    resume_matching([](const Entry& e) { return e.kind == Kind::end_of_frame; });
}

void SequenceScheduler::cancel_owner(ObjectId owner) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->second.owner == owner) {
            Sequence::Handle h = it->second.handle;
            it = waiting_.erase(it);
            if (std::find(running_.begin(), running_.end(), h) == running_.end()) h.destroy();
        } else {
            ++it;
        }
    }
    for (Sequence::Handle h : running_)
        if (h.promise().owner == owner &&
            std::find(cancelled_running_.begin(), cancelled_running_.end(), h) == cancelled_running_.end())
            cancelled_running_.push_back(h);
}

void SequenceScheduler::cancel_all() {
    for (auto& [order, e] : waiting_)
        if (std::find(running_.begin(), running_.end(), e.handle) == running_.end()) e.handle.destroy();
    waiting_.clear();
}

}  // namespace qt
