// The whole game's costs: from nothing to the first frame of the scene (engine, services, saved
// progress, the scene template, the start-up clips, and with the off-screen renderer the first
// drawing with every texture it needs), and one frame during a campaign round while the candies
// fall and crush, with and without drawing (software renderer, 540 x 960).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "board/board.hpp"
#include "board/card.hpp"
#include "board/register.hpp"
#include "controller/game_all.hpp"
#include "controller/game_services.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/scene.hpp"
#include "platform/sdl/display.hpp"
#include "platform/settings_store.hpp"
#include "platform/templates.hpp"

namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
    const fs::path p = fs::temp_directory_path() / ("qt-bench-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A started game on an empty data folder, optionally drawing off-screen.
struct Game {
    explicit Game(const fs::path& dir, bool draw)
        : data(dir), settings(dir / "settings.db"), engine(qt::EngineConfig{.seed = 3}) {
        engine.data = &data;
        engine.settings = &settings;
        qt::register_game_components();
        qt::install_game_services(engine, data);
        if (draw) {
            display = std::make_unique<qt::SdlDisplay>(engine, qt::DisplayOptions{});
            display->attach();
        }
        engine.templates().instantiate("Scene/Game");
        game = qt::GameAll::find(engine.scene());
    }
    ~Game() {
        engine.draw = nullptr;
        display.reset();
    }
    void frame() {
        engine.frame(1.0 / 60);
        if (display) display->end_frame();
    }
    qt::KartInLevel* kart() {
        qt::Object* home = game->CandyHome.get();
        qt::Object* b = home && home->child_count() ? home->child(0) : nullptr;
        auto* level = b ? b->get<qt::PlayGameInLevel>() : nullptr;
        qt::Object* k = level ? level->Kart.get() : nullptr;
        return k && k->active_in_hierarchy() ? k->get<qt::KartInLevel>() : nullptr;
    }
    // Home, a round of level 1, the card dropped at the level's answer.
    void to_falling_candies() {
        frame();  // the controller starts and plays its start-up clips
        for (int i = 0; i < 200 && game->object().get<qt::Animation>()->is_playing(); ++i) frame();
        game->invoke("PlayAnimationPlay");
        for (int i = 0; i < 200 && !(kart() && !kart()->CandyCard.empty()); ++i) frame();
        qt::KartInLevel* k = kart();
        if (!k) throw std::runtime_error("no card on the board");
        k->begin_turn(true);  // level 1 wants one quarter turn
        while (k->Movied) frame();
        k->DropCandy();
    }

    qt::DataFolder data;
    qt::SettingsStore settings;
    qt::Engine engine;
    std::unique_ptr<qt::SdlDisplay> display;
    qt::GameAll* game = nullptr;
};

void cold_start(benchmark::State& state, bool draw) {
    qt::log::set_threshold(qt::log::Level::error);
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = fresh_dir("start");
        state.ResumeTiming();
        {
            Game g(dir, draw);
            g.frame();
            benchmark::DoNotOptimize(g.game);
        }
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
}

void BM_StartToFirstFrame(benchmark::State& state) { cold_start(state, false); }
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_StartToFirstFrameDrawn(benchmark::State& state) { cold_start(state, true); }
BENCHMARK(BM_StartToFirstFrameDrawn)->Unit(benchmark::kMillisecond);

// One frame while the dropped candies fall, land and crush: the first four seconds after the drop,
// again and again on fresh games.
void round_frame(benchmark::State& state, bool draw) {
    qt::log::set_threshold(qt::log::Level::error);
    const fs::path dir = fresh_dir("round");
    std::unique_ptr<Game> g;
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            state.PauseTiming();
            g.reset();
            fs::remove_all(dir);
            fs::create_directories(dir);
            g = std::make_unique<Game>(dir, draw);
            g->to_falling_candies();
            left = 240;
            state.ResumeTiming();
        }
        g->frame();
        --left;
    }
    g.reset();
    fs::remove_all(dir);
}

void BM_RoundFrame(benchmark::State& state) { round_frame(state, false); }
BENCHMARK(BM_RoundFrame)->Unit(benchmark::kMicrosecond);

void BM_RoundFrameDrawn(benchmark::State& state) { round_frame(state, true); }
BENCHMARK(BM_RoundFrameDrawn)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
