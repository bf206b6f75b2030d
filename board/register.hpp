#pragma once
// Makes the game's component types known to templates by name. Call once before loading any
// template (the game, the simulator and tests do).

namespace qt {

void register_game_components();

}  // namespace qt
