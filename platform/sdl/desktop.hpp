#pragma once
// Desktop details the game's main needs from SDL, kept here so game code includes no SDL header.

#include <functional>

namespace qt {

// Where OpenGL on this display is a software rasteriser (no GPU: virtual X servers, remote
// sessions), asks SDL for its own software renderer, which draws the game's frame in about a
// third of the CPU time and memory. A renderer named in SDL_RENDER_DRIVER is the player's choice
// and stands. Returns whether the software renderer was chosen.
bool prefer_software_renderer_on_software_gl();

// Calls `fn` when the window is asked to close, before the shell's loop ends. Returns a handle for
// stop_watching_close().
int watch_window_close(std::function<void()> fn);
void stop_watching_close(int handle);

}  // namespace qt
