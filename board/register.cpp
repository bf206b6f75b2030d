#include "board/register.hpp"

#include "board/board.hpp"
#include "board/candy.hpp"
#include "board/card.hpp"
#include "board/faces.hpp"
#include "board/watchers.hpp"
#include "controller/game_all.hpp"
#include "platform/templates.hpp"

namespace qt {

void register_game_components() {
    auto& r = ComponentRegistry::global();
    r.add<GameAll>();
    r.add<PlayGameInLevel>();
    r.add<PlayGameInGrops>();
    r.add<KartInLevel>();
    r.add<KartInGrops>();
    r.add<ALLCInLevel>();
    r.add<ALLCInGrops>();
    r.add<CandyInLevel>();
    r.add<CandyInGrops>();
    r.add<TriggerInLevel>();
    r.add<TriggerInGrop>();
    r.add<Eyes>();
    r.add<coins>();
    r.add<Hand>();
}

}  // namespace qt
