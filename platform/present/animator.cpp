/*
 * Plays JSON-described sequences of sprites on an object. Text is parsed and checked once into a
 * controller, kept in a per-engine cache and shared by the Animators that name it. play() picks a
 * state, advance() moves frame time along, and both go through show(), which sets the sprite and
 * calls the frame's operations. Such an operation may call play() again, so serial_ tells the
 * callers further up the stack that their state is no longer the current one.
 */
#include "platform/present/animator.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/templates.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/sprite_renderer.hpp"

namespace qt {

namespace {
// Holds failures as well: a null entry means the resource was tried and could not be loaded.
struct ControllerCache {
    std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>> loaded;
};
}  // namespace

// Checks everything playback later relies on, so show() and advance() can index frames and follow
// `next` without tests of their own.
AnimatorController parse_animator(std::string_view text) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("not JSON: ") + e.what());
    }
    if (!j.is_object() || !j.contains("states") || !j["states"].is_object())
        throw std::runtime_error("a state machine is an object with \"states\"");
    AnimatorController c;
    c.default_state = j.value("default", "");
    for (const auto& [name, js] : j["states"].items()) {
        AnimatorState s;
        s.loop = js.value("loop", true);
        s.next = js.value("next", "");
        for (const auto& f : js.value("frames", nlohmann::json::array())) {
            if (!f.is_array() || f.size() != 2 || !f[0].is_string() || !f[1].is_number())
                throw std::runtime_error("state \"" + name + "\": a frame is [sprite, seconds]");
            // A negative duration becomes 0, so such a frame is passed as soon as advance()
            // reaches it.
            s.frames.push_back({f[0].get<std::string>(), std::max(0.0, f[1].get<double>())});
        }
        // play() shows frame 0 unconditionally, so a state needs at least one frame.
        if (s.frames.empty()) throw std::runtime_error("state \"" + name + "\" has no frames");
        for (const auto& e : js.value("events", nlohmann::json::array())) {
            AnimatorState::Event ev{e.value("frame", 0), e.value("operation", "")};
            // Frames count from 0: with two frames, an event may name 0 or 1.
            if (ev.frame < 0 || ev.frame >= static_cast<int>(s.frames.size()) || ev.operation.empty())
                throw std::runtime_error("state \"" + name + "\": an event needs a frame of the state and an operation");
            s.events.push_back(std::move(ev));
        }
        c.states.emplace(name, std::move(s));
    }
    // Done after all states are read, because `next` may name a state that comes later in the
    // file.
    for (const auto& [name, s] : c.states)
        if (!s.next.empty() && !c.states.count(s.next))
            throw std::runtime_error("state \"" + name + "\" goes on to a state that does not exist");
    if (!c.default_state.empty() && !c.states.count(c.default_state))
        throw std::runtime_error("the default state does not exist");
    return c;
}

std::shared_ptr<const AnimatorController> animator_controller(Engine& engine, std::string_view resource) {
    auto& cache = engine.service<ControllerCache>();
    if (auto it = cache.loaded.find(resource); it != cache.loaded.end()) return it->second;
    std::shared_ptr<const AnimatorController> ctl;
    const auto path = engine.templates().paths().find(resource, ".json");
    if (path.empty()) {
        log::warn("animator: no state machine file for \"" + std::string(resource) + "\"");
    } else {
        try {
            ctl = shared_asset<AnimatorController>("state machine", path, [&] {
                std::ifstream f(path, std::ios::binary);
                std::stringstream ss;
                ss << f.rdbuf();
                return std::make_shared<const AnimatorController>(parse_animator(ss.str()));
            });
        } catch (const std::exception& e) {
            log::warn("animator: \"" + std::string(resource) + "\" is malformed: " + e.what());
        }
    }
    // Stored even when null, so a bad resource is logged once and its file is not searched for
    // again.
    cache.loaded.emplace(std::string(resource), ctl);
    return ctl;
}

bool Animator::load() {
    // Once a controller is held, a later change of `controller` has no effect on this Animator.
    if (!ctl_) ctl_ = animator_controller(engine(), controller);
    return ctl_ != nullptr;
}

bool Animator::play(std::string_view name) {
    if (!load()) return false;
    auto it = ctl_->states.find(name);
    if (it == ctl_->states.end()) {
        clips(engine()).warn_once("animator|" + std::string(name),
                                  "animator: no state \"" + std::string(name) + "\" in \"" + controller + "\"");
        return false;
    }
    // Points into the map owned by ctl_, so it stays valid as long as ctl_ is held.
    current_ = &it->second;
    state_ = it->first;
    holding_ = false;
    // A hidden face (told a state while hidden) stays resting; it is woken when it is shown.
    if (object().active_in_hierarchy()) rest_updates(false);
    // Must come before show(), which takes its own copy of serial_ to compare with after each
    // operation.
    ++serial_;
    show(0);
    return true;
}

// Restarts the frame's clock, sets the sprite, then runs the frame's events. Without a
// SpriteRenderer the timing and events still go on.
void Animator::show(int frame) {
    frame_ = frame;
    frame_time_ = 0;
    const AnimatorState* st = current_;
    const std::uint64_t serial = serial_;
    if (auto* sr = object().get<SpriteRenderer>()) sr->sprite = st->frames[frame].sprite;
    const ObjRef self = object().ref();
    for (const auto& e : st->events) {
        if (e.frame != frame) continue;
        // Operations may add or remove components, so the walk goes over a copy of the list.
        std::vector<Component*> comps;
        for (auto& c : object().components()) comps.push_back(c.get());
        for (Component* c : comps)
            if (!c->removed()) c->invoke(e.operation);
        // `self` is tested first, since an operation may destroy the object and serial_ belongs to
        // it.
        if (!self || serial_ != serial) return;  // the operation switched the state
    }
}

void Animator::start() {
    // A state chosen by play() before the start is kept.
    if (!current_ && load()) {
        const std::string& first = initial_state.empty() ? ctl_->default_state : initial_state;
        if (!first.empty()) play(first);
    }
}

void Animator::update() {
    // With no state, or the last frame held, nothing moves until play().
    if (!current_ || holding_) rest_updates(true);
    else advance(engine().dt());
}

void Animator::advance(double dt) {
    if (!current_ || holding_) return;
    frame_time_ += dt;
    // Bounded, so a state of zero-second frames cannot spin a frame step forever.
    for (int guard = 0; guard < 64; ++guard) {
        const AnimatorState* st = current_;
        const double hold = st->frames[frame_].seconds;
        if (frame_time_ < hold) return;
        // Time beyond the frame carries over: 0.15 s spent on a 0.12 s frame leaves 0.03 s for the
        // next. show() zeroes frame_time_, so it is put back at the end of the loop.
        const double left = frame_time_ - hold;
        std::uint64_t expected = serial_;
        const int next = frame_ + 1;
        if (next < static_cast<int>(st->frames.size())) {
            show(next);
        } else if (st->loop) {
            // A looping state never reaches its `next`.
            show(0);
        } else if (!st->next.empty()) {
            // play() bumps serial_ once itself; any further bump comes from an event of the new
            // state's first frame.
            ++expected;
            play(st->next);
        } else {
            holding_ = true;  // the last frame stays
            return;
        }
        // An operation called by a frame event switched the state: it starts afresh.
        if (serial_ != expected || !current_) return;
        frame_time_ = left;
    }
}

void Animator::fields(FieldVisitor& v) {
    v.field("controller", controller);
    v.field("initial_state", initial_state);
}

}  // namespace qt
