// group-play: N whole copies of the game (the real scene, controllers and frame loop, headless)
// on one store. Each names itself on the name keyboard, holds the guided first card in slot 1 of
// create level 1, opens the day's groups, joins a slot through the card chooser and plays every
// opponent it can, by pointer input on the real screens, with a seeded mix of right turns, wrong
// turns and time-outs. The frame loops run in lockstep at a fixed frame rate. At the end every
// group the players joined is read back and checked. Prints one JSON line.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "board/board.hpp"
#include "board/card.hpp"
#include "board/register.hpp"
#include "controller/game_all.hpp"
#include "controller/game_services.hpp"
#include "create/create_list.hpp"
#include "groups/database_viwe_grops.hpp"
#include "groups/group_check.hpp"
#include "groups/group_view.hpp"
#include "groups/store_layout.hpp"
#include "groups/store_rules.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/input.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/store/embedded_store.hpp"
#include "platform/store/game_store.hpp"
#include "platform/templates.hpp"
#include "platform/command_line.hpp"
#include "tools/sim/commands.hpp"

namespace qt::sim {
namespace {

struct Options {
    std::string store = "embedded";
    int players = 2;
    std::uint64_t seed = 1;
    std::int64_t now_ms = 0;
    double fps = 30;
};

// Returns the exit code when the program should stop (help, or a refused option).
std::optional<int> parse(int argc, char** argv, Options& o) {
    CLI::App app("whole game sessions on one store join groups and play each other", "quarterturn-sim group-play");
    cli::add_text(app, "--store", o.store, "embedded, redis://HOST:PORT or redis-cluster://HOST:PORT[,HOST:PORT...]");
    cli::add_int(app, "--players", o.players, 1, 60, "game sessions playing");
    cli::add_uint64(app, "--seed", o.seed, "seed of the players' choices");
    cli::add_int64(app, "--now-ms", o.now_ms, groups::kEarliestTimestampMs, 9999999999999LL,
                   "the store's clock, fixed (milliseconds since 1970)");
    cli::add_real(app, "--fps", o.fps, 10, 240, "frames per second of every session");
    if (auto code = cli::parse(app, argc, argv)) return code;
    if (o.store != "embedded") {
        try {
            parse_store_address(o.store);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quarterturn-sim group-play: --store: %s\n", e.what());
            return 2;
        }
    }
    return std::nullopt;
}

// One copy of the game, as the application starts it, with the pointer as its input.
struct Copy {
    Copy(const std::filesystem::path& dir, const Options& o,
         const std::shared_ptr<store::EmbeddedDatabase>& db, int index)
        : data(dir),
          settings(dir / "settings.db"),
          engine(EngineConfig{.seed = 7u + static_cast<unsigned>(index)}),
          fps(o.fps) {
        engine.data = &data;
        engine.settings = &settings;
        register_game_components();
        install_game_services(engine, data);
        auto rules = std::make_shared<groups::GroupStoreRules>();
        store::ClientOptions options = game_store(engine).client_options(rules);
        options.fixed_server_time_ms = o.now_ms;
        game_store(engine).use(db ? db->connect(options) : store::connect(o.store, options));
        settings.set_int("levelupNum", 6);
        settings.set_int("LevelNum", 1);
        settings.set_int("SceneNum", 1);
        settings.set_int("OpenButton", 2);
        settings.set_int("wordrain", 1);
        settings.set_int("LevelCreate", 1);
        // A proven card, saved as create mode saves it.
        settings.set_int("1MyKart", 1);
        settings.set_string("1MyKart1", std::string(kDemonstrationCard));
        engine.templates().instantiate("Scene/Game");
        Object* g = engine.scene().find("GameAll");
        game = g ? g->get<GameAll>() : nullptr;
        groups = g ? g->get<DatabaseViweGrops>() : nullptr;
        if (!game || !groups) throw std::runtime_error("the scene has no group controller");
    }

    DataFolder data;
    SettingsStore settings;
    Engine engine;
    double fps;
    GameAll* game = nullptr;
    DatabaseViweGrops* groups = nullptr;

    void frame() { engine.frame(1.0 / fps); }
    Object* at(std::string_view path) { return resolve_path(&game->object(), path); }
    bool on(std::string_view path) {
        Object* o = at(path);
        return o && o->active_in_hierarchy();
    }
    bool still() { return !game->object().get<Animation>()->is_playing(); }
    Vec2 to_screen(Vec2 canvas) {
        const Screen& s = screen(engine);
        return canvas_to_screen(canvas, s.width, s.height);
    }
    void tap_at(Vec2 canvas) {
        input(engine).down(0, to_screen(canvas));
        frame();
        input(engine).up(0, to_screen(canvas));
        frame();
    }
    // A button on screen with the screens still: tapped (true), or not there yet (false).
    bool tap(std::string_view path) {
        Object* o = at(path);
        if (!o || !o->active_in_hierarchy() || !still()) return false;
        tap_at(o->get<UiRect>()->box().center());
        return true;
    }
    void drag(Vec2 from, Vec2 to) {
        input(engine).down(0, to_screen(from));
        frame();
        const int n = std::max(3, static_cast<int>(0.3 * fps));
        for (int i = 1; i <= n; ++i) {
            input(engine).move(
                0, to_screen(from + (to - from) * (static_cast<float>(i) / static_cast<float>(n))));
            frame();
        }
        input(engine).up(0, to_screen(to));
        frame();
    }
    Vec2 world_to_canvas(Vec2 world) {
        const Screen& s = screen(engine);
        return screen_to_canvas(Camera::main_camera(engine.scene())->world_to_screen(world), s.width,
                                s.height);
    }
    KartInGrops* kart() {
        Object* b = game->PlayGameInGrops.get();
        auto* board = b ? b->get<PlayGameInGrops>() : nullptr;
        Object* k = board ? board->Kart.get() : nullptr;
        return k && k->active_in_hierarchy() ? k->get<KartInGrops>() : nullptr;
    }
    int answer() {
        Object* b = game->PlayGameInGrops.get();
        return b ? b->get<PlayGameInGrops>()->thisisAnswer : 0;
    }
};

// What one copy does next; each step either acts (taps) or waits a frame.
enum class Stage { home, naming, keys, confirm, slot, join, choose, joining, idle, card, playing, done };

struct Player {
    std::unique_ptr<Copy> copy;
    Stage stage = Stage::home;
    std::string name;
    std::size_t typed = 0;
    int slot = 0;
    int action = 0;    // of the match under way: 0 right, 1 wrong, 2 the clock runs out
    int quarters = 0;  // turns still to make
    double since = 0;  // game time the stage began
};

constexpr double kStageLimit = 200;  // seconds of game time any one stage may take

}  // namespace

int run_group_play(int argc, char** argv) {
    Options o;
    if (auto code = parse(argc, argv, o)) return *code;
    log::set_threshold(log::Level::error);
    const auto base =
        std::filesystem::temp_directory_path() / ("qt-group-play-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::shared_ptr<store::EmbeddedDatabase> db;
    if (o.store == "embedded")
        db = store::EmbeddedDatabase::create(std::make_shared<groups::GroupStoreRules>());
    std::mt19937_64 rng(o.seed);
    const int slots_used = std::clamp((o.players + 9) / 10, 1, groups::kSlotsPerDay);
    std::vector<Player> players(static_cast<std::size_t>(o.players));
    int errors = 0;
    try {
        for (int i = 0; i < o.players; ++i) {
            const auto dir = base / std::to_string(i);
            std::filesystem::create_directories(dir);
            Player& p = players[static_cast<std::size_t>(i)];
            p.copy = std::make_unique<Copy>(dir, o, db, i);
            p.name = "SIM" + std::to_string(100 + i).substr(1);
            p.slot = static_cast<int>(rng() % static_cast<std::uint64_t>(slots_used));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "group-play: %s\n", e.what());
        return 1;
    }

    auto stage_to = [](Player& p, Stage s) {
        p.stage = s;
        p.since = p.copy->engine.now();
    };
    // Every copy joins before anyone plays, so each can meet every other member of its group.
    auto joined_all = [&] {
        return std::all_of(players.begin(), players.end(),
                           [](const Player& p) { return p.stage >= Stage::idle; });
    };
    const double longest = 4000;  // seconds of game time for the whole run
    for (double t = 0; t < longest; t += 1.0 / o.fps) {
        bool all_done = true;
        for (Player& p : players) {
            Copy& c = *p.copy;
            DatabaseViweGrops& g = *c.groups;
            if (p.stage != Stage::done && c.engine.now() - p.since > kStageLimit) {
                std::fprintf(stderr, "group-play: %s stuck at stage %d\n", p.name.c_str(),
                             static_cast<int>(p.stage));
                ++errors;
                stage_to(p, Stage::done);
            }
            switch (p.stage) {
                case Stage::home:
                    if (c.tap("Canvas/Home/MultiplayerInHome")) stage_to(p, Stage::naming);
                    break;
                case Stage::naming:
                    if (g.ValueEvent && c.tap("Canvas/Multiplayer/NameButton")) stage_to(p, Stage::keys);
                    break;
                case Stage::keys:
                    if (p.typed < p.name.size()) {
                        if (c.tap("Canvas/Keyboard/Keys/Key_" + std::string(1, p.name[p.typed]))) ++p.typed;
                    } else if (c.tap("Canvas/Keyboard/Keys/Key_Ok")) {
                        stage_to(p, Stage::confirm);
                    }
                    break;
                case Stage::confirm:
                    if (c.settings.get_string("MyName") == p.name && !c.on("Canvas/Keyboard") && c.still())
                        stage_to(p, Stage::slot);
                    break;
                case Stage::slot:
                    // One copy at a time opens and joins, as players arriving one after another.
                    if (std::any_of(players.begin(), players.end(), [](const Player& q) {
                            return q.stage == Stage::join || q.stage == Stage::choose ||
                                   q.stage == Stage::joining;
                        }))
                        break;
                    if (c.tap("Canvas/Multiplayer/Slots/Slot" + std::to_string(p.slot)))
                        stage_to(p, Stage::join);
                    break;
                case Stage::join:
                    if (g.joined)
                        stage_to(p, Stage::idle);
                    else if (g.ViewInfographic || g.ValueEventGrop || c.engine.now() - p.since > 1.0)
                        if (c.at("Canvas/Standings/ButtonJoin")->get<UiButton>()->interactable &&
                            c.tap("Canvas/Standings/ButtonJoin"))
                            stage_to(p, Stage::choose);
                    break;
                case Stage::choose:
                    if (c.tap("Canvas/Chooser/Slots/Kart0")) stage_to(p, Stage::joining);
                    break;
                case Stage::joining:
                    if (g.joined)
                        stage_to(p, Stage::idle);
                    else if (c.still() && c.engine.now() - p.since > 2.0)
                        stage_to(p, Stage::join);  // refused: again
                    break;
                case Stage::idle:
                    if (!joined_all() || !c.still() || !c.on("Canvas/Standings/ButtonPlay") ||
                        c.settings.has("GropResults"))
                        break;
                    if (g.play_state == "Play") {
                        if (c.tap("Canvas/Standings/ButtonPlay")) {
                            p.action = static_cast<int>(rng() % 10) < 5 ? 0 : (rng() % 5 < 3 ? 1 : 2);
                            stage_to(p, Stage::card);
                        }
                    } else if (!g.play_state.empty() && c.engine.now() - p.since > 3.0) {
                        stage_to(p, Stage::done);  // "Done", or nobody left to meet
                    }
                    break;
                case Stage::card:
                    // The card did not come in time (the game waits in game time, which runs here
                    // faster than the store answers): the player presses play again.
                    if (!g.BlayNow && !c.game->playingrop && c.on("Canvas/Standings/ButtonPlay") &&
                        c.still() && c.engine.now() - p.since > 1.0) {
                        stage_to(p, Stage::idle);
                        break;
                    }
                    if (KartInGrops* k = c.kart(); k && !k->CandyCard.empty() && c.still()) {
                        const int a = c.answer();
                        p.quarters = p.action == 0   ? a
                                     : p.action == 1 ? (a + 1 + static_cast<int>(rng() % 3)) % 4
                                                     : -1;
                        stage_to(p, Stage::playing);
                    }
                    break;
                case Stage::playing: {
                    KartInGrops* k = c.kart();
                    if (!k || !c.game->playingrop) {
                        if (!c.game->playingrop && c.on("Canvas/Standings/ButtonPlay") && c.still())
                            stage_to(p, Stage::idle);
                        break;
                    }
                    if (p.quarters < 0 || k->Drop || k->Movied) break;  // a time-out waits for the clock
                    if (p.quarters > 0) {
                        c.drag(c.world_to_canvas(k->v0 + Vec2{0, -2.6f}),
                               c.world_to_canvas(k->v0 + Vec2{2.8f, -2.6f}));
                        --p.quarters;
                    } else {
                        c.tap_at(c.world_to_canvas(k->v0));
                    }
                    break;
                }
                case Stage::done:
                    break;
            }
            if (p.stage != Stage::done) all_done = false;
            c.frame();
        }
        if (all_done) break;
    }

    // Every group the copies joined, read back through one of them and checked.
    int joins = 0, refused = 0, matches = 0, results = 0;
    std::set<std::string> nodes;
    for (Player& p : players) {
        const auto& t = p.copy->groups->tally;
        joins += t.joins;
        refused += t.refused;
        matches += t.matches;
        results += t.results;
        errors += t.errors;
        if (p.copy->groups->joined)
            nodes.insert(p.copy->groups->AllGroupsDayNames[static_cast<std::size_t>(p.slot)]);
        if (p.stage != Stage::done) {
            std::fprintf(stderr, "group-play: %s did not finish\n", p.name.c_str());
            ++errors;
        }
    }
    int records = 0;
    Copy& reader = *players.front().copy;
    for (const std::string& node : nodes) {
        store::SnapshotResult got;
        bool done = false;
        groups::layout::group(reader.groups->reference, reader.groups->s10, node)
            .get([&](const store::SnapshotResult& r) {
                got = r;
                done = true;
            });
        // The answer comes over the network: wait for it in wall time, not in frames (headless
        // frames take next to nothing, and a loaded machine answers late).
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < give_up) {
            reader.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!done || !got.ok()) {
            std::fprintf(stderr, "group-play: group %s cannot be read\n", node.c_str());
            ++errors;
            continue;
        }
        const auto problems = groups::check_group_consistency(got.snapshot);
        for (const std::string& why : problems)
            std::fprintf(stderr, "group-play: group %s: %s\n", node.c_str(), why.c_str());
        errors += static_cast<int>(problems.size());
        records += groups::count_match_records(got.snapshot);
    }
    if (records < results) {
        std::fprintf(stderr, "group-play: %d results written, %d records stored\n", results, records);
        ++errors;
    }
    players.clear();
    std::filesystem::remove_all(base);
    std::printf(
        "{\"players\": %d, \"groups\": %zu, \"joins\": %d, \"refused\": %d, \"matches\": %d, \"results\": "
        "%d, "
        "\"errors\": %d}\n",
        o.players, nodes.size(), joins, refused, matches, results, errors);
    return errors == 0 ? 0 : 1;
}

}  // namespace qt::sim
