#include "platform/sdl/app.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/input.hpp"
#include "platform/present/input_script.hpp"
#include "platform/sdl/display.hpp"
#include "platform/sdl/sdl_audio.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace qt {

namespace {

double to_number(std::string_view option, std::string_view text) {
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        throw std::invalid_argument(std::string(option) + ": \"" + std::string(text) + "\" is not a number");
    return v;
}

}  // namespace

AppOptions parse_app_options(int argc, const char* const* argv) {
    AppOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // "--name=value" is the same as "--name value".
        std::string_view joined;
        bool has_joined = false;
        if (a.starts_with("--")) {
            if (const std::size_t eq = a.find('='); eq != std::string_view::npos) {
                joined = a.substr(eq + 1);
                a = a.substr(0, eq);
                has_joined = true;
            }
        }
        auto value = [&]() -> std::string_view {
            if (has_joined) {
                has_joined = false;
                return joined;
            }
            if (i + 1 >= argc) throw std::invalid_argument(std::string(a) + " needs a value");
            return argv[++i];
        };
        if (a == "--headless") o.headless = true;
        else if (a == "--fullscreen") o.fullscreen = true;
        else if (a == "--gallery") o.gallery = true;
        else if (a == "--window") {
            const std::string_view v = value();
            const std::size_t x = v.find('x');
            if (x == std::string_view::npos) throw std::invalid_argument("--window wants WxH, such as 540x960");
            const double w = to_number(a, v.substr(0, x)), h = to_number(a, v.substr(x + 1));
            if (w < 90 || h < 160 || w > 8192 || h > 8192) throw std::invalid_argument("--window: 90x160 to 8192x8192");
            o.window_width = static_cast<int>(w);
            o.window_height = static_cast<int>(h);
        } else if (a == "--fps") {
            o.fps = to_number(a, value());
            if (o.fps < 1 || o.fps > 1000) throw std::invalid_argument("--fps: 1 to 1000");
        } else if (a == "--frames") {
            const double n = to_number(a, value());
            if (n < 0 || n != std::floor(n)) throw std::invalid_argument("--frames: a whole number");
            o.frames = static_cast<long>(n);
        } else if (a == "--seconds") {
            o.seconds = to_number(a, value());
            if (*o.seconds < 0) throw std::invalid_argument("--seconds: not negative");
        } else if (a == "--input-script") {
            o.input_script = std::string(value());
        } else if (a == "--screenshot") {
            const std::string_view v = value();
            const std::size_t colon = v.find(':');
            if (colon == std::string_view::npos || colon + 1 >= v.size())
                throw std::invalid_argument("--screenshot wants SECONDS:FILE");
            const double t = to_number(a, v.substr(0, colon));
            if (t < 0) throw std::invalid_argument("--screenshot: a time not before the start");
            o.screenshots.push_back({t, std::filesystem::path(std::string(v.substr(colon + 1)))});
        } else if (a == "--seed") {
            const std::string_view v = value();
            std::uint64_t s = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
            if (ec != std::errc() || end != v.data() + v.size()) throw std::invalid_argument("--seed: a whole number");
            o.seed = s;
        } else if (a == "--data-dir") {
            o.data_dir = std::string(value());
        } else {
            o.rest.emplace_back(argv[i]);
            continue;
        }
        if (has_joined) throw std::invalid_argument(std::string(a) + " takes no value");
    }
    return o;
}

int run_app(const AppOptions& options, const std::function<void(Engine&)>& build_scene) {
    if (options.headless) {
        // Nothing of the machine's display or sound is touched.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    }
    // Phones keep the game upright; desktop windows are portrait by their size.
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "Portrait PortraitUpsideDown");
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "quarterturn: SDL: %s\n", SDL_GetError());
        return 1;
    }
    IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);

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
        EngineConfig cfg;
        cfg.seed = options.seed;
        Engine engine(cfg);
        std::unique_ptr<DataFolder> data;
        if (!options.data_dir.empty()) {
            data = std::make_unique<DataFolder>(std::filesystem::absolute(options.data_dir));
            engine.data = data.get();
        }
        std::unique_ptr<SdlDisplay> display;
        try {
            display = std::make_unique<SdlDisplay>(
                engine, DisplayOptions{options.headless, options.window_width, options.window_height, options.fullscreen});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarterturn: %s\n", e.what());
            IMG_Quit();
            SDL_Quit();
            return 1;
        }
        display->attach();
        // Gamepads in a window only: a headless run takes its input from its script alone.
        std::unique_ptr<SdlGameControllers> pads;
        if (!options.headless) {
            pads = std::make_unique<SdlGameControllers>(input(engine));
            display->set_game_controllers(pads.get());
        }
        if (!options.headless)
            if (auto audio = SdlMixerAudio::open(engine.templates().paths())) mixer(engine).set_backend(std::move(audio));

        build_scene(engine);

        InputScriptPlayer player(std::move(script));
        std::vector<bool> taken(options.screenshots.size(), false);
        auto take_due = [&](bool all) {
            for (std::size_t i = 0; i < options.screenshots.size(); ++i) {
                if (taken[i] || (!all && options.screenshots[i].time > engine.now() + 1e-9)) continue;
                taken[i] = true;
                if (!display->save_png(options.screenshots[i].file)) rc = 1;
            }
        };
        engine.after_frame = [&] {
            take_due(false);
            display->end_frame();
        };

        const double step = 1.0 / options.fps;
        Uint64 last = SDL_GetPerformanceCounter();
        const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
        for (long n = 0;; ++n) {
            if (options.frames && n >= *options.frames) break;
            if (options.seconds && engine.now() >= *options.seconds - 1e-9) break;
            if (!display->pump()) break;
            double dt = step;
            if (!options.headless) {
                // Real time in a window, at most `fps` frames a second.
                Uint64 now = SDL_GetPerformanceCounter();
                double elapsed = (now - last) / freq;
                if (elapsed < step) {
                    SDL_Delay(static_cast<Uint32>((step - elapsed) * 1000));
                    now = SDL_GetPerformanceCounter();
                    elapsed = (now - last) / freq;
                }
                last = now;
                dt = n == 0 ? step : elapsed;
            }
            player.feed(engine, engine.now() + std::min(dt, 0.1));
            engine.frame(dt);
        }
        // A screenshot asked for at or after the last frame shows the last frame.
        take_due(true);
        engine.after_frame = nullptr;
        engine.draw = nullptr;
        display.reset();
        pads.reset();
        mixer(engine).set_backend(std::make_unique<SilentAudio>(engine));
    }
    IMG_Quit();
    SDL_Quit();
    return rc;
}

}  // namespace qt
