// store-setup: prepares a Redis deployment for this version of the game. Loads the store's
// functions with the game's rules (replacing what the server had) and, with --game-user or
// $QT_STORE_USER, creates the user game clients log in as, with the password in
// $QT_STORE_PASSWORD. The administrator's credentials come from $QT_STORE_ADMIN_USER and
// $QT_STORE_ADMIN_PASSWORD. Prints one JSON line; no password is ever printed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "groups/store_rules.hpp"
#include "platform/store/game_store.hpp"
#include "platform/store/redis_scripts.hpp"
#include "platform/command_line.hpp"
#include "platform/store/store_setup.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {

int run_store_setup(int argc, char** argv) {
    std::string url;
    store::SetupOptions o;
    if (const char* u = std::getenv("QT_STORE_USER")) o.game_user = u;
    CLI::App app("loads the store's rules on a Redis server and creates the game's user",
                 "quarterturn-sim store-setup");
    cli::add_text(app, "--store", url, "the server, redis://HOST:PORT, or a cluster, redis-cluster://HOST:PORT[,HOST:PORT...]")->required();
    cli::add_text(app, "--game-user", o.game_user, "the user game clients log in as (default $QT_STORE_USER)");
    cli::add_text(app, "--key-prefix", o.key_prefix, "the prefix of every key the game writes");
    bool no_bulk_limit = false;
    app.add_flag("--no-bulk-limit", no_bulk_limit, "leave the server's proto-max-bulk-len as it is (else 1 MB)");
    if (auto code = cli::parse(app, argc, argv)) return *code;
    o.limit_bulk = !no_bulk_limit;
    try {
        parse_store_address(url);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quarterturn-sim store-setup: --store: %s\n", e.what());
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
