#pragma once
// The whole game headless, as the application starts it: the scene template "Scene/Game", the
// game's services, saved progress in a settings file of a temporary data folder (so a second
// session on the same folder is a restart). Input is pointer events at the centres of the
// scene's own buttons and on the card, fed to the frame loop at 60 frames a second.

#include <gtest/gtest.h>

#include <cmath>
#include <concepts>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

#include "board/board.hpp"
#include "board/card.hpp"
#include "board/register.hpp"
#include "controller/game_all.hpp"
#include "controller/game_config.hpp"
#include "controller/game_services.hpp"
#include "groups/store_rules.hpp"
#include "platform/ads.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/math.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/input.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/sdl/display.hpp"
#include "platform/services.hpp"
#include "platform/settings_store.hpp"
#include "platform/store/embedded_store.hpp"
#include "platform/store/game_store.hpp"
#include "platform/templates.hpp"

namespace qt::e2e {

inline constexpr double kFps = 60;

// A fresh data folder per test, removed at the end.
class DataDir {
public:
    DataDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("qt-e2e-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~DataDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct SessionOptions {
    // Draws every frame on the off-screen software surface of the headless game, so screen
    // captures answer with the drawn pixels. Off by default: sessions without drawing are fast,
    // and their captures never answer.
    bool draw = false;
    // The embedded store the session's game connects to, with a client of its own on this
    // session's main queue; sessions given one database see each other's writes. Null: a fresh
    // in-memory database for this session alone.
    std::shared_ptr<store::EmbeddedDatabase> store;
};

class GameSession {
public:
    // `before_start` runs after the services are installed and before the first frame (the
    // controller's start): tests preset saved keys and settings there.
    template <class F>
    GameSession(const std::filesystem::path& dir, SessionOptions options, F&& before_start)
        : data(dir), settings(dir / "settings.db"), engine(EngineConfig{.seed = 7}) {
        engine.data = &data;
        engine.settings = &settings;
        // Every session also checks that each collider change reached the physics world.
        engine.physics().set_checking(true);
        if (options.draw) {
            display = std::make_unique<SdlDisplay>(engine, DisplayOptions{.headless = true});
            display->attach();
            engine.after_frame = [this] { display->end_frame(); };
        }
        register_game_components();
        install_game_services(engine, data);
        auto rules = std::make_shared<groups::GroupStoreRules>();
        if (!options.store) options.store = store::EmbeddedDatabase::create(rules);
        game_store(engine).use(options.store->connect(game_store(engine).client_options(rules)));
        before_start(*this);
        root = engine.templates().instantiate("Scene/Game");
        game_object = engine.scene().find("GameAll");
        game = game_object ? game_object->get<GameAll>() : nullptr;
    }
    template <class F>
        requires std::invocable<F, GameSession&>
    GameSession(const std::filesystem::path& dir, F&& before_start)
        : GameSession(dir, SessionOptions{}, std::forward<F>(before_start)) {}
    explicit GameSession(const std::filesystem::path& dir, SessionOptions options = {})
        : GameSession(dir, options, [](GameSession&) {}) {}
    ~GameSession() {
        EXPECT_EQ(engine.physics().missed_changes(), 0u) << "a collider was changed past its setters";
        engine.after_frame = nullptr;
        display.reset();
    }

    DataFolder data;
    SettingsStore settings;
    Engine engine;
    std::unique_ptr<SdlDisplay> display;  // with SessionOptions::draw
    Object* root = nullptr;
    Object* game_object = nullptr;
    GameAll* game = nullptr;

    SettingsStore& prefs() { return settings; }
    GameStore& store() { return game_store(engine); }
    TestAdService* ads() { return dynamic_cast<TestAdService*>(&platform_services(engine).ads()); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.frame(1.0 / kFps);
    }
    void run(double seconds) { frames(static_cast<int>(std::lround(seconds * kFps))); }
    // Runs until `done` or `max_seconds`; returns whether it got there.
    template <class F>
    bool run_until(F&& done, double max_seconds) {
        return engine.run_until(std::forward<F>(done), kFps, max_seconds);
    }
    // Until the controller's screen clip has finished.
    bool settle(double max_seconds = 5) {
        return run_until([&] { return !clip().is_playing(); }, max_seconds);
    }

    Object* at(std::string_view path) const { return game_object ? resolve_path(game_object, path) : nullptr; }
    bool shown(std::string_view path) const {
        Object* o = at(path);
        return o && o->active_in_hierarchy();
    }
    std::string text(std::string_view path) const {
        Object* o = at(path);
        auto* t = o ? o->get<UiText>() : nullptr;
        return t ? t->text : "<no label at " + std::string(path) + ">";
    }
    Animation& clip() { return *game_object->get<Animation>(); }

    // Captures `rect` at the end of the next frame; nullptr when nothing draws (no `draw` option).
    std::shared_ptr<Image> capture(PixelRect rect) {
        std::shared_ptr<Image> got;
        bool answered = false;
        screen(engine).capture(rect, [&](std::shared_ptr<Image> img) {
            got = std::move(img);
            answered = true;
        });
        frames(1);
        if (!answered) screen(engine).take_captures();  // nobody drew: forget the request
        return got;
    }

    // Pointer input in canvas units, through the frame loop's input step.
    Vec2 to_screen(Vec2 canvas) {
        const Screen& s = screen(engine);
        return canvas_to_screen(canvas, s.width, s.height);
    }
    void press(Vec2 canvas) {
        input(engine).down(0, to_screen(canvas));
        frames(1);
    }
    void release(Vec2 canvas) {
        input(engine).up(0, to_screen(canvas));
        frames(1);
    }
    void tap_at(Vec2 canvas) {
        press(canvas);
        release(canvas);
    }
    // Taps the centre of a button of the scene; fails the test when it is not on screen.
    void tap(std::string_view path) {
        Object* o = at(path);
        ASSERT_TRUE(o && o->active_in_hierarchy()) << path << " is not on screen";
        tap_at(o->get<UiRect>()->box().center());
    }
    void drag(Vec2 from, Vec2 to, double seconds = 0.3) {
        press(from);
        const int n = static_cast<int>(seconds * kFps);
        for (int i = 1; i <= n; ++i) {
            input(engine).move(0, to_screen(from + (to - from) * (static_cast<float>(i) / static_cast<float>(n))));
            frames(1);
        }
        release(to);
    }
    Vec2 world_to_canvas(Vec2 world) {
        const Screen& s = screen(engine);
        return screen_to_canvas(Camera::main_camera(engine.scene())->world_to_screen(world), s.width, s.height);
    }

    // The campaign board and its card, once built.
    PlayGameInLevel* board() {
        Object* home = game ? game->CandyHome.get() : nullptr;
        Object* b = home && home->child_count() > 0 ? home->child(0) : nullptr;
        return b ? b->get<PlayGameInLevel>() : nullptr;
    }
    KartInLevel* kart() {
        PlayGameInLevel* b = board();
        Object* k = b ? b->Kart.get() : nullptr;
        return k && k->active_in_hierarchy() ? k->get<KartInLevel>() : nullptr;
    }

    // Home to a round on the card: play, and on a start that shows the promotion first, "later"
    // (which goes on into the level).
    void start_round() {
        ASSERT_TRUE(settle());
        tap("Canvas/Home/PlayButton");
        settle();
        if (shown("Canvas/Wordrain/Window")) {
            tap("Canvas/Wordrain/Window/maybeLater");
            settle();
        }
        ASSERT_TRUE(run_until([&] { return kart() && !kart()->CandyCard.empty() && !clip().is_playing(); }, 5))
            << "no card after play";
    }
    // Turns the card counter-clockwise by drags below the pivot until it stands `quarters` turns
    // from the level's start, then taps the pivot.
    void turn_and_drop(int quarters) {
        KartInLevel* k = kart();
        ASSERT_TRUE(k);
        const Vec2 pivot = k->v0;
        for (int i = 0; i < quarters; ++i) {
            drag(world_to_canvas(pivot + Vec2{0, -2.6f}), world_to_canvas(pivot + Vec2{2.8f, -2.6f}));
            ASSERT_TRUE(run_until([&] { return !k->Movied; }, 3));
        }
        tap_at(world_to_canvas(pivot));
        ASSERT_TRUE(k->Drop) << "the tap on the pivot did not drop the card";
    }
    int answer() { return board() ? board()->thisisAnswer : -1; }
    // Runs until the result panel (or the create-mode notice) is on screen and settled.
    bool await_result(double max_seconds = 30) {
        return run_until([&] { return shown("Canvas/Result") && !clip().is_playing(); }, max_seconds);
    }
};

// Saved progress that puts the next campaign level at `level` (1-based): four levels to a row
// of the level table.
inline void preset_level(SettingsStore& s, int level) {
    s.set_int("levelupNum", level);
    s.set_int("LevelNum", (level - 1) / 4);
    s.set_int("SceneNum", (level - 1) % 4);
}

}  // namespace qt::e2e
