/*
 * Turns presses into button clicks and slider values. A press sets the shared pressed_ flag, and
 * release acts on it and clears it: a button then runs its code handlers followed by its data
 * clicks, while a slider converts the pointer's x into a value and tells its handlers. Both walk a
 * copy of the handler list, so handlers may change the list meanwhile. The slider's child
 * rectangles catch up in update().
 */
#include "platform/present/ui_controls.hpp"

#include <algorithm>

#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/present/ui.hpp"

namespace qt {

namespace {
// Calls `operation` on every component of `target` that has it; says so once when none has.
void call_operation(Object& target, const std::string& operation) {
    bool any = false;
    // invoke may add components; walk a snapshot.
    std::vector<Component*> comps;
    for (auto& c : target.components()) comps.push_back(c.get());
    // The removed() test is made at each turn, since an earlier operation may have removed a later
    // component of the snapshot.
    for (Component* c : comps)
        if (!c->removed() && c->invoke(operation)) any = true;
    if (!any) log::warn("button: no component of \"" + target.name() + "\" has the operation \"" + operation + "\"");
}
}  // namespace

// Handlers, the id counter and the pressed state are left out, so a copied button starts with no
// code handlers but keeps its data clicks.
UiButton::UiButton(const UiButton& other)
    : ComponentOf(other),
      click_targets(other.click_targets),
      click_target_names(other.click_target_names),
      click_operations(other.click_operations),
      pressed_tint(other.pressed_tint),
      disabled_tint(other.disabled_tint) {}

std::size_t UiButton::add_click(std::function<void()> handler) {
    const std::size_t id = next_id_++;
    handlers_.push_back({id, std::move(handler)});
    return id;
}

// An unknown id does nothing. Ids are not reused, even after clear_clicks, so an old id cannot
// remove a newer handler.
void UiButton::remove_click(std::size_t id) {
    std::erase_if(handlers_, [id](const Handler& h) { return h.id == id; });
}

void UiButton::clear_clicks() { handlers_.clear(); }

void UiButton::click() {
    // A snapshot: handlers may add, remove or clear handlers, or destroy this button's object.
    const std::vector<Handler> run = handlers_;
    // Taken before the handlers run: once the object is gone, the data click members below must
    // not be touched.
    const ObjRef self = object().ref();
    for (const Handler& h : run)
        if (h.fn) h.fn();
    if (!self) return;
    for (std::size_t i = 0; i < click_operations.size(); ++i) {
        // A null target comes only from a failed search for a non-empty name, so index i into
        // click_target_names is valid in the warning.
        if (Object* target = click_target(i)) call_operation(*target, click_operations[i]);
        else log::warn("button: no active object named \"" + click_target_names[i] + "\"");
    }
}

// A target reference that no longer resolves is treated like a null one and falls through to the
// name. Either list may be shorter than click_operations.
Object* UiButton::click_target(std::size_t i) {
    if (i < click_targets.size())
        if (Object* target = click_targets[i].get()) return target;
    if (i < click_target_names.size() && !click_target_names[i].empty()) return scene().find(click_target_names[i]);
    return &object();
}

Color UiButton::tint() const {
    if (!interactable) return disabled_tint;
    if (pressed_) return pressed_tint;
    return {};
}

void UiButton::press(Vec2) { pressed_ = true; }

void UiButton::release(Vec2, bool inside) {
    const bool was = pressed_;
    // Cleared before click(), so handlers see the button as released and nothing here touches it
    // after they have run.
    pressed_ = false;
    if (was && inside && interactable && enabled) click();
}

void UiButton::fields(FieldVisitor& v) {
    v.field("interactable", interactable);
    v.field("click_targets", click_targets);
    v.field("click_target_names", click_target_names);
    v.field("click_operations", click_operations);
    std::vector<float> p = pressed_tint.to_list(), d = disabled_tint.to_list();
    v.field("pressed_tint", p);
    v.field("disabled_tint", d);
    pressed_tint = Color::from_list(p);
    disabled_tint = Color::from_list(d);
}

void UiSlider::set_value(float v, bool notify) {
    // Clamping comes before the comparison, so dragging further past an end, where the value is
    // already 0 or 1, notifies nobody.
    v = std::clamp(v, 0.0f, 1.0f);
    if (v == value_) return;
    value_ = v;
    if (!notify) return;
    const std::vector<Handler> run = handlers_;
    for (const Handler& h : run)
        if (h.fn) h.fn(value_);
}

std::size_t UiSlider::add_changed(std::function<void(float)> handler) {
    const std::size_t id = next_id_++;
    handlers_.push_back({id, std::move(handler)});
    return id;
}

void UiSlider::remove_changed(std::size_t id) {
    std::erase_if(handlers_, [id](const Handler& h) { return h.id == id; });
}

void UiSlider::set_from_point(Vec2 p) {
    const auto* r = object().get<UiRect>();
    if (!r) return;
    const UiBox b = r->box();
    const float w = b.size().x;
    if (w <= 0) return;
    // On a track from -200 to 200, a press at 100 gives 300 / 400 = 0.75; points beyond the ends
    // are clamped by set_value.
    set_value((p.x - b.min.x) / w);
}

void UiSlider::press(Vec2 p) {
    pressed_ = true;
    set_from_point(p);
}

void UiSlider::drag(Vec2 p) {
    if (pressed_) set_from_point(p);
}

// Whether the pointer is still inside does not matter: a drag that ends beyond the track still
// sets the end value.
void UiSlider::release(Vec2 p, bool) {
    if (pressed_) set_from_point(p);
    pressed_ = false;
}

void UiSlider::update() {
    if (Object* fill = object().find_child("Fill"))
        if (auto* r = fill->get<UiRect>()) r->anchor_max.x = value_;
    // Both anchors move together, so the knob keeps its own width; the fill moves only its right
    // anchor and stretches.
    if (Object* knob = object().find_child("Knob"))
        if (auto* r = knob->get<UiRect>()) r->anchor_min.x = r->anchor_max.x = value_;
}

void UiSlider::fields(FieldVisitor& v) {
    v.field("interactable", interactable);
    v.field("value", value_);
    // The visitor may have written any number. The value changes without notifying the handlers.
    value_ = std::clamp(value_, 0.0f, 1.0f);
}

}  // namespace qt
