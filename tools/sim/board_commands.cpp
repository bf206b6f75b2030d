// quarterturn-sim play | table: rounds and the level table from the command line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "board/headless_round.hpp"
#include "board/level_string.hpp"
#include "board/level_table.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/command_line.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {

int run_play(int argc, char** argv) {
    std::string level;
    int turns = 0;
    RoundOptions options;
    CLI::App app("plays one level string headless and prints the outcome as JSON", "quarterturn-sim play");
    app.add_option("level", level, "the 85-character level string")->required();
    cli::add_int(app, "--turns", turns, 0, 3, "quarter turns of the card before it drops")->required();
    cli::add_real(app, "--fps", options.fps, 1, 1000, "frames per second of the headless clock");
    cli::add_uint64(app, "--seed", options.seed, "seed of the round's random numbers");
    bool with_hash = false;
    app.add_flag("--hash", with_hash, "also print the hash of the whole scene's state at the round's end");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    if (auto error = board::level_string_error(level)) {
        std::fprintf(stderr, "quarterturn-sim play: %s\n", error->c_str());
        return 2;
    }
    std::uint64_t hash = 0;
    const RoundResult r = play_round(level, turns, options, [&](Engine& e) { hash = e.scene().state_hash(); });
    const double seconds = std::isfinite(r.seconds) ? r.seconds : -1;
    std::printf("{\"cleared\": %s, \"left\": %d, \"seconds\": %.2f, \"crushed\": %d, \"turns\": %d",
                r.cleared ? "true" : "false", r.left, seconds, r.crushed, r.turns);
    if (with_hash) std::printf(", \"frames\": %llu, \"hash\": \"%016llx\"", static_cast<unsigned long long>(r.frames),
                               static_cast<unsigned long long>(hash));
    std::printf("}\n");
    return 0;
}

int run_table(int argc, char** argv) {
    CLI::App app("prints the built-in level table, one string a line", "quarterturn-sim table");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    ListList table;
    for (const auto& e : table.entries()) std::printf("%s\n", e.text.c_str());
    return table.loaded_from_file() ? 0 : 1;
}

}  // namespace qt::sim
