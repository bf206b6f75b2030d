#pragma once
// A scene that shows every sprite of the art set, the faces, texts, buttons and particle
// effects, to check the look in one picture:
//   build/quarterturn --headless --seconds 1 --screenshot 0.5:docs/gallery.png --gallery

namespace qt {

class Engine;

void build_gallery(Engine& engine);

}  // namespace qt
