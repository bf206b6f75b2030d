// A round's Box2D work told to a trace and asked again of a bare Box2D world: if the physics
// world ever changes Box2D without telling its trace, the replayed bodies stop matching.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <string>

#include "board/headless_round.hpp"
#include "board/level_table.hpp"
#include "board/register.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/physics_recording.hpp"

namespace qt {
namespace {

TEST(PhysicsTrace, ARoundReplayedInBareBox2DEndsTheSame) {
    // A right turn (landings, crushes, candies released from above) and a wrong one (the card
    // lands and stays), at the rates the simulator proves levels at.
    const ListList table;
    register_game_components();
    const std::string& level = table.entries()[100].text;
    const int answer = level[0] - '0';
    for (const auto& [turns, fps] : {std::pair{answer, 60.0}, {(answer + 1) % 4, 30.0}, {answer, 120.0}}) {
        PhysicsRecording recording;
        int bodies_at_end = 0;
        const RoundResult r = play_round(level, turns, RoundOptions{.fps = fps, .physics_trace = &recording},
                                         [&](Engine& engine) {
                                             recording.finish(engine.physics().box2d());
                                             bodies_at_end = engine.physics().box2d().GetBodyCount();
                                         });
        SCOPED_TRACE("turns " + std::to_string(turns) + " at " + std::to_string(fps) + " fps");
        ASSERT_TRUE(r.decided);
        EXPECT_EQ(recording.unsupported(), 0);
        EXPECT_GT(recording.steps(), 100);
        EXPECT_GT(recording.bodies(), static_cast<std::size_t>(bodies_at_end)) << "some bodies went in the round";
        EXPECT_EQ(recording.replay(), 0);
    }
}

}  // namespace
}  // namespace qt
