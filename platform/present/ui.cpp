/*
 * Maps screen pixels to canvas units and lays out nested interface rectangles. One uniform scale
 * from canvas_scale underlies the canvas size and both point conversions, so they agree for the
 * same screen size. Layout recurses from an object up to its canvas or root, and on the way back
 * each UiRect turns its parent's frame into its own. box() runs this for the current screen size.
 */
#include "platform/present/ui.hpp"

#include <algorithm>

#include "platform/engine.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui_frame.hpp"

namespace qt {

// The tighter side decides: 1440 x 1920 gives min(2, 1.5) = 1.5, so canvas_size is 960 x 1280. A
// screen without area gets 1, as the callers divide by the result.
float canvas_scale(int w, int h) {
    if (w <= 0 || h <= 0) return 1;
    return std::min(w / kCanvasWidth, h / kCanvasHeight);
}

Vec2 canvas_size(int w, int h) {
    const float s = canvas_scale(w, h);
    return {w / s, h / s};
}

Vec2 screen_to_canvas(Vec2 px, int w, int h) {
    const float s = canvas_scale(w, h);
    return {(px.x - w * 0.5f) / s, (px.y - h * 0.5f) / s};
}

Vec2 canvas_to_screen(Vec2 u, int w, int h) {
    const float s = canvas_scale(w, h);
    return {w * 0.5f + u.x * s, h * 0.5f + u.y * s};
}

Canvas* canvas_of(const Object& object) {
    for (const Object* o = &object; o; o = o->parent())
        if (auto* c = o->get<Canvas>()) return c;
    return nullptr;
}

UiFrame ui_frame_of(const Object& object, Vec2 canvas) {
    const Object* parent = object.parent();
    UiFrame base;
    if (object.get<Canvas>() || !parent) {
        base.rect = {canvas * -0.5f, canvas * 0.5f};
    } else {
        base = ui_frame_of(*parent, canvas);
    }
    const auto* r = object.get<UiRect>();
    // An object without a UiRect hands on its parent's frame with its own scale left out, and a
    // UiRect on the canvas object itself is ignored.
    if (!r || object.get<Canvas>()) return base;
    return ui_child_frame(base, *r, object.local_scale().xy());
}

UiFrame ui_child_frame(const UiFrame& parent, const UiRect& r, Vec2 scale) {
    const Vec2 psize = parent.rect.size();
    const Vec2 amin{parent.rect.min.x + psize.x * r.anchor_min.x, parent.rect.min.y + psize.y * r.anchor_min.y};
    const Vec2 amax{parent.rect.min.x + psize.x * r.anchor_max.x, parent.rect.min.y + psize.y * r.anchor_max.y};
    const Vec2 size{amax.x - amin.x + r.size.x, amax.y - amin.y + r.size.y};
    // The pivot sits at the anchors' pivot point plus the anchored position.
    const Vec2 pivot_at{amin.x + (amax.x - amin.x) * r.pivot.x + r.anchored_position.x,
                        amin.y + (amax.y - amin.y) * r.pivot.y + r.anchored_position.y};
    UiFrame f;
    f.rect.min = {pivot_at.x - size.x * r.pivot.x, pivot_at.y - size.y * r.pivot.y};
    f.rect.max = {f.rect.min.x + size.x, f.rect.min.y + size.y};
    // Scaling about the pivot, composed with the parent's mapping to the canvas.
    f.scale = {parent.scale.x * scale.x, parent.scale.y * scale.y};
    // Scaling about the pivot is pivot + (p - pivot) * scale, and its constant part lands here:
    // with an unscaled parent, pivot 100 and scale 0.5, the offset is 50 and p = 100 stays at 100.
    f.offset = {parent.offset.x + pivot_at.x * (1 - scale.x) * parent.scale.x,
                parent.offset.y + pivot_at.y * (1 - scale.y) * parent.scale.y};
    return f;
}

UiBox UiRect::box() const {
    const Screen& s = screen(engine());
    return ui_frame_of(object(), canvas_size(s.width, s.height)).canvas_box();
}

void UiImage::fields(FieldVisitor& v) {
    v.field("sprite", sprite);
    std::vector<float> c = color.to_list();
    v.field("color", c);
    color = Color::from_list(c);
    v.field("raycast_target", raycast_target);
}

void UiText::fields(FieldVisitor& v) {
    v.field("text", text);
    std::vector<float> c = color.to_list();
    v.field("color", c);
    color = Color::from_list(c);
    v.field("font_size", font_size);
    int a = static_cast<int>(align);
    v.field("align", a);
    // Clamped because a visitor may write any int to `a`, while the enum names only 0 to 2.
    align = static_cast<TextAlign>(std::clamp(a, 0, 2));
    v.field("font", font);
    v.field("bold", bold);
}

}  // namespace qt
