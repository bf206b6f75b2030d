/*
 * Adds the component types of the game's boards, editor, group screens and controls to the one
 * global ComponentRegistry, guarded so that repeated calls register them once.
 */
#include "board/register.hpp"

#include "board/board.hpp"
#include "board/candy.hpp"
#include "board/card.hpp"
#include "board/faces.hpp"
#include "board/watchers.hpp"
#include "create/edits.hpp"
#include "create/editor_parts.hpp"
#include "create/play_game_in_create.hpp"
#include "controller/desktop_controls.hpp"
#include "controller/game_all.hpp"
#include "groups/choose_kart_go.hpp"
#include "groups/database_viwe_grops.hpp"
#include "platform/templates.hpp"

#include <mutex>

namespace qt {

void register_game_components() {
    // Once per process: the proof of a created card plays rounds on a thread of its own while
    // the game's own frame loop reads the registry.
    static std::once_flag once;
    // A second thread that arrives during the first call waits until the list is finished, so it
    // does not return to a half-filled registry; later calls skip the lambda.
    std::call_once(once, [] {
    auto& r = ComponentRegistry::global();
    // A component class that templates name needs a line in this list, and the header that defines
    // it must be included above, because add takes the type itself.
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
    r.add<KartInCreate>();
    r.add<ALLCInCreate>();
    r.add<CandyInCreate>();
    r.add<TriggerInGreate>();
    r.add<PlayGameInCreate>();
    r.add<Candybuild>();
    r.add<CreateButtons>();
    r.add<ChangeColorsCandy>();
    r.add<ChangeColorsCandyCard>();
    r.add<Edits>();
    r.add<ToShare>();
    r.add<tack>();
    r.add<DatabaseViweGrops>();
    r.add<ChooseKartGo>();
    r.add<Multiplayer>();
    r.add<DesktopControls>();
    });
}

}  // namespace qt
