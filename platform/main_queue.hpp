#pragma once
// Work handed to the main loop from other threads (network completions, listener calls).
// Any thread may post; only the main loop drains, once per frame, in posting order.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace qt {

class MainQueue {
public:
    void post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
        posted_.store(true, std::memory_order_release);
    }

    // Runs everything posted so far; work posted while draining waits for the next drain.
    // Returns how many calls ran.
    std::size_t drain() {
        // Most frames nothing was posted: they pass without taking the lock. Work posted as this
        // is read waits for the next drain, as work posted while draining does.
        if (!posted_.load(std::memory_order_acquire)) return 0;
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
            posted_.store(false, std::memory_order_relaxed);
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
    std::atomic<bool> posted_{false};  // set with each post, cleared when a drain takes them
};

}  // namespace qt
