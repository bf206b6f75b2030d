// Quarter Turn: the game in a window (or headless), the art gallery with --gallery, the
// demonstration mode with --autoplay N, the online store chosen with --store URL, and the
// designer's level-authoring tool with --edit-levels.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/register.hpp"
#include "controller/autoplay.hpp"
#include "controller/game_all.hpp"
#include "controller/game_services.hpp"
#include "groups/store_rules.hpp"
#include "platform/command_line.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/start_marks.hpp"
#include "platform/store/game_store.hpp"
#include "platform/wiring_check.hpp"
#include "platform/sdl/app.hpp"
#include "platform/sdl/desktop.hpp"
#include "platform/sdl/gallery.hpp"
#include "platform/sdl/sdl_link_opener.hpp"
#include "platform/sdl/sdl_share.hpp"

namespace cli = qt::cli;

namespace {

// The application's end, seen from inside the frame loop: the shell stops after the frame that
// reaches its frame or second limit, or when the window is closed. Quit handling runs once, while
// the scene still exists.
struct Shutdown {
    qt::AppOptions* options = nullptr;
    qt::Engine* engine = nullptr;  // null once the scene is gone
    bool done = false;
    bool print_progress = false;
    bool print_keys = false;  // every saved key instead of the campaign's progress
    std::string progress;

    void run() {
        if (done || !engine) return;
        done = true;
        qt::log::info("quarterturn: " + std::to_string(engine->frame_count()) + " frames, " +
                      std::to_string(engine->now()) + " s of game time");
        qt::GameAll::quit(engine->scene());
        if (print_progress)
            progress = print_keys ? qt::saved_keys_json(engine->prefs()) : qt::saved_progress_json(*engine);
    }
    // Ends the loop after this frame.
    void stop_now() {
        run();
        if (engine) options->seconds = engine->run_time();
    }
};

class ShutdownWatch : public qt::ComponentOf<ShutdownWatch> {
public:
    static constexpr std::string_view kTypeName = "ShutdownWatch";
    explicit ShutdownWatch(Shutdown* s) : s_(s) {}
    ~ShutdownWatch() override { s_->engine = nullptr; }
    void update() override {
        const qt::AppOptions& o = *s_->options;
        qt::Engine& e = engine();
        const bool last = (o.frames && static_cast<long>(e.frame_count()) >= *o.frames) ||
                          (o.seconds && e.run_time() >= *o.seconds - 1e-9);
        if (last) s_->run();
    }

private:
    Shutdown* s_;
};

// The check that every button and clip event of the scene is answered (platform/wiring_check.hpp)
// reads every clip file, a tenth of a megabyte of JSON that the first screen does not need. So
// it waits for the first frame: the next frame hands the clip files to a worker, and the frame
// after the worker is done adopts the clips and checks, on the main thread, whose objects it
// reads. A run that ends before then is not checked (its clips are still read on first use).
class WiringCheck : public qt::ComponentOf<WiringCheck> {
public:
    static constexpr std::string_view kTypeName = "WiringCheck";
    explicit WiringCheck(qt::Object* root) : root_(root) {}
    void update() override {
        qt::ClipLibrary& library = qt::clips(engine());
        switch (step_) {
            case Step::first_frame: step_ = Step::preload; break;
            case Step::preload:
                if (qt::Object* root = root_.get()) library.preload(qt::clips_under(*root));
                step_ = Step::check;
                break;
            case Step::check:
                if (!library.preload_done()) break;
                library.adopt_preloaded();
                if (qt::Object* root = root_.get())
                    for (const std::string& problem : qt::unanswered_operations(*root)) qt::log::error("scene: " + problem);
                step_ = Step::done;
                rest_updates(true);  // nothing more to do this run
                break;
            case Step::done: break;
        }
    }

private:
    enum class Step { first_frame, preload, check, done };
    qt::ObjRef root_;
    Step step_ = Step::first_frame;
};

// The game's own options, among those the shell does not know; anything else there is an error.
struct GameOptions {
    int autoplay = 0;  // levels to play in the demonstration; 0: none
    qt::StoreAddress store;
    bool edit_levels = false;
    bool autoplay_create = false;  // build the guided first card where the hint hand points
};

void add_game_options(CLI::App& app, GameOptions& g) {
    cli::add_int(app, "--autoplay", g.autoplay, 1, 10000, "demonstration: plays N levels from the saved progress");
    app.add_flag("--autoplay-create", g.autoplay_create,
                 "demonstration of create mode: builds, tests and keeps the guided first card");
    app.add_option_function<std::string>(
           "--store",
           [&g](const std::string& v) {
               try {
                   g.store = qt::parse_store_address(v);
               } catch (const std::exception& e) {
                   std::string why = e.what();
                   if (why.starts_with("--store: ")) why.erase(0, 9);
                   throw CLI::ValidationError("--store", why);
               }
           },
           "the online store: embedded, redis://HOST:PORT or redis-cluster://HOST:PORT[,HOST:PORT...]")
        ->type_name("URL");
    app.add_flag("--edit-levels", g.edit_levels, "the designer's level-authoring tool on the controller");
}

}  // namespace

int main(int argc, char** argv) {
    qt::start_mark("main");
    qt::AppOptions options;
    GameOptions game;
    CLI::App app("Quarter Turn: turn the card, drop it, crush the candies", "quarterturn");
    qt::add_app_options(app, options);
    add_game_options(app, game);
    if (auto code = qt::cli::parse(app, argc, argv)) return *code;
    const int autoplay = game.autoplay;
    if (options.gallery) return qt::run_app(options, [](qt::Engine& engine) { qt::build_gallery(engine); });

    // Before the first thread: the first may set the environment, and the video's input method
    // reads its table faster while the process has one thread.
    if (!options.headless) {
        qt::skip_absent_session_bus();
        qt::open_video_before_threads();
        qt::start_mark("video");
    }

    // Saved progress lives in the data folder; every write is on disk before it returns.
    qt::DataFolder data(options.data_dir.empty() ? qt::DataFolder::default_root()
                                                 : std::filesystem::absolute(options.data_dir));
    // The scene's file (a third of a megabyte of JSON, with the templates it includes) is parsed
    // on a worker while the window opens, which waits on the display server, and then while the
    // settings' database opens (on a first start its file is created and synced). Both are taken
    // when the scene is built.
    std::unique_ptr<qt::SettingsStore> settings;
    std::jthread start_reader([] { qt::preload_template_files(qt::AssetPaths(), "Scene/Game"); });

    if (!options.headless) qt::prefer_software_renderer_on_software_gl();

    qt::start_mark("data folder");
    if (options.headless && !options.frames && !options.seconds)
        options.seconds = game.autoplay_create ? 300.0 : autoplay ? 90.0 * autoplay + 60 : 2.0;  // a bound for a run that would never end

    Shutdown shutdown;
    shutdown.options = &options;
    shutdown.print_progress = (autoplay > 0 || game.autoplay_create) && options.headless;
    shutdown.print_keys = game.autoplay_create;
    bool built = false;
    bool no_editor = false;
    int close_watch = 0;
    // What a run that is over prints and ends with, whichever way the process ends.
    auto exit_code = [&](int rc) {
        if (no_editor) return 2;
        if (!built) return 1;
        if (shutdown.print_progress) std::printf("%s\n", shutdown.progress.c_str());
        return rc;
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The run ends the process once what it keeps is saved and closed: the online store's client
    // (its writes sent), then the settings' file. Every set and every store write is on disk when
    // it returns, so this only tidies the file; the scene, the window and SDL are not taken down
    // piece by piece. The sanitizer builds take everything down, for their leak and race checks.
    options.end_process = [&](qt::Engine& engine, int rc) {
        if (built) {
            qt::game_store(engine).close();
            engine.settings = nullptr;
            settings.reset();
        }
        return exit_code(rc);
    };
#endif
    const int rc = qt::run_app(options, [&](qt::Engine& engine) {
        settings = std::make_unique<qt::SettingsStore>(data.root() / "settings.db");
        start_reader.join();
        qt::start_mark("files read");
        engine.data = &data;
        engine.settings = settings.get();
        qt::register_game_components();
        qt::install_game_services(engine, data);
        qt::install_link_opener(engine);
        qt::install_desktop_share(engine, data.root());
        // The online store; the embedded one keeps its tree in the data folder so groups survive
        // a restart.
        qt::game_store(engine).open(game.store, std::make_shared<qt::groups::GroupStoreRules>(),
                                    data.root() / "store.json");
        qt::start_mark("services");
        qt::Object* scene = engine.templates().instantiate("Scene/Game");
        qt::start_mark("scene");
        if (!scene) {
            qt::log::error("the scene template Scene/Game is missing or malformed");
            options.frames = 0;
            return;
        }
        if (game.edit_levels) {
            // The designer's build: the level-authoring tool sits on the controller from the start.
            if (const std::string missing = qt::attach_registered_component(engine.scene(), "GameAll", "Edits");
                !missing.empty()) {
                std::fprintf(stderr, "quarterturn: --edit-levels: %s\n", missing.c_str());
                no_editor = true;
                options.frames = 0;
                return;
            }
        }
        built = true;
        shutdown.engine = &engine;
        qt::Object& shell = engine.scene().create("Shell");
        shell.add<ShutdownWatch>(&shutdown);
        // A button or clip event that would call nothing is named soon after the first frame,
        // not when it is pressed.
        shell.add<WiringCheck>(scene);
        close_watch = qt::watch_window_close([&shutdown] { shutdown.run(); });
        if (autoplay || game.autoplay_create) {
            auto& player = shell.add<qt::Autoplay>();
            player.levels = autoplay;
            player.create = game.autoplay_create;
            player.on_done = [&shutdown] { shutdown.stop_now(); };
        }
    });
    if (close_watch) qt::stop_watching_close(close_watch);
    if (built) qt::start_mark("end");
    return exit_code(rc);
}
