// One campaign round of a mid-table level played headless through the real components, against
// raw Box2D stepping the same bodies: the round's own physics replayed without the game (every
// body the round made, changed and destroyed, at the same steps), and a rougher reference kept
// from before the replay, the board and card as they start stepped as long. Reports game
// seconds simulated per CPU second.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include "raw_candy.hpp"

#include "board/headless_round.hpp"
#include "board/level_stats.hpp"
#include "board/level_table.hpp"
#include "board/register.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/physics_recording.hpp"
#include "platform/present/particles.hpp"
#include "platform/scene.hpp"

namespace {

const std::string& mid_level() {
    static const std::string s = qt::ListList().ListScenes(25, 0);  // level 101
    return s;
}

void BM_CampaignRound(benchmark::State& state) {
    qt::log::set_threshold(qt::log::Level::error);
    qt::register_game_components();
    // The round as the simulator plays it: nothing draws, so particles only age.
    qt::ParticleSystem::set_drawn(false);
    const std::string& level = mid_level();
    const int answer = level[0] - '0';
    double game_seconds = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const qt::RoundResult r = qt::play_round(level, answer, qt::RoundOptions{.fps = 60});
        benchmark::DoNotOptimize(r.cleared);
        game_seconds += static_cast<double>(r.frames) / 60.0;
        frames += r.frames;
    }
    state.counters["game_s_per_cpu_s"] = benchmark::Counter(game_seconds, benchmark::Counter::kIsRate);
    state.counters["frames_per_round"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CampaignRound)->Unit(benchmark::kMillisecond);

// Every change the round asks of Box2D, taken down once a process from a round played as
// BM_CampaignRound plays it (not at each of a benchmark's runs, so that nothing but the raw
// stepping is counted when the raw benchmarks are run under callgrind).
const qt::PhysicsRecording& round_physics() {
    static const qt::PhysicsRecording recording = [] {
        const std::string& level = mid_level();
        qt::log::set_threshold(qt::log::Level::error);
        qt::register_game_components();
        qt::ParticleSystem::set_drawn(false);
        qt::PhysicsRecording r;
        qt::play_round(level, level[0] - '0', qt::RoundOptions{.fps = 60, .physics_trace = &r},
                       [&](qt::Engine& engine) { r.finish(engine.physics().box2d()); });
        return r;
    }();
    return recording;
}

// The bodies the round starts with, in raw Box2D: every board candy kinematic (box and sensor
// circle), the card's candies dynamic from their places, stepped for as long as the round lasts;
// nothing lands, is crushed or falls after a crush. The reference the figures were first taken
// against.
void BM_RawBox2DStartingBodies(benchmark::State& state) {
    const std::string& level = mid_level();
    const int steps = round_physics().steps();
    const qt::board::LevelShape shape = qt::board::shape_of(level);
    double game_seconds = 0;
    for (auto _ : state) {
        b2World world({0, -9.81f});
        auto add = [&](float x, float y, bool dynamic, float gravity) {
            add_raw_candy(world, x, y, dynamic, 0.4f, gravity, true);
        };
        for (int col = 0; col < 9; ++col)
            for (int row = 0; row < shape.heights[col]; ++row) add(float(col - 4), float(row - 7), false, 1);
        for (int i = 0; i < shape.card; ++i) add(float(i % 5 - 2), 3.0f + float(i / 5) * 4, true, 1.5f);
        b2BodyDef floor_def;
        b2Body* floor = world.CreateBody(&floor_def);
        b2PolygonShape floor_box;
        floor_box.SetAsBox(5.5f, 0.5f, {0, -8}, 0);
        floor->CreateFixture(&floor_box, 0);
        for (int i = 0; i < steps; ++i) world.Step(0.02f, 8, 3);
        game_seconds += steps * 0.02;
    }
    state.counters["game_s_per_cpu_s"] = benchmark::Counter(game_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawBox2DStartingBodies)->Unit(benchmark::kMillisecond);

// The round's own bodies in raw Box2D: its physics replayed, each body made, changed and
// destroyed as the round did it, step for step. Fails unless every body ends where it did in
// the round.
void BM_RawBox2DSameBodies(benchmark::State& state) {
    const qt::PhysicsRecording& recording = round_physics();
    if (recording.unsupported() > 0) {
        state.SkipWithError("the round asked Box2D for something the recording cannot replay");
        return;
    }
    int differing = 0;
    double game_seconds = 0;
    for (auto _ : state) {
        differing += recording.replay();
        game_seconds += recording.seconds();
    }
    if (differing > 0) state.SkipWithError("the replayed bodies did not move as the round's did");
    state.counters["game_s_per_cpu_s"] = benchmark::Counter(game_seconds, benchmark::Counter::kIsRate);
    state.counters["bodies"] = static_cast<double>(recording.bodies());
    state.counters["fixtures"] = static_cast<double>(recording.fixtures());
    state.counters["changes"] = static_cast<double>(recording.ops() - recording.steps());
}
BENCHMARK(BM_RawBox2DSameBodies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
