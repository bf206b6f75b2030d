#pragma once
// The start's phases, for measuring it: with QT_START_MARKS set, each mark prints one line to
// stderr with the process's CPU time (every thread, from its birth), the calling thread's and
// the wall clock, so the cost of a phase is the difference from the mark before. Off, a mark is
// one test of a flag read once.

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qt {

inline void start_mark(const char* phase) {
    static const bool on = [] {
        const char* v = std::getenv("QT_START_MARKS");
        return v && *v;
    }();
    if (!on) return;
    timespec process{}, thread{}, wall{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    clock_gettime(CLOCK_MONOTONIC, &wall);
    auto ms = [](const timespec& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6; };
    std::fprintf(stderr, "start: %-16s process %8.2f ms  thread %8.2f ms  wall %12.3f ms\n", phase, ms(process), ms(thread),
                 ms(wall));
}

}  // namespace qt
