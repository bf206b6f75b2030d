#pragma once
// Named animation clips on an object.
//
// A clip is a JSON file under assets/ ("Clips/GameAll/Play" is assets/Clips/GameAll/Play.json):
//   { "length": 1.0, "loop": false,
//     "curves": [ { "path": "Panel/Title", "property": "anchored_position",
//                   "keys": [[0, 0, 900], [0.4, 0, 320]] } ],
//     "events": [ { "time": 0.5, "operation": "ToPlayLevelStart", "target": "" } ] }
// `path` is relative to the animated object ("" is the object itself). Properties and the
// values after each key's time: position [x, y] or [x, y, z], anchored_position [x, y],
// rotation [z degrees], scale [x, y], color [r, g, b, a] and alpha [a] (of the object's
// SpriteRenderer, UiImage and UiText), active [0 or 1]. Values between keys are linear; active
// steps. An event calls `invoke(operation)` on the components of the target object (a path
// from the animated object; "" is the object itself).
//
// Timing: clips advance in the Animation's frame step (the frame loop's component updates) by
// the frame duration. play() shows time 0 at once; the frame step after it moves to dt, and so
// on; an event at time t fires in the frame step whose advance reaches t (t = 0 in the first
// one). A clip that does not loop shows its last keys, fires what is left and stops at its end.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/object.hpp"

namespace qt {

class Engine;

struct AnimationCurve {
    enum class Property { position, anchored_position, rotation, scale, color, alpha, active };
    std::string path;
    // The names of `path` to walk down, one child at a time: its parts between slashes, without
    // empty ones and ".". Filled in by parse_clip() and ClipLibrary::define().
    std::vector<std::string> walk;
    Property property = Property::position;
    std::vector<float> times;               // seconds, ascending
    std::vector<std::vector<float>> values;  // one list per key
};

struct AnimationEvent {
    double time = 0;
    std::string operation;
    std::string target;
};

struct AnimationClip {
    std::string name;  // the resource's last part: "Play" for "Clips/GameAll/Play"
    double length = 0;
    bool loop = false;
    std::vector<AnimationCurve> curves;
    std::vector<AnimationEvent> events;  // by time
};

// Parses a clip; throws std::runtime_error with the reason on malformed data.
AnimationClip parse_clip(std::string name, std::string_view json_text);

// Parsed clips by resource name, shared by every Animation of an engine.
class ClipLibrary {
public:
    explicit ClipLibrary(Engine& engine) : engine_(engine) {}
    ~ClipLibrary();
    ClipLibrary(const ClipLibrary&) = delete;
    ClipLibrary& operator=(const ClipLibrary&) = delete;
    // nullptr, logged once per name, when the file is missing or malformed.
    std::shared_ptr<const AnimationClip> get(std::string_view resource);
    // Adds a clip under a resource name (tests, tools), replacing a file of that name.
    void define(std::string resource, AnimationClip clip);
    // Logs `text` the first time `key` is seen; for "unknown clip" messages.
    void warn_once(const std::string& key, std::string_view text);

    // Reads and parses the files of `resources` on a thread of their own, so the caller's frames
    // do not wait for them; adopt_preloaded() adds what it parsed. A file that is missing or
    // malformed is passed over there and reported by get() as ever. One preload at a time: a
    // second call while one runs does nothing. The library's end stops it between two files.
    void preload(std::vector<std::string> resources);
    // True once the preload has finished (and when none was started).
    bool preload_done() const { return !preloader_.joinable() || preloaded_.load(std::memory_order_acquire); }
    // Waits for the preload, then keeps each clip it parsed that was not loaded meanwhile.
    void adopt_preloaded();

private:
    Engine& engine_;
    std::thread preloader_;
    std::atomic<bool> preloaded_{false};
    std::atomic<bool> stop_preload_{false};
    std::vector<std::pair<std::string, std::shared_ptr<const AnimationClip>>> preload_out_;
    std::map<std::string, std::shared_ptr<const AnimationClip>, std::less<>> clips_;
    std::map<std::string, bool, std::less<>> warned_;
};

ClipLibrary& clips(Engine& engine);

class Animation final : public ComponentOf<Animation> {
public:
    static constexpr std::string_view kTypeName = "Animation";
    Animation() { set_hears_physics(false); }
    Animation(const Animation& other);

    // Resource names of the clips this object can play.
    std::vector<std::string> clips;
    // Name of the default clip (short name or resource); empty: the first of `clips`.
    std::string default_clip;
    bool play_automatically = false;  // play the default clip on start

    // Plays a clip by short name ("Play") or resource name, from time 0, stopping the clip
    // that was playing. A name that is not among `clips` plays nothing, logs once and returns
    // false (the clip that was playing goes on).
    bool play(std::string_view clip);
    void play();
    // Stops where it is (properties keep their current values).
    void stop();
    bool is_playing() const { return current_ != nullptr; }
    bool is_playing(std::string_view clip) const;
    // The clip playing now ("" when none) and its time in seconds.
    std::string_view current_clip() const;
    double time() const { return time_; }

    void start() override;
    void update() override;
    void on_active_changed(bool active) override;
    void fields(FieldVisitor& v) override;

    // The object an event of this object's clips calls: its target path from this object, active
    // or not; nullptr when the path leads nowhere.
    Object* event_target(const AnimationEvent& e);

    // Advances the playing clip by `dt` seconds (the frame step calls it with the frame's dt).
    void advance(double dt);

private:
    std::shared_ptr<const AnimationClip> find(std::string_view clip);
    // Both take the clip from a caller that holds it, as a handler may play another meanwhile.
    void apply(const AnimationClip& clip, double t);
    // Most clips have no events: those pass by without a call.
    void fire(const AnimationClip& clip, double from, double to, bool include_from) {
        if (!clip.events.empty()) fire_events(clip, from, to, include_from);
    }
    void fire_events(const AnimationClip& clip, double from, double to, bool include_from);

    std::shared_ptr<const AnimationClip> current_;
    double time_ = 0;
    bool fresh_ = false;  // play() was called; the next advance fires events at time 0
    std::uint64_t serial_ = 0;  // bumped by play and stop, so callbacks that change clips are seen
};

}  // namespace qt
