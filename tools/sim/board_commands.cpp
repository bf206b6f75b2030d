// quarterturn-sim play | table: rounds and the level table from the command line.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "board/headless_round.hpp"
#include "board/level_string.hpp"
#include "board/level_table.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {

namespace {

bool parse_number(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

}  // namespace

int run_play(int argc, char** argv) {
    std::string level;
    int turns = 0;
    RoundOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        double v = 0;
        auto value = [&](const char* what) -> bool {
            if (i + 1 >= argc || !parse_number(argv[i + 1], v)) {
                std::fprintf(stderr, "play: %s needs a number\n", what);
                return false;
            }
            ++i;
            return true;
        };
        if (a == "--turns") {
            if (!value("--turns")) return 2;
            turns = static_cast<int>(v);
        } else if (a == "--fps") {
            if (!value("--fps") || v <= 0) return 2;
            options.fps = v;
        } else if (a == "--seed") {
            if (!value("--seed")) return 2;
            options.seed = static_cast<std::uint64_t>(v);
        } else if (level.empty() && !a.starts_with("--")) {
            level = std::string(a);
        } else {
            std::fprintf(stderr, "play: unknown argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (level.empty()) {
        std::fprintf(stderr, "usage: quarterturn-sim play LEVEL_STRING --turns K [--fps F] [--seed S]\n");
        return 2;
    }
    if (auto error = board::level_string_error(level)) {
        std::fprintf(stderr, "play: %s\n", error->c_str());
        return 2;
    }
    if (turns < 0 || turns > 3) {
        std::fprintf(stderr, "play: --turns must be 0 to 3\n");
        return 2;
    }
    const RoundResult r = play_round(level, turns, options);
    std::printf("{\"cleared\": %s, \"left\": %d, \"seconds\": %.2f, \"crushed\": %d, \"turns\": %d}\n",
                r.cleared ? "true" : "false", r.left, r.seconds, r.crushed, r.turns);
    return 0;
}

int run_table(int, char**) {
    ListList table;
    for (const auto& e : table.entries()) std::printf("%s\n", e.text.c_str());
    return table.loaded_from_file() ? 0 : 1;
}

}  // namespace qt::sim
