/*
 * Runs three small animations as scene components that share no state with each other. Eyes swaps
 * face pictures through timed sequences, blinking while yes is true and then going to sleep. coins
 * flies to its target in update() and is paid through Addcoin(), called by the arrival animation
 * or directly. Hand eases an interface element towards the pointer.
 */
#include "board/faces.hpp"

#include <algorithm>
#include <cmath>

#include "controller/game_all.hpp"
#include "platform/engine.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/input.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"

namespace qt {

// --- Eyes -------------------------------------------------------------------------------------

void Eyes::fields(FieldVisitor& v) {
    v.field("Eye", Eye);
    v.field("yes", yes);
    v.field("Imin", Imin);
    v.field("Imax", Imax);
}

const Operations<Eyes>& Eyes::operations() {
    static const Operations<Eyes> table{
        op("todown", &Eyes::todown),
        op("toCollision", &Eyes::toCollision),
        op("TheEnd", &Eyes::TheEnd),
    };
    return table;
}

// An index outside the list changes nothing, so the face keeps the picture it had.
void Eyes::show(int index) {
    if (index < 0 || index >= static_cast<int>(Eye.size())) return;
    if (auto* sprite = object().get<SpriteRenderer>()) sprite->sprite = Eye[index];
}

void Eyes::todown() {
    yes = false;
    show(0);
}

void Eyes::toCollision() {
    show(13);
    yes = true;
}

void Eyes::TheEnd() {
    show(15);
    yes = false;
}

void Eyes::start() {
    ii = engine().random().between(10, 59);
    start_sequence(blink());
}

Sequence Eyes::blink() {
    if (!yes) co_return;  // the face keeps its picture
    co_await wait(1.5);
    if (object().position().y > 1) show(engine().random().range(5, 8));
    else show(engine().random().range(Imin, Imax));
    start_sequence(blink());
    co_await wait(ii);
    yes = false;
    start_sequence(sleep());
}

Sequence Eyes::sleep() {
    for (;;) {
        co_await wait(0.2);
        show(21);
        co_await wait(0.5);
        show(23);
        co_await wait(0.8);
    }
}

// --- coins ------------------------------------------------------------------------------------

void coins::fields(FieldVisitor& v) {
    v.field("Audio1", Audio1);
    v.field("Audio2", Audio2);
    v.field("Audio3", Audio3);
    v.field("Audio4", Audio4);
    v.field("v2", v2);
    v.field("v3", v3);
}

const Operations<coins>& coins::operations() {
    static const Operations<coins> table{
        op("Addcoin", &coins::Addcoin),
    };
    return table;
}

namespace {
void play_once(Object& o, const std::string& clip) {
    if (auto* s = o.get<AudioSource>()) s->play_clip(clip);
}
}  // namespace

void coins::start() {
    play_once(object(), Audio1);
    coin = true;
    Object* ga = scene().find("GameAll");
    gameAll = ObjRef(ga);
    inEdit = ga && ga->get("Edits") != nullptr;
}

void coins::update() {
    if (!coin) return;
    Object& o = object();
    const float dt = static_cast<float>(engine().dt());
    Vec3 r = o.local_rotation();
    r.x += 1000 * dt;  // a spin about the coin's own horizontal axis
    o.set_local_rotation(r);
    const float s = static_cast<float>(engine().random().between(8, 11));
    const Vec3 p = o.position();
    const Vec2 to = v2.xy() - p.xy();
    const float dist = to.length();
    // Cutting the step to the remaining distance keeps the coin from flying past the target. At
    // 0.02 seconds a frame it covers 0.16 to 0.22 units.
    const float step = std::min(dist, dt * s);
    const Vec2 next = dist > 0 ? p.xy() + to * (step / dist) : p.xy();
    o.set_position({next.x, next.y, 0});
    // Closes 10 percent of the size gap in a frame of 0.02 seconds; the cap at 1 stops a frame
    // longer than 0.2 seconds from overshooting.
    const float ease = std::min(1.0f, 5 * dt);
    const Vec3 sc = o.local_scale();
    o.set_local_scale({sc.x + (v3.x - sc.x) * ease, sc.y + (v3.y - sc.y) * ease, sc.z + (v3.z - sc.z) * ease});
    const Vec3 now = o.position();
    // The coin may stay in this box for several frames, so one limits the approach sound to the
    // first.
    if (one && std::abs(now.x - v2.x) < 0.5f && std::abs(now.y - v2.y) < 0.4f) {
        one = false;
        play_once(o, Audio2);
    }
    if (std::abs(now.x - v2.x) < 0.01f && std::abs(now.y - v2.y) < 0.01f) {
        play_once(o, Audio3);
        o.set_position(v2);
        // update() does nothing from here on, so the landing is handled once.
        coin = false;
        // The arrival animation ends by calling Addcoin; without one, pay at once.
        auto* anim = o.get<Animation>();
        if (!anim || !(anim->play(), anim->is_playing())) Addcoin();
    }
}

void coins::Addcoin() {
    if (paid) return;  // an arrival animation pays once
    paid = true;
    if (!inEdit)
        if (Object* ga = gameAll.get())
            if (auto* g = ga->get<GameAll>()) g->coinsAdd();
    play_once(object(), Audio4);
    // The delay keeps the object and its audio source in place while Audio4 plays.
    scene().destroy(&object(), 1.0);
}

// --- Hand -------------------------------------------------------------------------------------

void Hand::update() {
    Input& in = input(engine());
    if (in.mouse_down())
        if (auto* a = object().get<Animation>()) a->play("handRecord");
    const Vec2 px = in.mouse_position();
    v2 = {px.x, px.y, 0};
    // The hand is drawn in the interface: follow the pointer in canvas units.
    if (auto* rect = object().get<UiRect>()) {
        const Screen& sc = screen(engine());
        const Vec2 target = screen_to_canvas(px, sc.width, sc.height);
        // Moves by a share of the remaining way, so the hand trails the pointer and slows as it
        // gets near.
        const float k = std::min(1.0f, 5 * static_cast<float>(engine().dt()));
        rect->anchored_position = rect->anchored_position + (target - rect->anchored_position) * k;
    }
}

}  // namespace qt
