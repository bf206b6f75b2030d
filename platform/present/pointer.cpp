#include "platform/present/pointer.hpp"

#include <algorithm>
#include <map>

#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/input.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/present/ui_frame.hpp"

namespace qt {

namespace {

// Which press each finger holds: a control of the interface, or the world's colliders.
struct PointerState {
    struct Held {
        ObjRef control;   // the object of the pressed control
        bool world = false;
        ObjRef over;      // world presses: the object under the pointer last time
    };
    std::map<int, Held> held;
};

// The topmost element under `p` in one canvas subtree: the last in tree order whose rectangle
// contains it, among enabled controls and images that take presses.
void topmost_in(const Object& o, const UiFrame& parent, Vec2 p, const Object*& best) {
    if (!o.active_self()) return;
    UiFrame f = parent;
    if (const auto* r = o.get<UiRect>(); r && !o.get<Canvas>()) {
        f = ui_child_frame(parent, *r, o.local_scale().xy());
        if (f.canvas_box().contains(p)) {
            const auto* img = o.get<UiImage>();
            const auto* ctl = o.get<UiControl>();
            if ((img && img->enabled && img->raycast_target) || (ctl && ctl->enabled)) best = &o;
        }
    }
    for (const Object* c : o.children()) topmost_in(*c, f, p, best);
}

std::vector<Canvas*> canvases_top_first(Scene& scene) {
    std::vector<Canvas*> out;
    scene.walk([&](Object& o) {
        if (!o.active_in_hierarchy()) return;
        if (auto* c = o.get<Canvas>(); c && c->enabled && (!o.parent() || !canvas_of(*o.parent()))) out.push_back(c);
    });
    // Stable: among equal sort orders the later canvas is on top.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sort_order < b->sort_order; });
    std::reverse(out.begin(), out.end());
    return out;
}

void pointer_event(Object& target, void (PointerHandler::*fn)()) {
    std::vector<Component*> comps;
    for (auto& c : target.components()) comps.push_back(c.get());
    for (Component* c : comps)
        if (!c->removed() && c->enabled)
            if (auto* h = dynamic_cast<PointerHandler*>(c)) (h->*fn)();
}

Object* world_object_at(Engine& engine, Vec2 px) {
    Camera* cam = Camera::main_camera(engine.scene());
    if (!cam) return nullptr;
    Collider* col = engine.physics().probe(cam->screen_to_world(px));
    return col ? &col->object() : nullptr;
}

bool usable(const UiControl* c) {
    return c && c->enabled && c->interactable && c->object().active_in_hierarchy();
}

}  // namespace

namespace {

// The topmost interface element under `canvas_point` and the canvas it is on (canvases by sort
// order, then the later element in tree order), or none.
struct Topmost {
    Canvas* canvas = nullptr;
    const Object* object = nullptr;
};
Topmost topmost_at(Engine& engine, Vec2 canvas_point) {
    const Screen& s = screen(engine);
    const Vec2 csize = canvas_size(s.width, s.height);
    for (Canvas* canvas : canvases_top_first(engine.scene())) {
        const Object* best = nullptr;
        UiFrame root;
        root.rect = {csize * -0.5f, csize * 0.5f};
        topmost_in(canvas->object(), root, canvas_point, best);
        if (best) return {canvas, best};
    }
    return {};
}

}  // namespace

UiControl* hit_test(Engine& engine, Vec2 canvas_point) {
    const Topmost top = topmost_at(engine, canvas_point);
    if (!top.object) return nullptr;
    // A press on a button's picture or label belongs to the button.
    for (const Object* o = top.object; o; o = o->parent()) {
        if (auto* ctl = o->get<UiControl>(); ctl && ctl->enabled) return usable(ctl) ? ctl : nullptr;
        if (o == &top.canvas->object()) break;
    }
    return nullptr;  // an image over the controls below takes the press
}

bool interface_covers(Engine& engine, Vec2 canvas_point) { return topmost_at(engine, canvas_point).object != nullptr; }

void pointer_step(Engine& engine) {
    Input& in = input(engine);
    in.begin_frame();
    if (in.frame_events().empty() && engine.service<PointerState>().held.empty()) return;
    auto& state = engine.service<PointerState>();
    const Screen& s = screen(engine);
    for (const PointerEvent& e : in.frame_events()) {
        const Vec2 cp = screen_to_canvas(e.position, s.width, s.height);
        auto it = state.held.find(e.index);
        switch (e.kind) {
            case PointerEvent::Kind::down: {
                if (it != state.held.end()) break;
                PointerState::Held h;
                if (UiControl* ctl = hit_test(engine, cp)) {
                    h.control = ctl->object().ref();
                    ctl->press(cp);
                } else if (e.index == 0) {
                    h.world = true;
                    if (Object* o = world_object_at(engine, e.position)) {
                        h.over = o->ref();
                        pointer_event(*o, &PointerHandler::on_pointer_down);
                    }
                }
                state.held[e.index] = h;
                break;
            }
            case PointerEvent::Kind::move: {
                if (it == state.held.end()) break;
                auto& h = it->second;
                if (h.control) {
                    auto* ctl = h.control->get<UiControl>();
                    if (usable(ctl)) ctl->drag(cp);
                    else if (ctl) ctl->cancel();
                } else if (h.world) {
                    Object* o = world_object_at(engine, e.position);
                    if (o && o != h.over.get()) pointer_event(*o, &PointerHandler::on_pointer_enter);
                    h.over = o ? o->ref() : ObjRef();
                }
                break;
            }
            case PointerEvent::Kind::up:
            case PointerEvent::Kind::cancel: {
                if (it == state.held.end()) break;
                auto h = it->second;
                state.held.erase(it);
                if (h.control) {
                    auto* ctl = h.control->get<UiControl>();
                    if (!ctl) break;
                    if (e.kind == PointerEvent::Kind::cancel || !usable(ctl)) {
                        ctl->cancel();
                        break;
                    }
                    const auto* r = ctl->object().get<UiRect>();
                    ctl->release(cp, r && r->box().contains(cp));
                } else if (h.world && e.kind == PointerEvent::Kind::up) {
                    if (Object* o = world_object_at(engine, e.position)) pointer_event(*o, &PointerHandler::on_pointer_up);
                }
                break;
            }
        }
    }
    // A control that was disabled or hidden while held lets go of its press.
    for (auto& [index, h] : state.held)
        if (h.control)
            if (auto* ctl = h.control->get<UiControl>(); ctl && ctl->pressed() && !usable(ctl)) ctl->cancel();
}

}  // namespace qt
