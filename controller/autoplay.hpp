#pragma once
// Demonstration mode: plays campaign levels through the real screens by pointer input, as a
// player would: it answers the promotion and the rating panel with "later", taps play, drags the
// card round to the level's answer in counter-clockwise quarter turns, taps the pivot, and taps
// next (or replay after a failure, or the create-mode notice's button). The hint hand is shown
// and follows the pointer. It acts only when the controller's screen clip has finished, so every
// transition plays out in full.

#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/present/input.hpp"

namespace qt {

class Engine;
class GameAll;
class SettingsStore;

class Autoplay final : public ComponentOf<Autoplay> {
public:
    static constexpr std::string_view kTypeName = "Autoplay";

    // Levels to win from the saved progress at start.
    int levels = 1;
    // Instead of the campaign: open create mode and build the guided first card where the hint
    // hand points, test it in its four directions and keep it.
    bool create = false;
    // Called once, on the main loop, when the last level's result is on screen, or when
    // `max_rounds` rounds were played without getting there.
    std::function<void()> on_done;
    int max_rounds = 0;  // 0: three per level, plus three

    void start() override;
    void update() override;

    int rounds() const { return rounds_; }
    int won() const { return won_; }
    bool done() const { return done_; }
    // What it did last, for the debug log and tests ("tap Canvas/Home/PlayButton", ...).
    const std::string& last_action() const { return last_action_; }

private:
    struct Step {
        double at;  // game seconds
        PointerEvent::Kind kind;
        Vec2 canvas;
    };
    GameAll* game();
    Object* at(std::string_view path);  // below the controller object, when shown
    bool shown(std::string_view path);
    void decide();
    void decide_create();
    void tap_at(Vec2 canvas);
    void tap(std::string_view path);
    void drag(Vec2 from, Vec2 to);
    void glide(Vec2 to, double seconds);
    void finish();

    std::deque<Step> steps_;
    Vec2 pointer_{0, -300};  // canvas units
    double clock_ = 0;       // when the last queued step happens
    double think_until_ = 0;
    int start_level_ = 1;
    int rounds_ = 0, won_ = 0;
    bool in_round_ = false;
    bool done_ = false;
    std::string last_action_;
};

// The saved progress as one JSON line: levelupNum, LevelNum, SceneNum, coins, Star, OpenButton
// (absent keys as their defaults: 1, 0, 0, 0, 0, 0).
std::string saved_progress_json(Engine& engine);

// Every saved key as one JSON object, in key order, with its saved type.
std::string saved_keys_json(const SettingsStore& prefs);

}  // namespace qt
