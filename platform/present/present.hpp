#pragma once
// Joins the presentation layer to an engine: registers its component types with the global
// registry and installs the input step into the frame. Engine's constructor calls it, so every
// engine has sprites, interface, input, animation, audio (silent until a back end is set) and
// particles, with or without a window.

namespace qt {

class Engine;

void register_present_components();
void install_presentation(Engine& engine);

}  // namespace qt
