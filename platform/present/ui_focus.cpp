/*
 * Moves a keyboard or gamepad focus between buttons and draws a ring around the focused one.
 * Nothing is cached but two object references: the list of candidates is rebuilt from the scene on
 * each step, and focused() tests reachability again on each call. step() picks the next button,
 * and update_ring() then places, creates or hides the ring to match, so it has to run after the
 * input that moved the focus.
 */
#include "platform/present/ui_focus.hpp"

#include <algorithm>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/present/pointer.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"

namespace qt {

namespace {

constexpr float kRingMargin = 10;    // canvas units between a button's edge and the ring
constexpr float kRingThickness = 6;  // canvas units
const Color kRingColor{1.0f, 0.78f, 0.18f, 1};

UiBox visible_canvas(Engine& engine) {
    const Screen& s = screen(engine);
    const Vec2 c = canvas_size(s.width, s.height);
    return {c * -0.5f, c * 0.5f};
}

}  // namespace

UiFocus& ui_focus(Engine& engine) { return engine.service<UiFocus>(); }

// Success also guarantees a UiRect and a canvas, which update_ring uses without testing for them.
bool UiFocus::reachable(const UiButton& button) const {
    const Object& o = button.object();
    if (!button.enabled || !button.interactable || !o.active_in_hierarchy()) return false;
    const auto* rect = o.get<UiRect>();
    if (!rect || !canvas_of(o)) return false;
    const UiBox box = rect->box();
    const UiBox view = visible_canvas(engine_);
    const Vec2 size = box.size(), full = view.size();
    // Both sides must be nearly full: on a 720 x 1280 canvas the limit is about 684 x 1216, so a
    // 720 x 200 bar can still be focused.
    if (size.x >= full.x * 0.95f && size.y >= full.y * 0.95f) return false;  // a shade
    const Vec2 c = box.center();
    if (!view.contains(c)) return false;
    // The hit test settles what covers what: anything else that takes the press at the centre
    // makes the button unreachable.
    return hit_test(engine_, c) == &button;
}

std::vector<UiButton*> UiFocus::focusable() const {
    std::vector<UiButton*> out;
    engine_.scene().walk([&](Object& o) {
        if (!o.active_in_hierarchy()) return;
        if (auto* b = o.get<UiButton>(); b && reachable(*b)) out.push_back(b);
    });
    return out;
}

// The stored reference survives while the button is covered or disabled, so the focus comes back
// once it is reachable again, unless step() or clear() has replaced it.
UiButton* UiFocus::focused() const {
    Object* o = focused_.get();
    auto* b = o ? o->get<UiButton>() : nullptr;
    return b && reachable(*b) ? b : nullptr;
}

void UiFocus::step(int direction) {
    const std::vector<UiButton*> order = focusable();
    if (order.empty()) {
        clear();
        return;
    }
    UiButton* now = focused();
    const auto it = std::find(order.begin(), order.end(), now);
    const int n = static_cast<int>(order.size());
    int i;
    // Otherwise the index wraps, with + n repairing the negative remainder: of 3 buttons, back
    // from 0 gives -1 % 3 = -1, then 2. Direction 0 counts as forward.
    if (!now || it == order.end()) i = direction >= 0 ? 0 : n - 1;
    else i = ((static_cast<int>(it - order.begin()) + (direction >= 0 ? 1 : -1)) % n + n) % n;
    focused_ = order[static_cast<std::size_t>(i)]->object().ref();
}

Object* UiFocus::ring_for(Object& canvas) {
    Object* ring = ring_.get();
    if (!ring) {
        // Four bars inside the ring's rectangle: no picture to load, sharp at any size.
        ring = &engine_.scene().create("FocusRing", &canvas);
        ring->add<UiRect>();
        struct Bar {
            const char* name;
            Vec2 anchor_min, anchor_max, size, pivot;
        };
        // Each bar stretches along one side through its anchors, and its pivot on that side makes
        // the thickness grow inwards. With margin 10 and thickness 6, a gap of 4 units stays
        // between bar and button.
        const Bar bars[] = {
            {"Top", {0, 1}, {1, 1}, {0, kRingThickness}, {0.5f, 1}},
            {"Bottom", {0, 0}, {1, 0}, {0, kRingThickness}, {0.5f, 0}},
            {"Left", {0, 0}, {0, 1}, {kRingThickness, 0}, {0, 0.5f}},
            {"Right", {1, 0}, {1, 1}, {kRingThickness, 0}, {1, 0.5f}},
        };
        for (const Bar& b : bars) {
            Object& bar = engine_.scene().create(b.name, ring);
            auto& r = bar.add<UiRect>();
            r.anchor_min = b.anchor_min;
            r.anchor_max = b.anchor_max;
            r.size = b.size;
            r.pivot = b.pivot;
            auto& img = bar.add<UiImage>();
            img.color = kRingColor;
            // The ring must not take presses meant for what lies beneath it.
            img.raycast_target = false;
        }
        ring_ = ring->ref();
    }
    // The last element of its canvas draws over every other.
    if (ring->parent() != &canvas || canvas.children().back() != ring) {
        // Detached first because the ring may already be a child of this canvas, only not the last
        // one; adding it anew puts it at the end.
        ring->set_parent(nullptr, false);
        ring->set_parent(&canvas, false);
    }
    return ring;
}

void UiFocus::update_ring() {
    UiButton* b = focused();
    if (!b) {
        if (Object* ring = ring_.get(); ring && ring->active_self()) ring->set_active(false);
        return;
    }
    Canvas* canvas = canvas_of(b->object());
    Object* ring = ring_for(canvas->object());
    const UiBox box = b->object().get<UiRect>()->box();
    auto* r = ring->get<UiRect>();
    // Anchored at the canvas centre, the origin of box(), so the button's centre serves directly
    // as the position. A 200 x 80 button gets a 220 x 100 ring.
    r->anchor_min = r->anchor_max = {0.5f, 0.5f};
    r->pivot = {0.5f, 0.5f};
    r->anchored_position = box.center();
    r->size = box.size() + Vec2{2 * kRingMargin, 2 * kRingMargin};
    if (!ring->active_self()) ring->set_active(true);
}

}  // namespace qt
