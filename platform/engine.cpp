#include "platform/engine.hpp"

#include <algorithm>
#include <atomic>

#include "platform/analytics.hpp"
#include "platform/physics.hpp"
#include "platform/present/present.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"
#include "platform/sequence.hpp"
#include "platform/services.hpp"
#include "platform/settings_store.hpp"

namespace qt {

std::size_t Engine::next_service_id() {
    static std::atomic<std::size_t> next{0};
    return next++;
}

Engine::Engine(EngineConfig config) : config_(std::move(config)) {
    scene_ = std::make_unique<Scene>(*this);
    sequences_ = std::make_unique<SequenceScheduler>(now_);
    physics_ = std::make_unique<PhysicsWorld>(*scene_, static_cast<float>(config_.fixed_step));
    templates_ = std::make_unique<TemplateLibrary>(*scene_, config_.assets ? *config_.assets : AssetPaths());
    sequences_->set_pause(&play_time_, scene_.get(), &paused_);
    random_ = config_.seed ? std::make_unique<Random>(*config_.seed) : std::make_unique<Random>();
    install_presentation(*this);
}

Engine::~Engine() {
    // Sequences hold pointers into components: end them before the objects go.
    sequences_->cancel_all();
    scene_->clear();
}

SettingsStore& Engine::prefs() {
    if (settings) return *settings;
    if (!own_settings_) own_settings_ = std::make_unique<SettingsStore>(":memory:");
    return *own_settings_;
}

Analytics& Engine::events() {
    if (analytics) return *analytics;
    if (!own_analytics_) own_analytics_ = std::make_unique<MemoryAnalytics>();
    return *own_analytics_;
}

Vibration& Engine::vibrator() {
    if (vibration) return *vibration;
    if (!own_vibration_) own_vibration_ = std::make_unique<LoggedVibration>();
    return *own_vibration_;
}

void Engine::frame(double frame_seconds) {
    dt_ = std::clamp(frame_seconds, 0.0, config_.max_frame);
    if (away_) {
        away_time_ += dt_;
        dt_ = 0;  // the game's time stands still while the window is away
    }
    now_ += dt_;
    if (!paused_) play_time_ += dt_;
    ++frames_;
    sequences_->begin_frame();

    main_queue_.drain();
    scene_->run_starts();
    if (input_step) input_step();

    // Paused: no game time reaches the physics, and none is owed to it on resuming.
    if (!paused_) accumulator_ += dt_;
    // A hair of slack so that 0.02 s accumulated from frames of exactly 0.02 s steps every frame.
    constexpr double kSlack = 1e-9;
    if (accumulator_ + kSlack >= config_.fixed_step) {
        // Each step happens at its own moment of the frame: the frame's time less what is still
        // owed to the physics. Its reports see that moment, and the waits and removals that fall
        // due by then follow it before the next step, so the rules keep time with the physics and
        // a round plays out the same at 10 fps (five steps a frame) as at 240 (one every fifth).
        const double frame_now = now_, frame_play = play_time_;
        while (accumulator_ + kSlack >= config_.fixed_step) {
            accumulator_ -= config_.fixed_step;
            const double owed = std::max(0.0, accumulator_);
            now_ = frame_now - owed;
            play_time_ = frame_play - owed;
            physics_->step();
            scene_->run_starts();
            sequences_->resume_timed();
            scene_->apply_destruction(now_);
        }
        now_ = frame_now;
        play_time_ = frame_play;
    }
    scene_->run_starts();
    scene_->run_updates();
    sequences_->resume_due();
    if (draw) draw();
    sequences_->resume_end_of_frame();
    scene_->apply_destruction(now_);
    if (after_frame) after_frame();
}

void Engine::run_frames(int count, double fps) {
    for (int i = 0; i < count; ++i) frame(1.0 / fps);
}

bool Engine::run_until(const std::function<bool()>& done, double fps, double max_seconds) {
    const double end = now_ + max_seconds;
    while (now_ < end) {
        frame(1.0 / fps);
        if (done()) return true;
    }
    return done();
}

}  // namespace qt
