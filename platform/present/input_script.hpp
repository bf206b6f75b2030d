#pragma once
// Scripted input for tests and demonstrations: timed taps, drags and holds in canvas units
// (centre origin, y up; 720 x 1280 for the whole portrait screen). One action a line:
//   # comment
//   0.5 tap X Y                 press and release at once (release one frame later)
//   1.0 drag X0 Y0 X1 Y1 S      press at the first point, move in a straight line for S seconds,
//                               release at the second
//   2.0 hold X Y S              press, keep still for S seconds, release
//   3.0 key NAME                a key goes down (SDL's key names: Left, Right, A, D, Space,
//                               Return, Escape, Tab, Shift+Tab, M; see key_action() in input.hpp)
//   3.5 pad BUTTON              a gamepad button goes down (a, b, start, dpleft, dpright, ...)
//   4.0 away                    the window loses its focus (the game's time stands still: later
//   6.0 back                    lines count the frames run meanwhile) and gets it back
// The first number is the game time in seconds when the action begins. Actions may overlap in
// time only on different fingers: add "finger N" at the end of a line (default 0).

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.hpp"
#include "platform/present/input.hpp"

namespace qt {

class Engine;

struct ScriptAction {
    enum class Kind { tap, drag, hold, key, pad, away, back };
    Kind kind = Kind::tap;
    double time = 0;
    Vec2 from, to;  // canvas units
    double seconds = 0;
    int finger = 0;
    KeyAction action = KeyAction::none;  // key and pad lines
};

struct InputScript {
    std::vector<ScriptAction> actions;  // by start time
};

// Throws std::runtime_error naming the line for anything it cannot read.
InputScript parse_input_script(std::string_view text);
InputScript load_input_script(const std::string& path);

// Plays a script into the engine's Input: call feed() before each frame with the time that frame
// will have. Positions are converted with the engine's screen at the time of each event.
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(InputScript script) : script_(std::move(script)) {}
    // Queues every event due at or before `frame_time` (seconds of game time).
    void feed(Engine& engine, double frame_time);
    bool done() const { return next_action_ >= script_.actions.size() && active_.empty(); }

private:
    struct Active {
        ScriptAction action;
        bool pressed = false;
        bool released = false;
    };
    InputScript script_;
    std::size_t next_action_ = 0;
    std::vector<Active> active_;
};

}  // namespace qt
