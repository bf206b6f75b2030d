// quarterturn-sim prefs --data-dir D: every key of the game's saved progress in that data folder,
// as one JSON object (the settings file is opened as the game opens it; nothing is written).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "controller/autoplay.hpp"
#include "platform/settings_store.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {

int run_prefs(int argc, char** argv) {
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data-dir" && i + 1 < argc) dir = argv[++i];
        else if (a.starts_with("--data-dir=")) dir = a.substr(11);
        else {
            std::fprintf(stderr, "prefs: unknown option %s\nusage: quarterturn-sim prefs --data-dir DIR\n", a.c_str());
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: quarterturn-sim prefs --data-dir DIR\n");
        return 2;
    }
    const std::filesystem::path file = std::filesystem::path(dir) / "settings.db";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "prefs: no saved progress in %s\n", dir.c_str());
        return 1;
    }
    SettingsStore prefs(file);
    std::printf("%s\n", saved_keys_json(prefs).c_str());
    return 0;
}

}  // namespace qt::sim
