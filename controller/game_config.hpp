#pragma once
// The game's settings that are not saved progress: web addresses, the advertising service's game
// identifier and mode, and the scene settings `RePlayAD`, `GoLevel` and `TimeEndInGrop`.
//
// Read from assets/config/game.json, then from game.json in the data folder when it exists (a
// player's or tester's override; only the keys it holds change). Format:
//   { "links": { "store_page": url, "other_game_page": url, "privacy_policy": url },
//     "ads":   { "game_id": text, "test_mode": bool, "per_placement": bool,
//                "load_seconds": s, "show_seconds": s },
//     "scene": { "RePlayAD": bool, "GoLevel": int >= 0, "TimeEndInGrop": int seconds >= 1 } }
// A file that is not JSON at all is logged and ignored. Otherwise every value the file holds counts
// except those that cannot be read (the wrong type, out of range, a number no double holds, a text
// with invalid UTF-8): they keep their defaults and are named together in one log line with the
// file. Addresses must be http(s).
//
// The scene settings, when a file states them, replace the values in the scene at the
// controller's start; without installed settings (tests) the scene's values stand.

#include <optional>
#include <string>
#include <string_view>

namespace qt {

class AssetPaths;
class DataFolder;
class Engine;

struct GameConfig {
    std::string store_page;       // the game's own store page
    std::string other_game_page;  // the store page of the maker's other game
    std::string privacy_policy;
    struct Ads {
        std::string game_id;
        bool test_mode = true;
        bool per_placement = true;
        double load_seconds = 1.5;  // test service: game time from load to ready
        double show_seconds = 5;    // test service: countdown of a full-screen advertisement
    } ads;
    std::optional<bool> RePlayAD;
    std::optional<int> GoLevel;
    std::optional<int> TimeEndInGrop;
};

// Applies the keys of `json_text` over `base`; `source` names the file in log lines.
GameConfig parse_game_config(std::string_view json_text, GameConfig base, std::string_view source);
// The shipped file, then the data folder's override (when `data` is given).
GameConfig load_game_config(const AssetPaths& assets, const DataFolder* data);

// The settings the engine's game runs with (safe defaults until the application installs them).
GameConfig& game_config(Engine& engine);

}  // namespace qt
