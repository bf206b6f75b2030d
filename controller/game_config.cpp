/*
 * Builds the game's settings in layers: the struct's own defaults, then the shipped file, then the
 * data folder's file, each parsed over the result of the one before. The loader returns a value
 * and touches no engine; a caller assigns it to the one instance that the engine keeps and
 * game_config hands out.
 */
#include "controller/game_config.hpp"

#include <fstream>
#include <sstream>

#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/templates.hpp"

namespace qt {

namespace {

std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

GameConfig load_game_config(const AssetPaths& assets, const DataFolder* data) {
    GameConfig config;
    const std::filesystem::path shipped = assets.find("config/game", ".json");
    if (shipped.empty()) {
        log::warn("config: config/game.json is missing from the assets; built-in defaults are used");
    } else if (auto text = read_text(shipped)) {
        config = parse_game_config(*text, config, shipped.string());
    } else {
        log::warn("config: cannot read " + shipped.string() + "; built-in defaults are used");
    }
    // Runs even when the shipped file was missing or unreadable, so an override can apply straight
    // over the built-in defaults.
    if (data && data->exists("game.json"))
        if (auto bytes = data->read_all("game.json"))
            config = parse_game_config(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                       config, "game.json in the data folder");
    return config;
}

GameConfig& game_config(Engine& engine) { return engine.service<GameConfig>(); }

}  // namespace qt
