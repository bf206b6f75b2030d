/*
 * Plays one whole round of a level string without a player and reports how it went. run_round()
 * builds an engine, a controller and a board, turns and drops the card, then steps the engine
 * until the outcome is decided or the time limit passes. CampaignRound and GroupRound supply what
 * differs: the types, the template, the set-up and the reading of the outcome. The order matters:
 * the controller is prepared before the board is built, and a frame must pass before the card is
 * used.
 */
#include "board/headless_round.hpp"

#include <stdexcept>

#include "board/board.hpp"
#include "board/candy.hpp"
#include "board/card.hpp"
#include "board/level_string.hpp"
#include "board/register.hpp"
#include "controller/game_all.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"

namespace qt {

namespace {

// What differs between a campaign round and a group match on the same level string.
struct CampaignRound {
    using Board = PlayGameInLevel;
    using Kart = KartInLevel;
    using Candy = ALLCInLevel;
    static constexpr const char* kTemplate = "Prefab/PlayGameInLevel";
    static void prepare(GameAll& game, const std::string&) { game.playinlevel = true; }
    static void build(Board& board, Object& controller, const std::string& level) {
        board.GameAll = ObjRef(&controller);
        board.Build(level);
    }
    static bool decided(const GameAll& game) { return game.outcome.rounds > 0; }
    static bool cleared(const GameAll& game) { return game.outcome.cleared; }
};

struct GroupRound {
    using Board = PlayGameInGrops;
    using Kart = KartInGrops;
    using Candy = ALLCInGrops;
    static constexpr const char* kTemplate = "Prefab/PlayGameInGrops";
    static void prepare(GameAll& game, const std::string& level) {
        game.playingrop = true;
        game.Ss = level;  // the group board builds the card it is handed
    }
    static void build(Board& board, Object&, const std::string&) { board.PlayLevelStart(); }
    static bool decided(const GameAll& game) { return game.outcome.group_rounds > 0; }
    // This says nothing about whether the match has ended, so run_round() asks decided() first.
    static bool cleared(const GameAll& game) { return game.outcome.stay == 0; }
};

template <class Mode>
RoundResult run_round(const std::string& level, int turns, const RoundOptions& options,
                      const std::function<void(Engine&)>& inspect_after) {
    const board::LevelString parsed = board::parse_level_string(level);  // throws when malformed
    register_game_components();
    // The engine lives only for this call, so rounds do not share a scene.
    Engine engine(EngineConfig{.seed = options.seed});
    engine.physics().set_trace(options.physics_trace);
    Object& controller = engine.scene().create("GameAll");
    auto& game = controller.add<GameAll>();
    Mode::prepare(game, level);
    Object& home = engine.scene().create("CandyHome");
    game.CandyHome = ObjRef(&home);
    Object* board = engine.templates().instantiate(Mode::kTemplate, home.position(), 0, &home);
    if (!board) throw std::runtime_error(std::string("board template ") + Mode::kTemplate + " is missing");
    auto* builder = board->get<typename Mode::Board>();
    Mode::build(*builder, controller, level);
    // The frame rate must be above zero, as the step is its inverse; 50 frames a second give 0.02.
    const double dt = 1.0 / options.fps;
    engine.frame(dt);  // empty cells go, the card starts

    RoundResult result;
    result.turns = turns;
    auto* kart = builder->Kart ? builder->Kart->template get<typename Mode::Kart>() : nullptr;
    if (!kart) throw std::runtime_error("the board has no card");
    for (int k = 0; k < turns; ++k) {
        // begin_turn() only starts the turn. Frames must run until Movied clears, because a call
        // made before that is ignored and the turn would be lost.
        kart->begin_turn(true);
        while (kart->Movied) engine.frame(dt);
    }
    kart->DropCandy();
    // Taken after the turns, so result.seconds covers only the time from the drop on.
    const double dropped = engine.now();
    Object* container = builder->Candy.get();
    const int total = parsed.board_candies() + parsed.card_candies();
    // The time limit can end the run undecided; cleared is then reported as false, whatever the
    // outcome fields hold.
    engine.run_until([&] { return Mode::decided(game); }, options.fps, options.max_seconds);
    result.decided = Mode::decided(game);
    result.cleared = result.decided && Mode::cleared(game);
    result.seconds = engine.now() - dropped;
    std::vector<typename Mode::Candy*> left;
    if (container) container->get_in_children(left, false);
    result.left = static_cast<int>(left.size());
    // The total comes from the level string and the rest is counted in the container: 12 candies
    // with 3 left make 9 crushed.
    result.crushed = total - result.left;
    result.frames = engine.frame_count();
    result.groups = game.outcome.groups_crushed;
    // The engine is destroyed when this function returns, so the callback must not keep the
    // reference. Callers without a callback pass an empty function, which the test skips.
    if (inspect_after) inspect_after(engine);
    engine.physics().set_trace(nullptr);  // the round is over; taking down the board is not in it
    return result;
}

}  // namespace

RoundResult play_round(const std::string& level, int turns, const RoundOptions& options) {
    return run_round<CampaignRound>(level, turns, options, {});
}

RoundResult play_round(const std::string& level, int turns, const RoundOptions& options,
                       const std::function<void(Engine&)>& inspect_after) {
    return run_round<CampaignRound>(level, turns, options, inspect_after);
}

RoundResult play_group_round(const std::string& level, int turns, const RoundOptions& options) {
    return run_round<GroupRound>(level, turns, options, {});
}

}  // namespace qt
