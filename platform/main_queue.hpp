#pragma once
// Work handed to the main loop from other threads (network completions, listener calls).
// Any thread may post; only the main loop drains, once per frame, in posting order.

#include <functional>
#include <mutex>
#include <vector>

namespace qt {

class MainQueue {
public:
    void post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
    }

    // Runs everything posted so far; work posted while draining waits for the next drain.
    // Returns how many calls ran.
    std::size_t drain() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
        }
        for (auto& fn : batch) fn();
        return batch.size();
    }

    bool empty() const {
        std::lock_guard lock(mutex_);
        return pending_.empty();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

}  // namespace qt
