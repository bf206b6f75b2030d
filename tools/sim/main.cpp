// quarterturn-sim: headless simulator and level tools. This file only dispatches subcommands.

#include <cstdio>
#include <cstring>

#include "platform/present/particles.hpp"
#include "tools/sim/commands.hpp"

namespace {

// run gets the arguments from the subcommand's own name onward, and its result becomes the exit
// code.
struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* summary;
};

// Both the usage text and the dispatch in main read this table, so an entry here is enough for a
// command to be listed and found; usage prints them in this order.
const Command kCommands[] = {
    {"play", qt::sim::run_play, "plays one level string headless and prints the outcome as JSON"},
    {"table", qt::sim::run_table, "prints the built-in level table, one string a line"},
    {"verify", qt::sim::run_verify, "plays every level at every turn at eleven frame rates from 10 to 240 fps"},
    {"generate", qt::sim::run_generate, "writes the campaign level table from proven mutations"},
    {"prefs", qt::sim::run_prefs, "prints every saved key of a data folder as one JSON object"},
    {"store-load", qt::sim::run_store_load, "simulated players join groups and write results concurrently"},
    {"group-play", qt::sim::run_group_play, "whole game sessions on one store join groups and play each other"},
    {"store-setup", qt::sim::run_store_setup, "loads the store's rules on a Redis server and creates the game's user"},
};

// The stream also decides the exit code: help that was asked for goes to stdout and gives 0, a
// mistaken call goes to stderr and gives 2.
int usage(FILE* out) {
    std::fprintf(out, "usage: quarterturn-sim COMMAND [options]\n\ncommands:\n");
    for (const auto& c : kCommands) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Nothing the simulator plays is drawn.
    qt::ParticleSystem::set_drawn(false);
    if (argc < 2) return usage(stderr);
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return usage(stdout);
    // For play X, argc is 3 and run gets 2, with play as its argv[0].
    for (const auto& c : kCommands)
        if (!std::strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
    std::fprintf(stderr, "unknown command '%s'\n", argv[1]);
    return usage(stderr);
}
