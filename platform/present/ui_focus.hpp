#pragma once
// The focus of keys and gamepads: a ring over one button of the topmost panel, moved with Tab
// and Shift+Tab, pressed with Enter. The buttons it moves over are those a tap at their centre
// would press now (enabled, interactable, on screen, not under a panel or shade), so "the
// topmost panel" needs no list of panels: what covers a button takes it out of the order.
// Full-screen shades (buttons as large as the canvas) are never focused.

#include <vector>

#include "platform/object.hpp"

namespace qt {

class Engine;
class UiButton;

class UiFocus {
public:
    explicit UiFocus(Engine& engine) : engine_(engine) {}

    // The buttons a tap would press now, in tree order (the order of the scene's data).
    std::vector<UiButton*> focusable() const;
    // Whether a tap at the centre of `button` would press it now.
    bool reachable(const UiButton& button) const;

    // Tab (+1) and Shift+Tab (-1): from no focus, the first or the last button.
    void step(int direction);
    // The focused button while it is still reachable, else nullptr.
    UiButton* focused() const;
    void clear() { focused_ = ObjRef(); }

    // Places the ring over the focused button, as the last element of its canvas so it draws on
    // top, or hides it. Call once a frame, after the frame's input.
    void update_ring();

private:
    Object* ring_for(Object& canvas);

    Engine& engine_;
    ObjRef focused_;  // the focused button's object
    ObjRef ring_;
};

UiFocus& ui_focus(Engine& engine);

}  // namespace qt
