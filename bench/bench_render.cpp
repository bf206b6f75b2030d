// One drawn frame of a full board in the software renderer at 720 x 1280: the play background,
// the board, 73 candies with faces on it and 11 on the card (turned a little, as while dragging),
// the card and its pivot, and the interface's labels and buttons. Measured alone (scene to draw
// list to pixels) and as a whole engine frame with the draw hook, each drawn whole; and a frame
// where three candies fall, drawn over the last one where it changed. Target: at most 4 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/draw_list.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/sdl/display.hpp"

namespace {

// Indexed by a candy's number modulo 6, so the sprites repeat in a fixed order: number 7 takes R.
constexpr const char* kLetters = "BRGOPY";

// The face is a child of the candy, so moving the candy carries both sprites. Its order of 1 puts
// it over the body. Numbers divisible by 3 get face 13 and the others 01, so both images and all
// six bodies are mixed across the board.
void candy(qt::Engine& engine, qt::Object* parent, qt::Vec2 at, int i) {
    auto& c = engine.scene().create("Candy", parent);
    c.set_position(at);
    c.add<qt::SpriteRenderer>(std::string("Sprites/") + kLetters[i % 6]);
    auto& face = engine.scene().create("Face", &c);
    face.add<qt::SpriteRenderer>("Sprites/Eye/" + std::string(i % 3 ? "01" : "13")).order = 1;
}

// The box is 300 wide whatever the text, and its height follows the font: size 56 gives 67.2.
void text(qt::Engine& engine, qt::Object* parent, const char* s, qt::Vec2 at, float size) {
    auto& o = engine.scene().create("Text", parent);
    o.add<qt::UiRect>(at, qt::Vec2{300, size * 1.2f});
    auto& t = o.add<qt::UiText>(s);
    t.font_size = size;
}

void build_board(qt::Engine& engine) {
    auto& scene = engine.scene();
    scene.create("Main Camera").add<qt::Camera>(10.0f);
    auto& back = scene.create("Background");
    auto& bs = back.add<qt::SpriteRenderer>("Sprites/BackgroundPlay");
    // Same 9:16 shape as the 720 x 1280 picture: 20 * 720 / 1280 = 11.25.
    bs.size = {11.25f, 20};
    bs.order = -100;
    auto& board = scene.create("Board");
    board.set_position({0, -4});
    auto& brd = board.add<qt::SpriteRenderer>("Sprites/Board");
    brd.size = {9.75f, 9};
    brd.order = -10;
    // Rows of nine filled from the bottom, x from -4 to 4 and y from -8 up. 73 is eight full rows
    // plus one candy, number 72, at (-4, 0).
    for (int i = 0; i < 73; ++i) candy(engine, &board, {static_cast<float>(i % 9) - 4.0f, -8.0f + static_cast<float>(i / 9)}, i);
    auto& card = scene.create("Card");
    card.set_position({0, 5});
    card.set_rotation_z(12);
    card.add<qt::SpriteRenderer>("Sprites/Card").size = {4, 4};
    card.get<qt::SpriteRenderer>()->order = -5;
    scene.create("Pivot", &card).add<qt::SpriteRenderer>("Sprites/Pivot").order = 2;
    // Rows of four, the last with three: x runs from 3.5 to 6.5 and y from 4 to 6. The i + 2
    // starts the sprite cycle at G.
    for (int i = 0; i < 11; ++i)
        candy(engine, &card, {5.0f + static_cast<float>(i % 4) - 1.5f, 5.0f + static_cast<float>(i / 4) - 1.0f}, i + 2);

    auto& canvas = scene.create("Canvas");
    canvas.add<qt::Canvas>();
    text(engine, &canvas, "Level 07", {0, 590}, 56);
    text(engine, &canvas, "012", {250, 590}, 48);
    text(engine, &canvas, "Turn the card, then tap the pivot", {0, -590}, 28);
    for (int i = 0; i < 2; ++i) {
        auto& b = scene.create("Button", &canvas);
        b.add<qt::UiRect>(qt::Vec2{i ? 300.0f : -300.0f, 590}, qt::Vec2{96, 96});
        b.add<qt::UiImage>(i ? "Sprites/ButtonSettings" : "Sprites/ButtonBack");
        b.add<qt::UiButton>();
    }
    auto& coin = scene.create("Coin", &canvas);
    coin.add<qt::UiRect>(qt::Vec2{190, 590}, qt::Vec2{56, 56});
    coin.add<qt::UiImage>("Sprites/CoinIcon");
}

void BM_DrawFullBoard(benchmark::State& state) {
    qt::Engine engine(qt::EngineConfig{.seed = 1});
    qt::SdlDisplay display(engine, qt::DisplayOptions{true, 720, 1280, false});
    // Nothing moves in this scene, so with redrawing limited to changes the loop would not measure
    // a whole picture.
    display.renderer().set_redraw_changes_only(false);
    build_board(engine);
    display.draw_frame();  // rasterises every sprite and text once
    for (auto _ : state) {
        display.draw_frame();
        benchmark::ClobberMemory();
    }
    state.counters["items"] = static_cast<double>(display.last_list().items.size());
}
BENCHMARK(BM_DrawFullBoard)->Unit(benchmark::kMillisecond);

void BM_EngineFrameWithDrawing(benchmark::State& state) {
    qt::Engine engine(qt::EngineConfig{.seed = 1});
    qt::SdlDisplay display(engine, qt::DisplayOptions{true, 720, 1280, false});
    display.renderer().set_redraw_changes_only(false);
    // The hook must be in place before the frames below, because this benchmark never calls
    // draw_frame itself.
    display.attach();
    build_board(engine);
    // The first frame carries one-time costs, so it runs outside the timed loop.
    engine.frame(1.0 / 60);
    for (auto _ : state) engine.frame(1.0 / 60);
}
BENCHMARK(BM_EngineFrameWithDrawing)->Unit(benchmark::kMillisecond);

// Leaves the renderer's redraw setting alone, unlike the two benchmarks above, so the cost depends
// on how much the moving candies change.
void BM_DrawBoardWhereCandiesFall(benchmark::State& state) {
    qt::Engine engine(qt::EngineConfig{.seed = 1});
    qt::SdlDisplay display(engine, qt::DisplayOptions{true, 720, 1280, false});
    build_board(engine);
    std::vector<qt::Object*> falling;
    // Takes the first three candies among the board's children, so build_board has to run first.
    for (qt::Object* o : engine.scene().find("Board")->children())
        if (falling.size() < 3 && o->name() == "Candy") falling.push_back(o);
    display.draw_frame();
    float t = 0;
    for (auto _ : state) {
        // Time advances by a fixed step per iteration, not by the clock, so the candies follow the
        // same path on a slow or fast machine.
        t += 1.0f / 60;
        for (std::size_t i = 0; i < falling.size(); ++i)
            falling[i]->set_position({static_cast<float>(i) * 3 - 3, 8 - std::fmod(t * 6 + static_cast<float>(i), 12.0f)});
        display.draw_frame();
        benchmark::ClobberMemory();
    }
    // Covers the last frame only, not an average over the run: 92160 redrawn pixels of 921600 give
    // 0.1. Rectangles that overlap would count twice.
    state.counters["drawn_share"] = [&] {
        double a = 0;
        for (const auto& r : display.renderer().last_drawn()) a += static_cast<double>(r.area());
        return a / (720.0 * 1280.0);
    }();
}
BENCHMARK(BM_DrawBoardWhereCandiesFall)->Unit(benchmark::kMillisecond);

void BM_DrawListOnly(benchmark::State& state) {
    qt::Engine engine(qt::EngineConfig{.seed = 1});
    build_board(engine);
    // No display is created here, so the screen size the others pass in DisplayOptions is set by
    // hand.
    qt::screen(engine).width = 720;
    qt::screen(engine).height = 1280;
    qt::DrawList list;
    for (auto _ : state) {
        qt::build_draw_list(engine, list);
        benchmark::DoNotOptimize(list.items.data());
    }
}
BENCHMARK(BM_DrawListOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
