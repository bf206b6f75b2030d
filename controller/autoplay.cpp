/*
 * Plays the game by itself through made-up pointer events. Each frame, update() sends the queued
 * steps that are due; once the queue is empty, the pause is over and the screen clips have ended,
 * decide() or decide_create() reads the screen and queues one gesture at most. Gestures are laid
 * out in advance on clock_, which starts at the engine's time and runs ahead of it. finish() ends
 * the run once and reports it. Two helpers at the end write saved settings as JSON.
 */
#include "controller/autoplay.hpp"

#include <cmath>
#include <cstdio>

#include "board/board.hpp"
#include "board/card.hpp"
#include "board/faces.hpp"
#include "controller/game_all.hpp"
#include "create/play_game_in_create.hpp"

#include <nlohmann/json.hpp>
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/templates.hpp"

namespace qt {

namespace {

constexpr double kGlideSeconds = 0.35;  // the pointer (and the hand) moves to a target this long
constexpr double kPressSeconds = 0.08;  // a tap holds this long
constexpr double kDragSeconds = 0.35;
constexpr double kThinkSeconds = 0.35;  // pause after a gesture before the next look at the screen
// Spacing of the queued moves in seconds, whatever the frame rate; a long frame sends several at
// once.
constexpr double kMoveEvery = 1.0 / 60;

bool playing(Object* o) {
    if (!o) return false;
    auto* a = o->get<Animation>();
    return a && a->is_playing();
}

}  // namespace

GameAll* Autoplay::game() { return GameAll::find(scene()); }

Object* Autoplay::at(std::string_view path) {
    GameAll* g = game();
    return g ? resolve_path(&g->object(), path) : nullptr;
}

bool Autoplay::shown(std::string_view path) {
    // A panel that is active itself but sits under a hidden parent does not count as shown.
    Object* o = at(path);
    return o && o->active_in_hierarchy();
}

void Autoplay::start() {
    if (GameAll* g = game()) {
        // The base for counting wins: started at level 5, a levelupNum of 7 means two won.
        start_level_ = g->levelupNum;
        // In the demonstration the hand follows the pointer, showing what is pressed; in play it
        // only points where the hints put it.
        if (Object* h = g->hand.get())
            if (!create && !h->get<Hand>()) h->add<Hand>();
    }
    // Lost rounds count too, so this bounds a run that keeps failing: 5 levels allow 18 rounds.
    if (max_rounds <= 0) max_rounds = 3 * levels + 3;
}

void Autoplay::glide(Vec2 to, double seconds) {
    const Vec2 from = pointer_;
    // 0.35 s makes about 21 moves; the lower limit of one keeps a very short glide from queuing
    // nothing.
    const int n = std::max(1, static_cast<int>(seconds / kMoveEvery));
    for (int i = 1; i <= n; ++i) {
        const float k = static_cast<float>(i) / static_cast<float>(n);
        // Smooth start and stop: a quarter of the time covers about 0.16 of the way, half the time
        // covers half.
        const float ease = k * k * (3 - 2 * k);
        steps_.push_back({clock_ + seconds * k, PointerEvent::Kind::move, from + (to - from) * ease});
    }
    // Both run ahead of what has been sent: the caller's press lands at the end of the glide, and
    // the next glide starts from this target.
    clock_ += seconds;
    pointer_ = to;
}

void Autoplay::tap(std::string_view path) {
    Object* o = at(path);
    auto* r = o ? o->get<UiRect>() : nullptr;
    // Nothing is queued for a missing target and no pause is set, so the next frame decides
    // afresh.
    if (!r) return;
    last_action_ = "tap " + std::string(path);
    log::info("autoplay: " + last_action_);
    tap_at(r->box().center());
}

void Autoplay::tap_at(Vec2 p) {
    // Restarting from now is sound because gestures are planned only with the queue empty. Steps
    // must stay in time order, since update() looks only at the front one.
    clock_ = engine().now();
    glide(p, kGlideSeconds);
    steps_.push_back({clock_, PointerEvent::Kind::down, p});
    clock_ += kPressSeconds;
    steps_.push_back({clock_, PointerEvent::Kind::up, p});
}

void Autoplay::drag(Vec2 from, Vec2 to) {
    clock_ = engine().now();
    // The pointer travels to the start before pressing, so a whole drag takes 0.35 s of glide and
    // 0.35 s held down.
    glide(from, kGlideSeconds);
    steps_.push_back({clock_, PointerEvent::Kind::down, from});
    const int n = static_cast<int>(kDragSeconds / kMoveEvery);
    for (int i = 1; i <= n; ++i) {
        const float k = static_cast<float>(i) / static_cast<float>(n);
        // Evenly spaced, without easing. The last move falls at the same moment as the release and
        // reaches the end point first, by its place in the queue.
        steps_.push_back({clock_ + kDragSeconds * k, PointerEvent::Kind::move, from + (to - from) * k});
    }
    clock_ += kDragSeconds;
    steps_.push_back({clock_, PointerEvent::Kind::up, to});
    pointer_ = to;
}

void Autoplay::finish() {
    if (done_) return;
    // Set before the callback runs, so a call back into finish() returns at once.
    done_ = true;
    steps_.clear();
    log::info("autoplay: done after " + std::to_string(rounds_) + " rounds, " + std::to_string(won_) + " won");
    if (on_done) on_done();
}

void Autoplay::update() {
    if (done_) return;
    Input& in = input(engine());
    const Screen& sc = screen(engine());
    const double now = engine().now();
    // Events due by now go to the next frame's input step.
    while (!steps_.empty() && steps_.front().at <= now + 1e-9) {
        const Step s = steps_.front();
        steps_.pop_front();
        // Steps are kept in canvas units and converted only now, with the screen size of this
        // frame.
        in.push({s.kind, 0, canvas_to_screen(s.canvas, sc.width, sc.height)});
        // The pause counts from the last step sent and replaces any think_until_ set while
        // planning.
        if (steps_.empty()) think_until_ = now + kThinkSeconds;
    }
    if (!steps_.empty() || now < think_until_) return;
    GameAll* g = game();
    if (!g) return;
    // Screen clips run to their end before the next move, as a player waits for a panel to settle.
    if (playing(&g->object()) || playing(at("Canvas/HandRate"))) return;
    if (create) {
        decide_create();
        return;
    }
    decide();
    // Show the hand over whatever it is about to press.
    if (!steps_.empty())
        if (Object* h = g->hand.get()) {
            // A clip stopped halfway could leave the hand faint or scaled, so alpha and scale are
            // set outright.
            if (auto* a = h->get<Animation>()) a->stop();
            if (auto* img = h->get<UiImage>()) img->color.a = 1;
            h->set_local_scale({1, 1, 1});
            h->set_active(true);
        }
}

// The first matching screen wins: pop-ups, then settings, the result, the board and last the home
// screen. The game is not tested for null because update() has done so.
void Autoplay::decide() {
    GameAll* g = game();
    won_ = g->levelupNum - start_level_;
    if (shown("Canvas/Wordrain/Window")) return tap("Canvas/Wordrain/Window/maybeLater");
    if (shown("Canvas/HandRate/Window")) return tap("Canvas/HandRate/Window/Maybelater");
    if (shown("Canvas/Settings"))
        return tap(shown("Canvas/Settings/ClosePlay") ? "Canvas/Settings/ClosePlay" : "Canvas/Settings/CloseHome");
    if (shown("Canvas/Result")) {
        // The flag is raised by the drop and cleared here, so a result that stays up over several
        // looks counts as one round.
        if (in_round_) {
            in_round_ = false;
            ++rounds_;
        }
        if (won_ >= levels || rounds_ >= max_rounds) return finish();
        if (shown("Canvas/Result/CreateUnlock")) return tap("Canvas/Result/CreateUnlock/Ok");
        if (shown("Canvas/Result/COMPLETE")) return tap("Canvas/Result/COMPLETE/Next");
        if (shown("Canvas/Result/FAILED")) return tap("Canvas/Result/FAILED/Replay");
        return;
    }
    Object* home = g->CandyHome.get();
    Object* board = home && home->child_count() > 0 ? home->child(0) : nullptr;
    if (board && shown("Canvas/Round")) {
        auto* level = board->get<PlayGameInLevel>();
        Object* kart_object = level ? level->Kart.get() : nullptr;
        auto* kart = kart_object ? kart_object->get<KartInLevel>() : nullptr;
        Object* card = kart ? kart->Card.get() : nullptr;
        if (!kart || !card || !kart_object->active_in_hierarchy() || kart->CandyCard.empty()) return;
        if (kart->Drop || kart->Movied) return;  // candies are falling, or a turn runs
        Camera* camera = Camera::main_camera(scene());
        if (!camera) return;
        const Screen& sc = screen(engine());
        auto canvas = [&](Vec2 world) { return screen_to_canvas(camera->world_to_screen(world), sc.width, sc.height); };
        const Vec2 pivot = kart->v0;
        const float target = static_cast<float>(level->thisisAnswer) * 90.0f;
        // With thisisAnswer 2 the target is 180 degrees, and a card at 179.5 counts as there.
        // Otherwise one quarter turn is queued and the angle is measured again at the next look,
        // until it fits.
        if (std::abs(delta_angle(card->local_rotation().z, target)) < 1.0f) {
            last_action_ = "drop";
            in_round_ = true;
            const Vec2 p = canvas(pivot);
            clock_ = engine().now();
            glide(p, kGlideSeconds);
            steps_.push_back({clock_, PointerEvent::Kind::down, p});
            clock_ += kPressSeconds;
            steps_.push_back({clock_, PointerEvent::Kind::up, p});
            return;
        }
        // Below the pivot, a drag to the right turns the card a quarter counter-clockwise.
        last_action_ = "turn";
        return drag(canvas(pivot + Vec2{0, -2.6f}), canvas(pivot + Vec2{2.8f, -2.6f}));
    }
    if (shown("Canvas/Home")) {
        if (won_ >= levels || rounds_ >= max_rounds) return finish();
        return tap("Canvas/Home/PlayButton");
    }
}

// Create mode: the hint hand is the guide. Where it taps, tap; where it drags a column or turns
// the card, drag the same way. Each gesture is followed by a pause long enough for the hints to
// look at the board again (they do every second).
void Autoplay::decide_create() {
    GameAll* g = game();
    SettingsStore& prefs = engine().prefs();
    if (shown("Canvas/Wordrain/Window")) return tap("Canvas/Wordrain/Window/maybeLater");
    if (shown("Canvas/HandRate/Window")) return tap("Canvas/HandRate/Window/Maybelater");
    if (shown("Canvas/WinCreateCard/Window")) {
        // A look at the new card before going on.
        if (playing(at("Canvas/WinCreateCard"))) {
            think_until_ = engine().now() + 1.5;
            return;
        }
        return tap("Canvas/WinCreateCard/Window/Ok");
    }
    auto* board = g->PlayGameInCreate ? g->PlayGameInCreate->get<PlayGameInCreate>() : nullptr;
    // Checked only with no create board up, so the run cannot end while a card is still being
    // worked on.
    if (!board && prefs.has_string("1MyKart1") && prefs.get_int("OpenButton") == 2) return finish();
    if (shown("Canvas/Home")) return tap("Canvas/Home/CreateInHome");
    Object* h = g->hand.get();
    auto* anim = h ? h->get<Animation>() : nullptr;
    auto* rect = h ? h->get<UiRect>() : nullptr;
    const bool pointing = h && h->active_in_hierarchy() && anim && rect;
    if (shown("Canvas/Create") && !board) {
        // The hand's own position serves as the tap point; without a tapping hand, the first slot
        // is chosen.
        if (pointing && anim->is_playing("HandClick")) return tap_at(rect->anchored_position);
        return tap("Canvas/Create/Slots/Slot1");
    }
    if (!board || !shown("Canvas/CreateGame")) return;
    auto* kart = board->Kart ? board->Kart->get<KartInCreate>() : nullptr;
    // While any of these is set no gesture is planned; the next frame looks again.
    if (!kart || kart->Movied || board->Kart_Down || board->edits_pending() || board->ToTackScreenshot) return;
    if (!pointing) return;
    const Vec2 p = rect->anchored_position;
    constexpr float kCell = 64;  // canvas units per world unit
    // This holds only if no gesture follows, as when the hand plays some other clip; a gesture's
    // last step replaces it.
    think_until_ = engine().now() + 1.2;
    if (anim->is_playing("HandClick")) {
        last_action_ = "tap where the hand taps";
        tap_at(p);
    } else if (anim->is_playing("handUp")) {
        last_action_ = "raise a column";
        // 1.3 * 64 = 83.2 canvas units, a little more than one world unit.
        drag(p, p + Vec2{0, 1.3f * kCell});
    } else if (anim->is_playing("handDown")) {
        last_action_ = "lower a column";
        drag(p, p - Vec2{0, 1.3f * kCell});
    } else if (anim->is_playing("handLeft") || anim->is_playing("handRight")) {
        last_action_ = "turn the card";
        // The turn starts from a fixed point, not from the hand: handLeft drags from (0, 200) to
        // (-179.2, 200).
        const float dx = anim->is_playing("handLeft") ? -2.8f * kCell : 2.8f * kCell;
        drag({0, 200}, {dx, 200});
    } else {
        return;
    }
    log::info("autoplay: " + last_action_);
    // Emptying the queue sets the pause to 0.35 s, so a longer wait has to be in the queue itself.
    // With this step the next look comes about 1.35 s after the release.
    steps_.push_back({clock_ + 1.0, PointerEvent::Kind::move, pointer_});  // the pause, as a step
}

std::string saved_keys_json(const SettingsStore& prefs) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const std::string& key : prefs.keys()) {
        // Each value keeps its stored type: whole numbers are tried first, then floats, and the
        // rest is written as text.
        if (prefs.has_int(key)) out[key] = prefs.get_int(key);
        else if (prefs.has_float(key)) out[key] = prefs.get_float(key);
        else out[key] = prefs.get_string(key);
    }
    // Compact, on one line. Bytes that are not valid UTF-8 are replaced; the default handler would
    // throw on them.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string saved_progress_json(Engine& engine) {
    SettingsStore& p = engine.prefs();
    // Six ints of up to 11 characters add 66 to about 80 of fixed text, so the buffer holds the
    // longest case.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"levelupNum\": %d, \"LevelNum\": %d, \"SceneNum\": %d, \"coins\": %d, \"Star\": %d, \"OpenButton\": %d}",
                  p.get_int("levelupNum", 1), p.get_int("LevelNum", 0), p.get_int("SceneNum", 0),
                  p.get_int("coins", 0), p.get_int("Star", 0), p.get_int("OpenButton", 0));
    return buf;
}

}  // namespace qt
