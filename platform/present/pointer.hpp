#pragma once
// What a pointer press reaches. Each frame's input step gives every press first to the topmost
// enabled, interactable control of the interface under it (canvases by sort order, then the
// later element in tree order); a press that no control takes goes to the object whose collider
// is under the pointer (PhysicsWorld::probe through the main camera).

#include "platform/object.hpp"

namespace qt {

class Engine;
class UiControl;

// Mixed into a component to hear the pointer on its object's colliders (the card editor paints
// cells this way).
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    // The primary pointer went down over this object's collider.
    virtual void on_pointer_down() {}
    // While held, the pointer moved onto this object's collider from somewhere else.
    virtual void on_pointer_enter() {}
    // The pointer was released over this object's collider.
    virtual void on_pointer_up() {}
};

// The frame's input step: applies queued input events and delivers presses. Installed into the
// engine's frame by install_presentation().
void pointer_step(Engine& engine);

// The control that would take a press at `canvas_point` now, or nullptr.
UiControl* hit_test(Engine& engine, Vec2 canvas_point);
// Whether some element of the interface (a control, or a picture that takes presses) lies over
// `canvas_point`, so that a press there would not reach the world.
bool interface_covers(Engine& engine, Vec2 canvas_point);

}  // namespace qt
