#include "controller/game_config.hpp"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/links.hpp"
#include "platform/log.hpp"
#include "platform/templates.hpp"

namespace qt {

namespace {

using nlohmann::json;

struct Reader {
    std::string_view source;
    void bad(std::string_view key, std::string_view why) const {
        log::warn("config " + std::string(source) + ": " + std::string(key) + " " + std::string(why) +
                  "; the default is kept");
    }
    const json* section(const json& root, const char* name) const {
        auto it = root.find(name);
        if (it == root.end()) return nullptr;
        if (!it->is_object()) {
            bad(name, "is not an object");
            return nullptr;
        }
        return &*it;
    }
    void address(const json* s, const char* key, std::string& out) const {
        if (!s || !s->contains(key)) return;
        const json& v = (*s)[key];
        if (!v.is_string()) return bad(key, "is not a text");
        const std::string a = v.get<std::string>();
        if (!a.empty() && !is_web_address(a)) return bad(key, "is not an http(s) address");
        out = a;
    }
    void text(const json* s, const char* key, std::string& out) const {
        if (!s || !s->contains(key)) return;
        const json& v = (*s)[key];
        if (!v.is_string()) return bad(key, "is not a text");
        out = v.get<std::string>();
    }
    template <class T>
    void flag(const json* s, const char* key, T& out) const {
        if (!s || !s->contains(key)) return;
        const json& v = (*s)[key];
        if (!v.is_boolean()) return bad(key, "is not true or false");
        out = v.get<bool>();
    }
    void seconds(const json* s, const char* key, double& out) const {
        if (!s || !s->contains(key)) return;
        const json& v = (*s)[key];
        if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 600) return bad(key, "is not 0 to 600 seconds");
        out = v.get<double>();
    }
    void integer(const json* s, const char* key, int lowest, std::optional<int>& out) const {
        if (!s || !s->contains(key)) return;
        const json& v = (*s)[key];
        if (!v.is_number_integer() || v.get<long long>() < lowest || v.get<long long>() > 1000000)
            return bad(key, "is not a whole number in range");
        out = v.get<int>();
    }
};

std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

GameConfig parse_game_config(std::string_view json_text, GameConfig base, std::string_view source) {
    const json root = json::parse(json_text, nullptr, false);
    const Reader r{source};
    if (root.is_discarded() || !root.is_object()) {
        log::warn("config " + std::string(source) + " is not a JSON object; its settings are ignored");
        return base;
    }
    const json* links = r.section(root, "links");
    r.address(links, "store_page", base.store_page);
    r.address(links, "other_game_page", base.other_game_page);
    r.address(links, "privacy_policy", base.privacy_policy);
    const json* ads = r.section(root, "ads");
    r.text(ads, "game_id", base.ads.game_id);
    r.flag(ads, "test_mode", base.ads.test_mode);
    r.flag(ads, "per_placement", base.ads.per_placement);
    r.seconds(ads, "load_seconds", base.ads.load_seconds);
    r.seconds(ads, "show_seconds", base.ads.show_seconds);
    const json* scene = r.section(root, "scene");
    if (scene && scene->contains("RePlayAD")) {
        bool v = false;
        const bool was = scene->at("RePlayAD").is_boolean();
        r.flag(scene, "RePlayAD", v);
        if (was) base.RePlayAD = v;
    }
    r.integer(scene, "GoLevel", 0, base.GoLevel);
    r.integer(scene, "TimeEndInGrop", 1, base.TimeEndInGrop);
    return base;
}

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
    if (data && data->exists("game.json"))
        if (auto bytes = data->read_all("game.json"))
            config = parse_game_config(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                       config, "game.json in the data folder");
    return config;
}

GameConfig& game_config(Engine& engine) { return engine.service<GameConfig>(); }

}  // namespace qt
