/*
 * Gives access to an engine's screen state and passes window focus changes on to its clock and
 * sound together.
 */
#include "platform/present/screen.hpp"
#include "platform/log.hpp"
#include "platform/present/audio.hpp"

#include "platform/engine.hpp"

namespace qt {

Screen& screen(Engine& engine) { return engine.service<Screen>(); }

}  // namespace qt

namespace qt {

void set_window_away(Engine& engine, bool away) {
    // A repeated notice of the same state changes and logs nothing.
    if (engine.away() == away) return;
    engine.set_away(away);
    mixer(engine).set_away(away);
    log::info(away ? "window away: the game waits" : "window back: the game goes on");
}

}  // namespace qt
