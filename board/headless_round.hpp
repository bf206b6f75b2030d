#pragma once
// One campaign round played headless through the real components, templates and frame loop:
// the board is built from a level string, the card is turned by quarter turns counter-clockwise,
// dropped, and the frame loop runs until the board watcher decides. The simulator, the level
// generator, tests and benchmarks all play rounds this way.

#include <cstdint>
#include <functional>
#include <string>

namespace qt {

class Engine;
class PhysicsTrace;

struct RoundOptions {
    double fps = 60;
    std::uint64_t seed = 1;
    double max_seconds = 120;  // game seconds after the drop before giving up
    PhysicsTrace* physics_trace = nullptr;  // told all the round asks of Box2D (see physics_trace.hpp)
};

struct RoundResult {
    bool decided = false;  // the watcher reported an outcome
    bool cleared = false;
    int left = 0;          // candies left on the board
    int crushed = 0;       // candies crushed
    double seconds = 0;    // game seconds from the drop to the outcome
    int turns = 0;
    int groups = 0;        // groups crushed, a measure of how long the chains ran
    std::uint64_t frames = 0;
};

// Throws std::invalid_argument for a malformed level string.
RoundResult play_round(const std::string& level, int turns, const RoundOptions& options = {});

// The same with access to the engine after the board is built (tests look inside).
RoundResult play_round(const std::string& level, int turns, const RoundOptions& options,
                       const std::function<void(Engine&)>& inspect_after);

// The same round on the group board ("Prefab/PlayGameInGrops", the group card, candies and
// watcher), as an opponent plays a created card: cleared when the group watcher reports no candy
// left.
RoundResult play_group_round(const std::string& level, int turns, const RoundOptions& options = {});

}  // namespace qt
