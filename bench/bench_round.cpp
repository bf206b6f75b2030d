// One campaign round of a mid-table level played headless through the real components, against
// raw Box2D stepping the same bodies (the board's resting candies and the card's falling ones)
// for as many steps. Reports game seconds simulated per CPU second.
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

// How many physics steps the round lasts: played once a process, not at each of the benchmark's
// runs, so that nothing but the raw stepping is counted when the benchmark is run under callgrind.
int round_steps() {
    static const int steps = [] {
        const std::string& level = mid_level();
        qt::log::set_threshold(qt::log::Level::error);
        qt::register_game_components();
        const qt::RoundResult r = qt::play_round(level, level[0] - '0', qt::RoundOptions{.fps = 60});
        return static_cast<int>(static_cast<double>(r.frames) / 60.0 / 0.02);
    }();
    return steps;
}

// The same bodies in raw Box2D: every board candy kinematic (box and sensor circle), the card's
// candies dynamic from their places, stepped for as long as the round lasts.
void BM_RawBox2DSameBodies(benchmark::State& state) {
    const std::string& level = mid_level();
    const int steps = round_steps();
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
BENCHMARK(BM_RawBox2DSameBodies)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
