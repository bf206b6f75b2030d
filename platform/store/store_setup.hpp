#pragma once
// The set-up step of a Redis deployment (`quarterturn-sim store-setup`): loads the store's one
// function library with the game's rules, replacing what was there, removes the libraries that
// earlier versions of the game left beside it, and creates the user that game clients log in as.
// Game clients never load functions; they refuse a server whose library is not theirs.

#include <string>
#include <string_view>
#include <vector>

#include "platform/store/rules.hpp"

namespace qt::store {

struct SetupOptions {
    // Who runs the set-up; empty ones take $QT_STORE_ADMIN_USER and $QT_STORE_ADMIN_PASSWORD
    // (no user: the server's default user).
    std::string admin_user, admin_password;
    // The user for game clients, created (or reset) when `game_user` is not empty. Its password
    // must not be empty; it is sent only in ACL SETUSER, never logged.
    std::string game_user, game_password;
    std::string key_prefix = "qt";
    // Sets the server's proto-max-bulk-len to its least, 1 MB (the game never sends a text past
    // 64 KiB), so a huge value from anyone is refused as it arrives, before the server buffers it.
    // Off for a server whose other users need longer values, or one whose CONFIG is not ours.
    bool limit_bulk = true;
};

// What the game user may do: call the functions, read and subscribe under the key prefix, and
// the commands the functions run on its behalf (Redis runs a function with its caller's rights).
std::vector<std::string> game_user_rules(const std::string& key_prefix);

// "" on success, else a one-line reason (never holding a password).
std::string setup_store(std::string_view url, const Rules& rules, const SetupOptions& options);

}  // namespace qt::store
