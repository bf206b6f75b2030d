/*
 * Plays one level at turns 0 to 3 and tallies which of them clear it, and sizes the thread count
 * for such work.
 */
#include "tools/sim/level_eval.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace qt::sim {

TurnResults play_all_turns(const std::string& level, double fps, std::uint64_t seed) {
    TurnResults t;
    RoundOptions options;
    options.fps = fps;
    options.seed = seed;
    for (int k = 0; k < 4; ++k) {
        t.turns[k] = play_round(level, k, options);
        if (t.turns[k].cleared) {
            ++t.clearing;
            if (t.first_clear < 0) t.first_clear = k;
        }
    }
    return t;
}

int default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        // An empty set falls through like a failed call; the fallback may report 0, hence the
        // floor of 1.
        if (const int usable = CPU_COUNT(&set); usable > 0) return usable;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qt::sim
