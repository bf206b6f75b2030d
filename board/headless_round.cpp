#include "board/headless_round.hpp"

#include <stdexcept>

#include "board/board.hpp"
#include "board/candy.hpp"
#include "board/card.hpp"
#include "board/level_string.hpp"
#include "board/register.hpp"
#include "controller/game_all.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"

namespace qt {

RoundResult play_round(const std::string& level, int turns, const RoundOptions& options) {
    return play_round(level, turns, options, {});
}

RoundResult play_round(const std::string& level, int turns, const RoundOptions& options,
                       const std::function<void(Engine&)>& inspect_after) {
    const board::LevelString parsed = board::parse_level_string(level);  // throws when malformed
    register_game_components();
    Engine engine(EngineConfig{.seed = options.seed});
    Object& controller = engine.scene().create("GameAll");
    auto& game = controller.add<GameAll>();
    game.playinlevel = true;
    Object& home = engine.scene().create("CandyHome");
    game.CandyHome = ObjRef(&home);
    Object* board = engine.templates().instantiate("Prefab/PlayGameInLevel", home.position(), 0, &home);
    if (!board) throw std::runtime_error("board template Prefab/PlayGameInLevel is missing");
    auto* builder = board->get<PlayGameInLevel>();
    builder->GameAll = ObjRef(&controller);
    builder->Build(level);
    const double dt = 1.0 / options.fps;
    engine.frame(dt);  // empty cells go, the card starts

    RoundResult result;
    result.turns = turns;
    auto* kart = builder->Kart ? builder->Kart->get<KartInLevel>() : nullptr;
    if (!kart) throw std::runtime_error("the board has no card");
    for (int k = 0; k < turns; ++k) {
        kart->begin_turn(true);
        while (kart->Movied) engine.frame(dt);
    }
    kart->DropCandy();
    const double dropped = engine.now();
    Object* container = builder->Candy.get();
    const int total = parsed.board_candies() + parsed.card_candies();
    engine.run_until([&] { return game.outcome.rounds > 0; }, options.fps, options.max_seconds);
    result.decided = game.outcome.rounds > 0;
    result.cleared = result.decided && game.outcome.cleared;
    result.seconds = engine.now() - dropped;
    std::vector<ALLCInLevel*> left;
    if (container) container->get_in_children(left, false);
    result.left = static_cast<int>(left.size());
    result.crushed = total - result.left;
    result.frames = engine.frame_count();
    result.groups = game.outcome.groups_crushed;
    if (inspect_after) inspect_after(engine);
    return result;
}

RoundResult play_group_round(const std::string& level, int turns, const RoundOptions& options) {
    const board::LevelString parsed = board::parse_level_string(level);  // throws when malformed
    register_game_components();
    Engine engine(EngineConfig{.seed = options.seed});
    Object& controller = engine.scene().create("GameAll");
    auto& game = controller.add<GameAll>();
    game.playingrop = true;
    game.Ss = level;
    Object& home = engine.scene().create("CandyHome");
    game.CandyHome = ObjRef(&home);
    Object* board = engine.templates().instantiate("Prefab/PlayGameInGrops", home.position(), 0, &home);
    if (!board) throw std::runtime_error("board template Prefab/PlayGameInGrops is missing");
    auto* builder = board->get<PlayGameInGrops>();
    builder->PlayLevelStart();
    const double dt = 1.0 / options.fps;
    engine.frame(dt);

    RoundResult result;
    result.turns = turns;
    auto* kart = builder->Kart ? builder->Kart->get<KartInGrops>() : nullptr;
    if (!kart) throw std::runtime_error("the group board has no card");
    for (int k = 0; k < turns; ++k) {
        kart->begin_turn(true);
        while (kart->Movied) engine.frame(dt);
    }
    kart->DropCandy();
    const double dropped = engine.now();
    Object* container = builder->Candy.get();
    const int total = parsed.board_candies() + parsed.card_candies();
    engine.run_until([&] { return game.outcome.group_rounds > 0; }, options.fps, options.max_seconds);
    result.decided = game.outcome.group_rounds > 0;
    result.cleared = result.decided && game.outcome.stay == 0;
    result.seconds = engine.now() - dropped;
    std::vector<ALLCInGrops*> left;
    if (container) container->get_in_children(left, false);
    result.left = static_cast<int>(left.size());
    result.crushed = total - result.left;
    result.frames = engine.frame_count();
    return result;
}

}  // namespace qt
