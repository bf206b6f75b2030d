#pragma once
// The runtime's one clock and frame loop, and the services the game reaches through it.
//
// A frame: drain work posted from other threads; starts; fixed physics steps of 0.02 s (zero or
// more, accumulated from the frame duration and capped), each followed by dispatch of its
// reports, starts of components made meanwhile, the timed sequences whose wait is over by the
// step's moment and the destruction due by then; starts of components made since; frame steps;
// timed sequences whose wait is over; drawing; end-of-frame sequences; destruction that is due.
//
// Time during a frame is the frame's time, except within a physics step: the step's reports and
// what follows it see the moment the step stands for (the frame's time less the time still owed
// to the physics), so what the physics starts keeps time in steps whatever the frame rate. The
// headless runner drives the same loop with a fixed frame duration, so a run repeats exactly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/templates.hpp"

namespace qt {

class Scene;
class PhysicsWorld;
class SequenceScheduler;
class Random;
class SettingsStore;
class DataFolder;
class Analytics;
class Vibration;

struct EngineConfig {
    double fixed_step = 0.02;  // seconds of game time per physics step
    // A frame longer than this is treated as this long. After a stall (a breakpoint, a dragged
    // window, a slow device) the loop would otherwise run ever more catch-up steps per frame and
    // never recover; the game slows down instead.
    double max_frame = 0.1;
    std::optional<std::uint64_t> seed;  // fixed seed: a fixed run; none: seeded from the clock
    std::optional<AssetPaths> assets;   // default: the compiled-in asset folders
};

class Engine {
public:
    explicit Engine(EngineConfig config = {});
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    Scene& scene() { return *scene_; }
    PhysicsWorld& physics() { return *physics_; }
    SequenceScheduler& sequences() { return *sequences_; }
    TemplateLibrary& templates() { return *templates_; }
    Random& random() { return *random_; }
    MainQueue& main_queue() { return main_queue_; }

    // Seconds of game time since start, as of this frame.
    double now() const { return now_; }
    // This frame's duration in seconds (after the cap).
    double dt() const { return dt_; }
    std::uint64_t frame_count() const { return frames_; }
    // The pause: a round waits under a panel (settings over a round; a window that lost focus).
    // While paused the physics does not step, and objects marked to pause (Object::set_pauses)
    // with everything below them run no frame steps and resume no timed sequences; the
    // interface, its clips and every other object keep running on now().
    void set_paused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    // Seconds of game time that were not paused, as of this frame: the round's own clock (its
    // watchers, the drop time the stars are given by). Equal to now() while nothing has paused.
    double play_time() const { return play_time_; }
    // The window is away (lost its focus, minimised or hidden): the game's time stands still, so
    // nothing of the game moves, waits or counts (physics, watchers, timed sequences, clips, the
    // stars' clock, a match's countdown) while frames go on being drawn and input read. A headless
    // run is never away.
    void set_away(bool away) { away_ = away; }
    bool away() const { return away_; }
    // Seconds of frames run, away or not: what scripted input is timed by, so a script can bring
    // the window back.
    double run_time() const { return now_ + away_time_; }

    // Runs one frame of `frame_seconds`.
    void frame(double frame_seconds);
    // Headless runner: `count` frames of 1/fps each.
    void run_frames(int count, double fps);
    // Runs frames of 1/fps until `done()` or `max_seconds` of game time; returns whether done.
    bool run_until(const std::function<bool()>& done, double fps, double max_seconds);

    // Drawing, supplied by the presentation layer; runs after sequences, before end of frame.
    std::function<void()> draw;
    // Called at the end of each frame after destruction (screenshots, scripted input timing).
    std::function<void()> after_frame;
    // Input delivery, supplied by the presentation layer; runs after the first starts of the
    // frame, before the physics steps.
    std::function<void()> input_step;

    // Services of other layers (the presentation's screen, input, mixer, ...): one of each type,
    // made on first use (with the engine when T takes one). They outlive the scene's objects.
    // Looked up in every frame step of many components (a sound source asks for the mixer), so
    // each type has a small number of its own and the made services are found by it directly.
    template <class T>
    T& service() {
        const std::size_t id = service_id<T>();
        if (id < service_cache_.size() && service_cache_[id]) return *static_cast<T*>(service_cache_[id]);
        auto& slot = services_[std::type_index(typeid(T))];
        if (!slot) {
            if constexpr (std::is_constructible_v<T, Engine&>) slot = std::make_shared<T>(*this);
            else slot = std::make_shared<T>();
        }
        if (id >= service_cache_.size()) service_cache_.resize(id + 1, nullptr);
        service_cache_[id] = slot.get();
        return *static_cast<T*>(slot.get());
    }

    // Local services; set by the application. When none is set, the engine's own stand-ins
    // answer: settings in memory, analytics in memory, vibration in the debug log.
    SettingsStore* settings = nullptr;
    DataFolder* data = nullptr;
    Analytics* analytics = nullptr;
    Vibration* vibration = nullptr;
    SettingsStore& prefs();
    Analytics& events();
    Vibration& vibrator();

private:
    EngineConfig config_;
    MainQueue main_queue_;
    double now_ = 0;
    double dt_ = 0;
    double play_time_ = 0;
    double away_time_ = 0;
    bool away_ = false;
    bool paused_ = false;
    double accumulator_ = 0;
    std::uint64_t frames_ = 0;
    // Declared before the scene so that services are destroyed after every object.
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    std::vector<void*> service_cache_;  // by service_id<T>(); owned by services_
    static std::size_t next_service_id();
    template <class T>
    static std::size_t service_id() {
        static const std::size_t id = next_service_id();
        return id;
    }
    std::unique_ptr<Scene> scene_;
    std::unique_ptr<SequenceScheduler> sequences_;
    std::unique_ptr<PhysicsWorld> physics_;
    std::unique_ptr<TemplateLibrary> templates_;
    std::unique_ptr<Random> random_;
    std::unique_ptr<SettingsStore> own_settings_;
    std::unique_ptr<Analytics> own_analytics_;
    std::unique_ptr<Vibration> own_vibration_;
};

}  // namespace qt
