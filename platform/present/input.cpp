#include "platform/present/input.hpp"

#include <algorithm>

#include "platform/engine.hpp"

namespace qt {

Input& input(Engine& engine) { return engine.service<Input>(); }

void Input::begin_frame() {
    // Fingers lifted last frame are gone; the rest stand still until an event says otherwise.
    std::erase_if(fingers_, [](const Finger& f) { return !f.down; });
    touches_.clear();
    for (const Finger& f : fingers_) touches_.push_back({f.index, TouchPhase::stationary, f.position});
    mouse_down_ = mouse_up_ = false;

    frame_events_.swap(pending_);
    pending_.clear();
    auto touch_of = [&](int index) -> Touch* {
        for (Touch& t : touches_)
            if (t.index == index) return &t;
        return nullptr;
    };
    auto finger_of = [&](int index) -> Finger* {
        for (Finger& f : fingers_)
            if (f.index == index) return &f;
        return nullptr;
    };
    for (const PointerEvent& e : frame_events_) {
        if (e.index == 0) mouse_position_ = e.position;
        Finger* f = finger_of(e.index);
        Touch* t = touch_of(e.index);
        switch (e.kind) {
            case PointerEvent::Kind::down:
                if (f && f->down) break;  // a second down of a held finger changes nothing
                if (!f) {
                    fingers_.push_back({e.index, e.position, true});
                    touches_.push_back({e.index, TouchPhase::began, e.position, true});
                } else {
                    f->down = true;
                    f->position = e.position;
                    t->phase = TouchPhase::began;
                    t->position = e.position;
                    t->pressed = true;
                }
                if (e.index == 0) mouse_down_ = true;
                break;
            case PointerEvent::Kind::move:
                if (!f || !f->down) break;  // hovering: only the mouse position moves
                f->position = e.position;
                t->position = e.position;
                if (t->phase == TouchPhase::stationary) t->phase = TouchPhase::moved;
                break;
            case PointerEvent::Kind::up:
            case PointerEvent::Kind::cancel:
                if (!f || !f->down) break;
                f->down = false;
                f->position = e.position;
                t->position = e.position;
                t->phase = e.kind == PointerEvent::Kind::up ? TouchPhase::ended : TouchPhase::cancelled;
                if (e.index == 0) mouse_up_ = true;
                break;
        }
    }
    std::sort(touches_.begin(), touches_.end(), [](const Touch& a, const Touch& b) { return a.index < b.index; });
    const Finger* primary = finger_of(0);
    mouse_held_ = primary && primary->down;
}

}  // namespace qt
