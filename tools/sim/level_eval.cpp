#include "tools/sim/level_eval.hpp"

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

}  // namespace qt::sim
