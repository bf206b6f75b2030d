#pragma once
// A state machine of picture sequences on an object's SpriteRenderer (the candy faces).
//
// A controller is a JSON file under assets/ ("Clips/Face" is assets/Clips/Face.json):
//   { "default": "EyeB",
//     "states": { "EyeB": { "loop": true,
//                           "frames": [ ["Sprites/Eye/01", 2.0], ["Sprites/Eye/03", 0.12] ],
//                           "events": [ { "frame": 1, "operation": "todown" } ],
//                           "next": "" } } }
// Each frame is a sprite resource and how long it shows, in seconds. An event fires when its
// frame begins to show, calling `invoke(operation)` on the components of the animated object.
// A state that does not loop holds its last frame, then switches to `next` when one is given.
// Frames advance in the Animator's frame step by the frame duration.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"

namespace qt {

class Engine;
class SpriteRenderer;

struct AnimatorState {
    struct Frame {
        std::string sprite;
        double seconds = 0.1;
    };
    struct Event {
        int frame = 0;
        std::string operation;
    };
    std::vector<Frame> frames;
    std::vector<Event> events;
    bool loop = true;
    std::string next;
};

struct AnimatorController {
    std::string default_state;
    std::map<std::string, AnimatorState, std::less<>> states;
};

// Parses a controller; throws std::runtime_error with the reason on malformed data.
AnimatorController parse_animator(std::string_view json_text);
// Parsed controllers by resource name; nullptr, logged once, when missing or malformed.
std::shared_ptr<const AnimatorController> animator_controller(Engine& engine, std::string_view resource);

class Animator final : public ComponentOf<Animator> {
public:
    static constexpr std::string_view kTypeName = "Animator";
    Animator() { set_hears_physics(false); }
    Animator(const Animator& other) : ComponentOf(other), controller(other.controller), initial_state(other.initial_state) {}

    std::string controller = "Clips/Face";  // resource name of the state machine
    std::string initial_state;              // empty: the controller's default

    // Switches to a state from its first frame (a switch to the current state restarts it).
    // An unknown state changes nothing, logs once and returns false.
    bool play(std::string_view state);
    const std::string& state() const { return state_; }
    int frame() const { return frame_; }

    void start() override;
    void update() override;
    // A hidden face rests, so the frame loop does not look at it until it is shown again; shown,
    // it is woken, and its next frame step rests it again if its state has nothing to move.
    void on_active_changed(bool active) override { rest_updates(!active); }
    void fields(FieldVisitor& v) override;
    void advance(double dt);

private:
    void show(int frame);
    bool load();
    std::shared_ptr<const AnimatorController> ctl_;
    const AnimatorState* current_ = nullptr;
    std::string state_;
    int frame_ = 0;
    double frame_time_ = 0;
    bool holding_ = false;
    std::uint64_t serial_ = 0;  // bumped by play, so frame events that switch state are seen
};

}  // namespace qt
