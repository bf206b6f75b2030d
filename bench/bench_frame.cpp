// One frame of the runtime with a board-like load against raw Box2D stepping the same bodies:
// 70 resting kinematic candies whose trigger circles touch their neighbours, and 30 dynamic
// candies falling onto them from high above (lifted back up every 150 frames, in both runs).
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include "raw_candy.hpp"

#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"

namespace {

constexpr int kRestCols = 10, kRestRows = 7, kFalling = 30, kLiftEvery = 150;

struct Listener : qt::ComponentOf<Listener> {
    static constexpr std::string_view kTypeName = "BenchListener";
    int heard = 0;
    void on_contact_begin(const qt::Hit&) override { ++heard; }
    void on_trigger_enter(const qt::Hit&) override { ++heard; }
    void on_trigger_stay(const qt::Hit&) override { ++heard; }
    void on_trigger_exit(const qt::Hit&) override { ++heard; }
};

qt::Vec2 rest_at(int i) { return {float(i % kRestCols) - 4.5f, float(i / kRestCols)}; }
qt::Vec2 fall_at(int i) { return {float(i % kRestCols) - 4.5f + 0.05f * float(i), 40.0f + 2.0f * float(i / kRestCols)}; }

void BM_RuntimeFrame(benchmark::State& state) {
    qt::Engine engine(qt::EngineConfig{.seed = 1});
    std::vector<qt::Object*> falling;
    for (int i = 0; i < kRestCols * kRestRows + kFalling; ++i) {
        const bool rests = i < kRestCols * kRestRows;
        qt::Object& o = engine.scene().create("candy");
        o.set_position(rests ? rest_at(i) : fall_at(i - kRestCols * kRestRows));
        o.add<qt::Body>(rests ? qt::BodyType::kinematic : qt::BodyType::dynamic);
        o.add<qt::BoxCollider>(qt::Vec2{0.9f, 1});
        o.add<qt::CircleCollider>(rests ? 0.55f : 0.4f, true);
        o.add<Listener>();
        if (!rests) falling.push_back(&o);
    }
    int frame = 0;
    for (auto _ : state) {
        if (++frame % kLiftEvery == 0)
            for (std::size_t i = 0; i < falling.size(); ++i) {
                // Upright again, as the raw twin below lifts its bodies.
                falling[i]->set_position(fall_at(int(i)));
                falling[i]->set_rotation_z(0);
            }
        engine.frame(0.02);
    }
    state.counters["trigger_pairs"] = double(engine.physics().trigger_pair_count());
}
BENCHMARK(BM_RuntimeFrame);
// Ten lift cycles exactly, for instruction counts that repeat (callgrind).
BENCHMARK(BM_RuntimeFrame)->Iterations(10 * kLiftEvery);

void BM_RawBox2DStep(benchmark::State& state) {
    b2World world({0, -9.81f});
    std::vector<b2Body*> falling;
    for (int i = 0; i < kRestCols * kRestRows + kFalling; ++i) {
        const bool rests = i < kRestCols * kRestRows;
        const qt::Vec2 p = rests ? rest_at(i) : fall_at(i - kRestCols * kRestRows);
        b2Body* body = add_raw_candy(world, p.x, p.y, !rests, rests ? 0.55f : 0.4f);
        if (!rests) falling.push_back(body);
    }
    int frame = 0;
    for (auto _ : state) {
        if (++frame % kLiftEvery == 0)
            for (std::size_t i = 0; i < falling.size(); ++i) {
                const qt::Vec2 p = fall_at(int(i));
                falling[i]->SetTransform({p.x, p.y}, 0);
                falling[i]->SetAwake(true);
            }
        world.Step(0.02f, 8, 3);
    }
}
BENCHMARK(BM_RawBox2DStep);
BENCHMARK(BM_RawBox2DStep)->Iterations(10 * kLiftEvery);

}  // namespace

BENCHMARK_MAIN();
