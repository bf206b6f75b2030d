/*
 * Turns SDL key and game controller events into key actions. key_event_action() returns the action
 * of a single key event, while SdlGameControllers::handle() passes its actions straight to the
 * Input it was built with, a reference that must outlive it. handle() opens a controller on its
 * added report and files it under its instance id; button and axis reports from a controller not
 * filed there are taken but do nothing. pump() feeds handle() from SDL's queue where no window
 * does.
 */
#include "platform/sdl/sdl_input.hpp"

#include <SDL.h>

#include <string>

#include "platform/log.hpp"

namespace qt {

namespace {

// Stick positions of -32768 to 32767: a push counts past the first mark and ends back inside
// the second, so a stick resting near the mark does not turn the card again and again.
constexpr int kStickPush = 20000;
constexpr int kStickRelease = 10000;

}  // namespace

std::optional<KeyAction> key_event_action(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN || e.key.repeat) return std::nullopt;
    const std::string name = SDL_GetKeyName(e.key.keysym.sym);
    // Shift with a key that has no shifted action falls through to the plain name, so Shift+Left
    // acts as Left where only Left is known.
    if (e.key.keysym.mod & KMOD_SHIFT)
        if (auto shifted = key_action("Shift+" + name)) return shifted;
    return key_action(name);
}

SdlGameControllers::SdlGameControllers(Input& input) : input_(input) {
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!started_) log::info(std::string("no game controllers: ") + SDL_GetError());
}

SdlGameControllers::~SdlGameControllers() {
    for (auto& [id, pad] : open_) SDL_GameControllerClose(pad.controller);
    open_.clear();
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool SdlGameControllers::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);  // a device index here
            if (!c) {
                log::warn(std::string("game controller: ") + SDL_GetError());
                return true;
            }
            const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            if (open_.contains(id)) {
                // Opening a controller that is open already gives the same one with its use count
                // raised, so this close takes back only the extra use.
                SDL_GameControllerClose(c);  // reported twice: the first one holds it
                return true;
            }
            open_[id] = {c, 0};
            const char* name = SDL_GameControllerName(c);
            log::info(std::string("game controller: ") + (name ? name : "unnamed") + " plugged in");
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            if (auto it = open_.find(e.cdevice.which); it != open_.end()) {  // an instance id here
                SDL_GameControllerClose(it->second.controller);
                open_.erase(it);
                log::info("game controller: unplugged");
            }
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN: {
            if (!open_.contains(e.cbutton.which)) return true;
            const auto button = static_cast<SDL_GameControllerButton>(e.cbutton.button);
            if (const char* name = SDL_GameControllerGetStringForButton(button))
                if (auto a = pad_action(name)) input_.press(*a);
            return true;
        }
        case SDL_CONTROLLERBUTTONUP: return true;
        case SDL_CONTROLLERAXISMOTION: {
            auto it = open_.find(e.caxis.which);
            if (it == open_.end() || e.caxis.axis != SDL_CONTROLLER_AXIS_LEFTX) return true;
            Pad& pad = it->second;
            const int v = e.caxis.value;
            // A value of 21000 turns right once; 12000 and then 21000 again do nothing, and only
            // after a report such as 9000 does the next push count, to either side.
            if (pad.stick == 0 && (v <= -kStickPush || v >= kStickPush)) {
                pad.stick = v < 0 ? -1 : 1;
                input_.press(v < 0 ? KeyAction::turn_left : KeyAction::turn_right);
            } else if (pad.stick != 0 && v > -kStickRelease && v < kStickRelease) {
                pad.stick = 0;
            }
            return true;
        }
        default: return false;
    }
}

void SdlGameControllers::pump() {
    if (!started_) return;
    SDL_PumpEvents();
    SDL_Event events[32];
    for (;;) {
        // Takes only events of the controller range, 32 at a time, and leaves the others in the
        // queue; 0 means none are left and a negative count an error.
        const int n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERDEVICEREMAPPED);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) handle(events[i]);
    }
    // The joystick reports under the controller ones would only pile up: nobody reads them.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
}

}  // namespace qt
