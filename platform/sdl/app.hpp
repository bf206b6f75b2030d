#pragma once
// The application shell of the game on SDL2: options, the window (or an off-screen surface with
// --headless), the frame loop, scripted input and screenshots.
//
// Options: --headless, --window WxH, --fullscreen, --fps F, --frames N, --seconds S,
// --input-script FILE, --screenshot SECONDS:FILE (repeatable), --seed S, --data-dir D,
// --gallery (shows the art set instead of the game's scene).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace qt {

class Engine;

struct AppOptions {
    bool headless = false;
    int window_width = 540;
    int window_height = 960;
    bool fullscreen = false;
    double fps = 60;                  // frame rate of the headless loop; the cap in a window
    std::optional<long> frames;       // stop after this many frames
    std::optional<double> seconds;    // stop after this much game time
    std::string input_script;
    struct Shot {
        double time;
        std::filesystem::path file;
    };
    std::vector<Shot> screenshots;
    std::optional<std::uint64_t> seed;
    std::string data_dir;
    bool gallery = false;
    std::filesystem::path frame_times;  // a line per frame: wall and CPU milliseconds of its work
    std::vector<std::string> rest;    // arguments the shell does not know, in order
    // Set, the run ends the process: once the loop is over and the sound device is closed, the
    // screenshots and the frame log are written and the sprite worker's files are out, this is
    // called with the engine and the run's exit code (to save and close what the program keeps)
    // and the process exits with the code it returns, without taking down the scene, the window
    // and SDL piece by piece: the system takes back memory, windows and devices whole.
    std::function<int(Engine&, int)> end_process;
};

// Declares the shell's options (window, clock, screenshots, data folder) on a command line, to be
// filled by its parse; a program adds its own beside them.
void add_app_options(CLI::App& app, AppOptions& options);
// Parses the common options alone, leaving the others in `rest`; throws std::invalid_argument with a message naming the bad option.
AppOptions parse_app_options(int argc, const char* const* argv);

// Opens the window or surface, calls `build_scene` once with the engine, runs the loop until
// the frame or second limit or the window closes. Returns the process exit code.
int run_app(const AppOptions& options, const std::function<void(Engine&)>& build_scene);

}  // namespace qt
