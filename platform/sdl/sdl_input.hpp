#pragma once
// Keys and game controllers on SDL, handed to the game as key actions (platform/present/input.hpp).
//
// Keys: SDL's name of the key ("Left", "Return", "Tab"), "Shift+" before it while shift is held
// when the game knows that name ("Shift+Tab"). A held key's repeats are dropped, so holding Left
// turns once.
//
// Game controllers through SDL's game controller interface: buttons by their SDL names (see
// pad_action()), and the left stick's x axis as dpleft and dpright, once per push past the
// middle. Controllers plugged in or out while the game runs are opened and closed as SDL reports
// them; the ones present at start arrive as "added" reports too.

#include <map>
#include <optional>

#include "platform/present/input.hpp"

union SDL_Event;
struct _SDL_GameController;

namespace qt {

// The action of a key event (SDL_KEYDOWN); nullopt for a repeat or a key the game does not know.
std::optional<KeyAction> key_event_action(const SDL_Event& event);

class SdlGameControllers {
public:
    // Starts SDL's game controller subsystem; with no subsystem (SDL refuses) there are no pads.
    explicit SdlGameControllers(Input& input);
    ~SdlGameControllers();
    SdlGameControllers(const SdlGameControllers&) = delete;
    SdlGameControllers& operator=(const SdlGameControllers&) = delete;

    // Takes a controller event (added, removed, button, axis); false for any other event.
    bool handle(const SDL_Event& event);
    // Without a window's event pump (headless): reads SDL's pending controller events only.
    void pump();
    // Controllers open now.
    std::size_t count() const { return open_.size(); }
    bool available() const { return started_; }

private:
    struct Pad {
        _SDL_GameController* controller = nullptr;
        int stick = 0;  // -1 pushed left, +1 pushed right, 0 back in the middle
    };
    Input& input_;
    bool started_ = false;
    std::map<int, Pad> open_;  // by SDL joystick instance id
};

}  // namespace qt
