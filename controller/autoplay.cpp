#include "controller/autoplay.hpp"

#include <cmath>
#include <cstdio>

#include "board/board.hpp"
#include "board/card.hpp"
#include "board/faces.hpp"
#include "controller/game_all.hpp"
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
    Object* o = at(path);
    return o && o->active_in_hierarchy();
}

void Autoplay::start() {
    if (GameAll* g = game()) {
        start_level_ = g->levelupNum;
        // In the demonstration the hand follows the pointer, showing what is pressed; in play it
        // only points where the hints put it.
        if (Object* h = g->hand.get())
            if (!h->get<Hand>()) h->add<Hand>();
    }
    if (max_rounds <= 0) max_rounds = 3 * levels + 3;
}

void Autoplay::glide(Vec2 to, double seconds) {
    const Vec2 from = pointer_;
    const int n = std::max(1, static_cast<int>(seconds / kMoveEvery));
    for (int i = 1; i <= n; ++i) {
        const float k = static_cast<float>(i) / static_cast<float>(n);
        const float ease = k * k * (3 - 2 * k);
        steps_.push_back({clock_ + seconds * k, PointerEvent::Kind::move, from + (to - from) * ease});
    }
    clock_ += seconds;
    pointer_ = to;
}

void Autoplay::tap(std::string_view path) {
    Object* o = at(path);
    auto* r = o ? o->get<UiRect>() : nullptr;
    if (!r) return;
    last_action_ = "tap " + std::string(path);
    log::info("autoplay: " + last_action_);
    const Vec2 p = r->box().center();
    clock_ = engine().now();
    glide(p, kGlideSeconds);
    steps_.push_back({clock_, PointerEvent::Kind::down, p});
    clock_ += kPressSeconds;
    steps_.push_back({clock_, PointerEvent::Kind::up, p});
}

void Autoplay::drag(Vec2 from, Vec2 to) {
    clock_ = engine().now();
    glide(from, kGlideSeconds);
    steps_.push_back({clock_, PointerEvent::Kind::down, from});
    const int n = static_cast<int>(kDragSeconds / kMoveEvery);
    for (int i = 1; i <= n; ++i) {
        const float k = static_cast<float>(i) / static_cast<float>(n);
        steps_.push_back({clock_ + kDragSeconds * k, PointerEvent::Kind::move, from + (to - from) * k});
    }
    clock_ += kDragSeconds;
    steps_.push_back({clock_, PointerEvent::Kind::up, to});
    pointer_ = to;
}

void Autoplay::finish() {
    if (done_) return;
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
        in.push({s.kind, 0, canvas_to_screen(s.canvas, sc.width, sc.height)});
        if (steps_.empty()) think_until_ = now + kThinkSeconds;
    }
    if (!steps_.empty() || now < think_until_) return;
    GameAll* g = game();
    if (!g) return;
    // Screen clips run to their end before the next move, as a player waits for a panel to settle.
    if (playing(&g->object()) || playing(at("Canvas/HandRate"))) return;
    decide();
    // Show the hand over whatever it is about to press.
    if (!steps_.empty())
        if (Object* h = g->hand.get()) {
            if (auto* a = h->get<Animation>()) a->stop();
            if (auto* img = h->get<UiImage>()) img->color.a = 1;
            h->set_local_scale({1, 1, 1});
            h->set_active(true);
        }
}

void Autoplay::decide() {
    GameAll* g = game();
    won_ = g->levelupNum - start_level_;
    if (shown("Canvas/Wordrain/Window")) return tap("Canvas/Wordrain/Window/maybeLater");
    if (shown("Canvas/HandRate/Window")) return tap("Canvas/HandRate/Window/Maybelater");
    if (shown("Canvas/Settings"))
        return tap(shown("Canvas/Settings/ClosePlay") ? "Canvas/Settings/ClosePlay" : "Canvas/Settings/CloseHome");
    if (shown("Canvas/Result")) {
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

std::string saved_progress_json(Engine& engine) {
    SettingsStore& p = engine.prefs();
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"levelupNum\": %d, \"LevelNum\": %d, \"SceneNum\": %d, \"coins\": %d, \"Star\": %d, \"OpenButton\": %d}",
                  p.get_int("levelupNum", 1), p.get_int("LevelNum", 0), p.get_int("SceneNum", 0),
                  p.get_int("coins", 0), p.get_int("Star", 0), p.get_int("OpenButton", 0));
    return buf;
}

}  // namespace qt
