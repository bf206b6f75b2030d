// store-setup: prepares a Redis deployment for this version of the game. Loads the store's
// functions with the game's rules (replacing what the server had) and, with --game-user or
// $QT_STORE_USER, creates the user game clients log in as, with the password in
// $QT_STORE_PASSWORD. The administrator's credentials come from $QT_STORE_ADMIN_USER and
// $QT_STORE_ADMIN_PASSWORD. Prints one JSON line; no password is ever printed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "groups/store_rules.hpp"
#include "platform/store/redis_scripts.hpp"
#include "platform/store/store_setup.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {

int run_store_setup(int argc, char** argv) {
    std::string url;
    store::SetupOptions o;
    if (const char* u = std::getenv("QT_STORE_USER")) o.game_user = u;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 < argc && a == "--store") url = argv[++i];
        else if (i + 1 < argc && a == "--game-user") o.game_user = argv[++i];
        else if (i + 1 < argc && a == "--key-prefix") o.key_prefix = argv[++i];
        else {
            std::fprintf(stderr, "usage: quarterturn-sim store-setup --store redis://HOST:PORT [--game-user NAME] [--key-prefix P]\n");
            return 2;
        }
    }
    if (url.empty()) {
        std::fprintf(stderr, "store-setup: --store is needed\n");
        return 2;
    }
    if (!o.game_user.empty())
        if (const char* p = std::getenv("QT_STORE_PASSWORD")) o.game_password = p;
    groups::GroupStoreRules rules;
    if (auto e = store::setup_store(url, rules, o); !e.empty()) {
        std::fprintf(stderr, "store-setup: %s\n", e.c_str());
        return 1;
    }
    std::printf("{\"library\": \"%s\", \"version\": \"%s\", \"game_user\": \"%s\"}\n", store::redis_scripts::kLibraryName,
                store::redis_scripts::library(rules.lua_source()).version.c_str(), o.game_user.c_str());
    return 0;
}

}  // namespace qt::sim
