#pragma once
// Touches and the primary pointer, as the game reads them during a frame.
//
// Back ends (the SDL event pump, the input-script player, tests) push raw pointer events at any
// time before a frame; the frame's input step (after starts, before physics) turns them into this
// frame's touches and the mouse button state, then hands presses to the interface and to
// colliders (see pointer.hpp). Positions are screen pixels of the game area, origin bottom-left,
// y up. On desktop the mouse is touch 0.
//
// Keys and gamepad buttons reach the game as what they mean (KeyAction), never as a device's
// codes: the back ends name a key or button with the names below and push its action.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/math.hpp"

namespace qt {

class Engine;

enum class TouchPhase { began, moved, stationary, ended, cancelled };

struct Touch {
    int index = 0;
    TouchPhase phase = TouchPhase::began;
    Vec2 position;
    // Went down during this frame. Also true when it was lifted again in the same frame (a quick
    // click): its phase then says ended, and readers that act on a touch's beginning look here.
    bool pressed = false;
};

// One raw event from a back end.
struct PointerEvent {
    enum class Kind { down, move, up, cancel };
    Kind kind = Kind::down;
    int index = 0;  // finger index; the mouse is 0
    Vec2 position;  // screen pixels, y up
};

// What a key or a gamepad button asks for.
enum class KeyAction {
    none,            // a key the game knows that means nothing to it
    turn_left,       // a quarter turn counter-clockwise
    turn_right,      // a quarter turn clockwise
    drop,            // the same as a tap on the card's pivot
    confirm,         // presses the focused button, or drops when none is focused
    back,            // the back (or close) button of the topmost panel
    focus_next,      // moves the focus ring to the next button of the topmost panel
    focus_previous,
    mute,            // music and sound off and on again; the saved volumes stay
    settings,        // the settings button of the screen, where it has one
};

// Key names as SDL spells them ("Left", "Return", "Keypad Enter", "Escape", "Tab", "A"), with
// "Shift+Tab" for a tab with shift held; compared without regard to case. nullopt: a name the
// game does not know.
std::optional<KeyAction> key_action(std::string_view key_name);
// Gamepad buttons as SDL's game controller interface names them: "a", "b", "x", "y", "back",
// "guide", "start", "leftstick", "rightstick", "leftshoulder", "rightshoulder", "dpup",
// "dpdown", "dpleft", "dpright". nullopt: not a button name.
std::optional<KeyAction> pad_action(std::string_view button_name);

class Input {
public:
    // Back ends: queue an event for the next frame.
    void push(PointerEvent event) { pending_.push_back(event); }
    void down(int index, Vec2 p) { push({PointerEvent::Kind::down, index, p}); }
    void move(int index, Vec2 p) { push({PointerEvent::Kind::move, index, p}); }
    void up(int index, Vec2 p) { push({PointerEvent::Kind::up, index, p}); }
    // A key or button went down (a held key's repeats are not pushed).
    void press(KeyAction action) {
        if (action != KeyAction::none) pending_actions_.push_back(action);
    }
    // This frame's key and button actions, in the order they came.
    const std::vector<KeyAction>& actions() const { return actions_; }

    // This frame's touches, one per finger down now or lifted this frame.
    const std::vector<Touch>& touches() const { return touches_; }
    std::size_t touch_count() const { return touches_.size(); }
    // The primary pointer (touch 0): went down this frame, is down, went up this frame.
    bool mouse_down() const { return mouse_down_; }
    bool mouse_held() const { return mouse_held_; }
    bool mouse_up() const { return mouse_up_; }
    Vec2 mouse_position() const { return mouse_position_; }

    // The frame's input step: applies the queued events. Several events of one finger in one
    // frame collapse into one touch whose phase tells the most important (began, then ended).
    void begin_frame();
    // Events applied by the last begin_frame(), in order, for the interface's hit testing.
    const std::vector<PointerEvent>& frame_events() const { return frame_events_; }

private:
    struct Finger {
        int index;
        Vec2 position;
        bool down;
    };
    std::vector<PointerEvent> pending_;
    std::vector<KeyAction> pending_actions_, actions_;
    std::vector<PointerEvent> frame_events_;
    std::vector<Finger> fingers_;
    std::vector<Touch> touches_;
    bool mouse_down_ = false, mouse_held_ = false, mouse_up_ = false;
    Vec2 mouse_position_;
};

Input& input(Engine& engine);

}  // namespace qt
