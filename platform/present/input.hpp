#pragma once
// Touches and the primary pointer, as the game reads them during a frame.
//
// Back ends (the SDL event pump, the input-script player, tests) push raw pointer events at any
// time before a frame; the frame's input step (after starts, before physics) turns them into this
// frame's touches and the mouse button state, then hands presses to the interface and to
// colliders (see pointer.hpp). Positions are screen pixels of the game area, origin bottom-left,
// y up. On desktop the mouse is touch 0.

#include <cstdint>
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

class Input {
public:
    // Back ends: queue an event for the next frame.
    void push(PointerEvent event) { pending_.push_back(event); }
    void down(int index, Vec2 p) { push({PointerEvent::Kind::down, index, p}); }
    void move(int index, Vec2 p) { push({PointerEvent::Kind::move, index, p}); }
    void up(int index, Vec2 p) { push({PointerEvent::Kind::up, index, p}); }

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
    std::vector<PointerEvent> frame_events_;
    std::vector<Finger> fingers_;
    std::vector<Touch> touches_;
    bool mouse_down_ = false, mouse_held_ = false, mouse_up_ = false;
    Vec2 mouse_position_;
};

Input& input(Engine& engine);

}  // namespace qt
