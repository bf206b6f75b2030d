#pragma once
// Interface controls: buttons and sliders. Both take presses inside their object's UiRect;
// the topmost enabled, interactable control under the pointer gets the press (see pointer.hpp).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/object.hpp"
#include "platform/present/color.hpp"

namespace qt {

// The common part of the controls, for hit testing.
class UiControl : public Component {
public:
    bool interactable = true;
    // A press went down inside the control; `canvas_point` in canvas units.
    virtual void press(Vec2 canvas_point) = 0;
    // The pointer moved while this control holds the press.
    virtual void drag(Vec2 /*canvas_point*/) {}
    // The press ended; `inside` when the pointer is still over the control.
    virtual void release(Vec2 canvas_point, bool inside) = 0;
    // The press was taken away (the control was disabled or its object went away).
    virtual void cancel() {}
    bool pressed() const { return pressed_; }

protected:
    UiControl() { set_hears_physics(false); }
    UiControl(const UiControl& other) : Component(other), interactable(other.interactable) {}
    bool pressed_ = false;
};

// A click is a press and a release inside the button while it stays interactable. Click
// handlers are run in the order they were added; handlers added or removed by a handler take
// effect from the next click. Clicks set up in data call an operation by name on the target
// object's components.
class UiButton final : public ComponentOf<UiButton, UiControl> {
public:
    static constexpr std::string_view kTypeName = "UiButton";
    UiButton() = default;
    UiButton(const UiButton& other);

    std::size_t add_click(std::function<void()> handler);
    void remove_click(std::size_t id);
    void clear_clicks();
    // Runs the click handlers and the data clicks now, as a tap would.
    void click();

    // Data clicks, index by index: call `click_operations[i]` on the components of
    // `click_targets[i]` (a path in the template); a null target means the object named
    // `click_target_names[i]` found in the scene, or the button's own object when that is empty.
    std::vector<ObjRef> click_targets;
    std::vector<std::string> click_target_names;
    std::vector<std::string> click_operations;
    // The object data click `i` calls now, found as above; nullptr when it names an object that
    // no active object is called.
    Object* click_target(std::size_t i);

    // The look of the UiImage on the same object: multiplied into its colour while pressed and
    // while not interactable.
    Color pressed_tint{0.78f, 0.78f, 0.78f, 1};
    Color disabled_tint{0.8f, 0.8f, 0.8f, 0.5f};
    // The tint to draw with now.
    Color tint() const;

    void press(Vec2 canvas_point) override;
    void release(Vec2 canvas_point, bool inside) override;
    void cancel() override { pressed_ = false; }
    void fields(FieldVisitor& v) override;

private:
    struct Handler {
        std::size_t id;
        std::function<void()> fn;
    };
    std::vector<Handler> handlers_;
    std::size_t next_id_ = 1;
};

// A horizontal slider of `value` 0 to 1 across its UiRect: a press or drag puts the value under
// the pointer. Children named "Fill" and "Knob" (with UiRects) follow the value: the fill's
// right anchor and the knob's anchor x are set to it.
class UiSlider final : public ComponentOf<UiSlider, UiControl> {
public:
    static constexpr std::string_view kTypeName = "UiSlider";
    UiSlider() = default;
    UiSlider(const UiSlider& other) : ComponentOf(other), value_(other.value_) {}

    float value() const { return value_; }
    // Clamps to [0, 1]; handlers hear a change (not a set to the same value) unless `notify`
    // is false.
    void set_value(float v, bool notify = true);
    std::size_t add_changed(std::function<void(float)> handler);
    void remove_changed(std::size_t id);

    void press(Vec2 canvas_point) override;
    void drag(Vec2 canvas_point) override;
    void release(Vec2 canvas_point, bool inside) override;
    void cancel() override { pressed_ = false; }
    void update() override;
    void fields(FieldVisitor& v) override;

private:
    void set_from_point(Vec2 canvas_point);
    struct Handler {
        std::size_t id;
        std::function<void(float)> fn;
    };
    float value_ = 0;
    std::vector<Handler> handlers_;
    std::size_t next_id_ = 1;
};

}  // namespace qt
