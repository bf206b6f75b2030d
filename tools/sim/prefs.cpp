// quarterturn-sim prefs --data-dir D: every key of the game's saved progress in that data folder,
// as one JSON object. The settings file is only read: opened read-only into memory, so a damaged
// file stays where it is (the game, not this tool, moves it aside) and nothing is written.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "controller/autoplay.hpp"
#include "platform/settings_store.hpp"
#include "platform/command_line.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {

int run_prefs(int argc, char** argv) {
    std::string dir;
    CLI::App app("prints every saved key of a data folder as one JSON object", "quarterturn-sim prefs");
    cli::add_text(app, "--data-dir", dir, "the game's data folder")->required();
    if (auto code = cli::parse(app, argc, argv)) return *code;
    const std::filesystem::path file = std::filesystem::path(dir) / "settings.db";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "prefs: no saved progress in %s\n", dir.c_str());
        return 1;
    }
    SettingsStore prefs = SettingsStore::read_only(file);
    if (!prefs.loaded()) {
        std::fprintf(stderr, "prefs: the saved progress in %s cannot be read (damaged or not a settings file)\n",
                     dir.c_str());
        return 1;
    }
    std::printf("%s\n", saved_keys_json(prefs).c_str());
    return 0;
}

}  // namespace qt::sim
