/*
 * Turns command-line words into an AppOptions and runs the game loop on SDL with it. The option
 * callbacks check each value before storing it, and run_app() then builds engine, display and
 * sound in an order that its teardown depends on. A pass of the loop pumps events, waits if the
 * window is ahead of its frame rate, feeds scripted touches and runs one engine frame; the
 * engine's after_frame hook saves due screenshots and ends the display's frame. Sound opens on a
 * second thread and is handed over between frames. The exit code gathers failures that do not stop
 * the run.
 */
#include "platform/sdl/app.hpp"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/command_line.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/input.hpp"
#include "platform/present/input_script.hpp"
#include "platform/sdl/display.hpp"
#include "platform/sdl/image_library.hpp"
#include "platform/sdl/sdl_audio.hpp"
#include "platform/sdl/sdl_input.hpp"
#include "platform/start_marks.hpp"

namespace qt {

// The callbacks keep a reference to `o`, so it must outlive the parse of `app`. A callback stores
// its value after the checks pass; an option that is not given keeps its default.
void add_app_options(CLI::App& app, AppOptions& o) {
    app.add_flag("--headless", o.headless, "draw off-screen, no window and no sound device");
    app.add_flag("--fullscreen", o.fullscreen, "a full-screen window");
    app.add_flag("--gallery", o.gallery, "show the art set");
    app.add_option_function<std::string>(
           "--window",
           [&o](const std::string& v) {
               // "540x960" splits at index 3 into 540 and 960. Without an 'x' both halves are
               // empty optionals and fail the check below, so substr() is not reached with a bad
               // position.
               const std::size_t x = v.find('x');
               const auto w = x == std::string::npos ? std::nullopt : cli::parse_integer(std::string_view(v).substr(0, x));
               const auto h = x == std::string::npos ? std::nullopt : cli::parse_integer(std::string_view(v).substr(x + 1));
               // The range is checked before the narrowing to int, so the casts below cannot lose
               // digits.
               if (!w || !h || *w < 90 || *h < 160 || *w > 8192 || *h > 8192)
                   throw CLI::ValidationError("--window", "wants WxH from 90x160 to 8192x8192, such as 540x960, got '" + v + "'");
               o.window_width = static_cast<int>(*w);
               o.window_height = static_cast<int>(*h);
           },
           "window size in pixels, WxH")
        ->type_name("WxH");
    cli::add_real(app, "--fps", o.fps, 1, 1000, "frame rate of the headless loop; the cap in a window");
    app.add_option_function<std::string>(
           "--frames",
           [&o](const std::string& v) {
               const auto n = cli::parse_integer(v);
               // The upper limit also fits a 32-bit long, the size of that type on some platforms.
               if (!n || *n < 0 || *n > 1000000000)
                   throw CLI::ValidationError("--frames", "must be a whole number from 0 to 1000000000, got '" + v + "'");
               o.frames = static_cast<long>(*n);
           },
           "stop after this many frames")
        ->type_name("N");
    app.add_option_function<std::string>(
           "--seconds",
           [&o](const std::string& v) {
               const auto t = cli::parse_finite(v);
               if (!t || *t < 0 || *t > 1e7)
                   throw CLI::ValidationError("--seconds", "must be a finite number from 0 to 1e+07, got '" + v + "'");
               o.seconds = *t;
           },
           "stop after this much game time")
        ->type_name("S");
    cli::add_text(app, "--input-script", o.input_script, "scripted touches to play");
    // The callback gets the values as a list, and allow_extra_args(false) below holds each use of
    // the option to one value; otherwise the list would swallow the words after it.
    app.add_option_function<std::vector<std::string>>(
           "--screenshot",
           [&o](const std::vector<std::string>& shots) {
               for (const std::string& v : shots) {
                   // The first colon splits, so the file name may hold more of them: "2.5:a.png"
                   // gives 2.5 and a.png.
                   const std::size_t colon = v.find(':');
                   const auto t = colon == std::string::npos ? std::nullopt
                                                             : cli::parse_finite(std::string_view(v).substr(0, colon));
                   // Without a colon `t` is empty and the test ends there, before colon + 1 could
                   // wrap round to 0. The last part refuses an empty file name.
                   if (!t || *t < 0 || colon + 1 >= v.size())
                       throw CLI::ValidationError("--screenshot", "wants SECONDS:FILE with SECONDS not negative, got '" + v + "'");
                   o.screenshots.push_back({*t, std::filesystem::path(v.substr(colon + 1))});
               }
           },
           "a screenshot at that game time (repeatable)")
        ->type_name("SECONDS:FILE")
        ->allow_extra_args(false);
    app.add_option_function<std::string>(
           "--seed",
           [&o](const std::string& v) {
               const auto n = cli::parse_unsigned(v);
               if (!n)
                   throw CLI::ValidationError("--seed", "must be a whole number from 0 to 18446744073709551615, got '" + v + "'");
               o.seed = *n;
           },
           "seed of the game's random numbers")
        ->type_name("N");
    cli::add_text(app, "--data-dir", o.data_dir, "saved progress, analytics and settings overrides here");
    app.add_option("--frame-times", o.frame_times,
                   "write a line per frame: its number, then wall and CPU milliseconds of its work (waits left out)")
        ->type_name("FILE");
}

namespace {

// CPU time of the calling thread alone, so work on other threads is not in it. Its use is in
// differences between two calls.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

AppOptions parse_app_options(int argc, const char* const* argv) {
    AppOptions o;
    CLI::App app;
    add_app_options(app, o);
    // Words the shell does not know must not fail the parse: they are collected for remaining()
    // below.
    app.allow_extras();
    try {
        app.parse(argc, argv);
    } catch (const CLI::Error& e) {
        // Gives callers one standard exception type, with the message of the callback or of CLI11,
        // so they need not catch the parser's own.
        throw std::invalid_argument(e.what());
    }
    o.rest = app.remaining();
    return o;
}

// Returns 1 when SDL or the display cannot start, or when a screenshot or the frame log fails, and
// 2 for an input script that does not load. With end_process set, a run that got as far as the
// loop does not return.
int run_app(const AppOptions& options, const std::function<void(Engine&)>& build_scene) {
    if (options.headless) {
        // Nothing of the machine's display or sound is touched.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    }
    // Phones keep the game upright; desktop windows are portrait by their size.
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait PortraitUpsideDown");
    // Zero starts no subsystem; video, sound and gamepads are left to the parts that use them.
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "quarterturn: SDL: %s\n", SDL_GetError());
        return 1;
    }
    start_mark("sdl");

    // Loaded before the engine and the window exist, so a bad script ends the run without a window
    // flashing up.
    InputScript script;
    if (!options.input_script.empty()) {
        try {
            script = load_input_script(options.input_script);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarterturn: %s\n", e.what());
            return 2;
        }
    }

    int rc = 0;
    {
        // The inner block makes the engine and everything built on it go away before the image
        // library and SDL are shut down after it.
        EngineConfig cfg;
        cfg.seed = options.seed;
        Engine engine(cfg);
        std::unique_ptr<DataFolder> data;
        if (!options.data_dir.empty()) {
            // The path is made absolute so that a later change of working directory cannot move
            // the folder. The engine gets a plain pointer; `data` keeps ownership until the block
            // ends.
            data = std::make_unique<DataFolder>(std::filesystem::absolute(options.data_dir));
            engine.data = data.get();
        }
        std::unique_ptr<SdlDisplay> display;
        try {
            display = std::make_unique<SdlDisplay>(
                engine, DisplayOptions{options.headless, options.window_width, options.window_height, options.fullscreen});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarterturn: %s\n", e.what());
            // This return skips the shutdown calls at the end of the function, so they are made
            // here.
            image_library_quit();
            SDL_Quit();
            return 1;
        }
        start_mark("window");
        display->attach();
        // Gamepads in a window only: a headless run takes its input from its script alone. The
        // subsystem starts after the first frame (its search for devices costs a few
        // milliseconds); the pads already plugged in then arrive as "added" reports.
        std::unique_ptr<SdlGameControllers> pads;
        // Does nothing in a headless run or once the pads exist. The display borrows the pointer,
        // which sets the order of the resets at the end.
        auto open_pads = [&] {
            if (options.headless || pads) return;
            pads = std::make_unique<SdlGameControllers>(input(engine));
            display->set_game_controllers(pads.get());
        };
        // Opening the sound device can take a tenth of a second: it happens beside the first
        // frames, which play silent until the device is there.
        std::unique_ptr<SdlMixerAudio> opened_audio;
        std::atomic<bool> audio_ready{false};
        std::thread audio_opener;
        if (!options.headless) {
            // `paths` is read on this thread before the opener starts, so the opener does not
            // touch the engine. It writes opened_audio first and then sets the flag with release
            // order, which pairs with the acquire in take_audio().
            audio_opener = std::thread([&opened_audio, &audio_ready, paths = engine.templates().paths()] {
                opened_audio = SdlMixerAudio::open(paths);
                audio_ready.store(true, std::memory_order_release);
            });
        }
        // Looks without waiting, so a slow device does not hold up a frame. After the join the
        // thread is no longer joinable and later calls return at once. A null result leaves the
        // mixer's present backend in place.
        auto take_audio = [&] {
            if (!audio_opener.joinable() || !audio_ready.load(std::memory_order_acquire)) return;
            audio_opener.join();
            if (opened_audio) mixer(engine).set_backend(std::move(opened_audio));
        };
        std::ofstream frame_log;
        if (!options.frame_times.empty()) {
            frame_log.open(options.frame_times);
            if (!frame_log) {
                std::fprintf(stderr, "quarterturn: cannot write %s\n", options.frame_times.string().c_str());
                // The run goes on without a log, and the exit code tells of it.
                rc = 1;
            }
        }

        build_scene(engine);

        InputScriptPlayer player(std::move(script));
        std::vector<bool> taken(options.screenshots.size(), false);
        // An entry is marked before it is saved, so a failed save is not tried again. The small
        // margin forgives rounding: at a run time of 0.9999999999 a picture asked for at 1.0 is
        // taken. `all` ignores the times.
        auto take_due = [&](bool all) {
            for (std::size_t i = 0; i < options.screenshots.size(); ++i) {
                if (taken[i] || (!all && options.screenshots[i].time > engine.run_time() + 1e-9)) continue;
                taken[i] = true;
                if (!display->save_png(options.screenshots[i].file)) rc = 1;
            }
        };
        engine.after_frame = [&] {
            take_due(false);
            display->end_frame();
        };

        // At 60 fps this is about 0.0167 s: the fixed step of a headless run, and the shortest
        // time between frames in a window.
        const double step = 1.0 / options.fps;
        Uint64 last = SDL_GetPerformanceCounter();
        const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
        for (long n = 0;; ++n) {
            // A limit of 3 runs frames 0, 1 and 2; a limit of 0 runs none.
            if (options.frames && n >= *options.frames) break;
            if (options.seconds && engine.run_time() >= *options.seconds - 1e-9) break;
            // The pump is timed apart from the frame's work because the wait between them must
            // stay out of the log. The CPU clock is read just when there is a log.
            const Uint64 pump_start = SDL_GetPerformanceCounter();
            const double pump_cpu_start = frame_log.is_open() ? thread_cpu_ms() : 0;
            if (n == 1) open_pads();
            if (!display->pump()) break;
            const double pump_ms = (SDL_GetPerformanceCounter() - pump_start) / freq * 1e3;
            const double pump_cpu_ms = frame_log.is_open() ? thread_cpu_ms() - pump_cpu_start : 0;
            double dt = step;
            if (!options.headless) {
                // Real time in a window, at most `fps` frames a second; the first frame at once.
                Uint64 now = SDL_GetPerformanceCounter();
                double elapsed = (now - last) / freq;
                if (n > 0 && elapsed < step) {
                    // With 10 ms gone of 16.67, the cast cuts 6.67 down to a delay of 6 ms. A
                    // delay can overrun, so the clock is read again and dt is the time that really
                    // passed.
                    SDL_Delay(static_cast<Uint32>((step - elapsed) * 1000));
                    now = SDL_GetPerformanceCounter();
                    elapsed = (now - last) / freq;
                }
                last = now;
                dt = n == 0 ? step : elapsed;
            }
            take_audio();
            const Uint64 work_start = SDL_GetPerformanceCounter();
            const double cpu_start = frame_log.is_open() ? thread_cpu_ms() : 0;
            // Touches are fed before the frame that should see them, up to the time it is to
            // reach. After a stall of 0.8 s the script is asked for 0.1 s ahead, not 0.8.
            player.feed(engine, engine.run_time() + std::min(dt, 0.1));
            engine.frame(dt);
            if (n == 0) start_mark("first frame");
            if (frame_log.is_open())
                frame_log << n << ' ' << pump_ms + (SDL_GetPerformanceCounter() - work_start) / freq * 1e3 << ' '
                          << pump_cpu_ms + thread_cpu_ms() - cpu_start << '\n';
        }
        start_mark("last frame");
        // The loop may end while the device is still opening. The thread writes to locals of this
        // block, and destroying a joinable std::thread would terminate the program.
        if (audio_opener.joinable()) audio_opener.join();
        // Closes a device that opened too late to be handed over; after a handover the pointer is
        // already null.
        opened_audio.reset();
        // A screenshot asked for at or after the last frame shows the last frame.
        take_due(true);
        // The hook refers to locals such as `display` and `taken`, so it is dropped before they
        // go.
        engine.after_frame = nullptr;
        if (options.end_process) {
            display->stop_background_work();
            mixer(engine).set_backend(std::make_unique<SilentAudio>(engine));  // the sound device closed
            // _Exit() runs no destructors, so the log's buffered lines must be written out by hand
            // here.
            if (frame_log.is_open()) frame_log.close();
            const int code = options.end_process(engine, rc);
            start_mark("end");
            // Does the same for the C streams, which _Exit() need not flush.
            std::fflush(nullptr);
            std::_Exit(code);
        }
        engine.draw = nullptr;
        // The display goes before the pads because it holds a plain pointer to them.
        display.reset();
        pads.reset();
        // Replaces the sound backend while SDL is still up, ahead of SDL_Quit() below.
        mixer(engine).set_backend(std::make_unique<SilentAudio>(engine));
    }
    image_library_quit();
    SDL_Quit();
    return rc;
}

}  // namespace qt
