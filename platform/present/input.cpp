/*
 * Maps key and button names to actions and turns queued pointer events into one frame's touches
 * and mouse state. Back ends fill the pending lists at any time; begin_frame() takes them over and
 * applies them in order. Fingers persist between frames, while the touches are rebuilt from them
 * each time.
 */
#include "platform/present/input.hpp"

#include <algorithm>

#include "platform/engine.hpp"

namespace qt {

Input& input(Engine& engine) { return engine.service<Input>(); }

namespace {

struct Binding {
    std::string_view name;
    KeyAction action;
};

// Left and A, Right and D: one hand on the arrows or on the letters.
constexpr Binding kKeys[] = {
    {"Left", KeyAction::turn_left},      {"A", KeyAction::turn_left},
    {"Right", KeyAction::turn_right},    {"D", KeyAction::turn_right},
    {"Space", KeyAction::drop},          {"Return", KeyAction::confirm},
    {"Keypad Enter", KeyAction::confirm}, {"Escape", KeyAction::back},
    {"AC Back", KeyAction::back},        {"Tab", KeyAction::focus_next},
    {"Shift+Tab", KeyAction::focus_previous}, {"M", KeyAction::mute},
    {"Up", KeyAction::none},             {"Down", KeyAction::none},
};

// Buttons bound to none are still listed, so that look_up() can tell a known button without a
// meaning from a name that is not a button, which gives nullopt.
constexpr Binding kPadButtons[] = {
    {"a", KeyAction::confirm},         {"b", KeyAction::back},
    {"x", KeyAction::none},            {"y", KeyAction::none},
    {"back", KeyAction::none},         {"guide", KeyAction::none},
    {"start", KeyAction::settings},    {"leftstick", KeyAction::none},
    {"rightstick", KeyAction::none},   {"leftshoulder", KeyAction::none},
    {"rightshoulder", KeyAction::none}, {"dpup", KeyAction::none},
    {"dpdown", KeyAction::none},       {"dpleft", KeyAction::turn_left},
    {"dpright", KeyAction::turn_right},
};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

template <std::size_t N>
std::optional<KeyAction> look_up(const Binding (&table)[N], std::string_view name) {
    for (const Binding& b : table)
        if (same_name(b.name, name)) return b.action;
    return std::nullopt;
}

}  // namespace

std::optional<KeyAction> key_action(std::string_view key_name) { return look_up(kKeys, key_name); }
std::optional<KeyAction> pad_action(std::string_view button_name) { return look_up(kPadButtons, button_name); }

void Input::begin_frame() {
    // Most frames no finger is down and nothing came in: the frame's lists are only emptied.
    if (fingers_.empty() && pending_.empty() && pending_actions_.empty()) {
        touches_.clear();
        actions_.clear();
        frame_events_.clear();
        // mouse_position_ is left alone, so the pointer stays where it was last seen.
        mouse_down_ = mouse_up_ = mouse_held_ = false;
        return;
    }
    // Fingers lifted last frame are gone; the rest stand still until an event says otherwise.
    std::erase_if(fingers_, [](const Finger& f) { return !f.down; });
    // From here on every entry of fingers_ has a touch with the same index, and a new finger is
    // added to both lists together. The event loop relies on this when it checks f but uses t
    // unchecked.
    touches_.clear();
    for (const Finger& f : fingers_) touches_.push_back({f.index, TouchPhase::stationary, f.position});
    mouse_down_ = mouse_up_ = false;
    // Swapping keeps the storage of both lists. The pending list then holds last frame's actions
    // and must be emptied, or they would come round again.
    actions_.swap(pending_actions_);
    pending_actions_.clear();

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
        // Looked up afresh for each event, because a push_back on an earlier one may have moved
        // the elements.
        Finger* f = finger_of(e.index);
        Touch* t = touch_of(e.index);
        switch (e.kind) {
            case PointerEvent::Kind::down:
                if (f && f->down) break;  // a second down of a held finger changes nothing
                if (!f) {
                    fingers_.push_back({e.index, e.position, true});
                    touches_.push_back({e.index, TouchPhase::began, e.position, true});
                } else {
                    // The finger was lifted earlier in this same frame and is down again: its
                    // touch is reused, so there is still one per finger.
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
                // Only a stationary touch becomes moved; one that began this frame keeps that
                // phase, so readers don't miss the press.
                if (t->phase == TouchPhase::stationary) t->phase = TouchPhase::moved;
                break;
            case PointerEvent::Kind::up:
            case PointerEvent::Kind::cancel:
                if (!f || !f->down) break;
                // The finger stays listed until the next begin_frame(), which drops it.
                f->down = false;
                f->position = e.position;
                t->position = e.position;
                // Down, move and up in one frame go from began, kept through the move, to ended;
                // pressed stays true and still tells of the press.
                t->phase = e.kind == PointerEvent::Kind::up ? TouchPhase::ended : TouchPhase::cancelled;
                if (e.index == 0) mouse_up_ = true;
                break;
        }
    }
    std::sort(touches_.begin(), touches_.end(), [](const Touch& a, const Touch& b) { return a.index < b.index; });
    const Finger* primary = finger_of(0);
    // Read after all events: a click within one frame sets mouse_down_ and mouse_up_ but leaves
    // mouse_held_ false.
    mouse_held_ = primary && primary->down;
}

}  // namespace qt
