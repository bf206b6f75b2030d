#pragma once
// Layout of interface rectangles, shared by UiRect, hit testing and the draw list.

#include <algorithm>

#include "platform/present/ui.hpp"

namespace qt {

// An element's rectangle in its own unscaled layout space, and the mapping of that space to the
// canvas (p_canvas = offset + p * scale), which carries the scales of the element and its parents.
struct UiFrame {
    UiBox rect;
    Vec2 offset{0, 0};
    Vec2 scale{1, 1};
    Vec2 to_canvas(Vec2 p) const { return {offset.x + p.x * scale.x, offset.y + p.y * scale.y}; }
    UiBox canvas_box() const {
        Vec2 a = to_canvas(rect.min), b = to_canvas(rect.max);
        return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
    }
};

// The frame of `object` (its parent's when it has no UiRect), for a canvas of `canvas` units.
UiFrame ui_frame_of(const Object& object, Vec2 canvas);
// The frame of a child with rectangle `r` and local scale `scale` inside `parent`.
UiFrame ui_child_frame(const UiFrame& parent, const UiRect& r, Vec2 scale);

}  // namespace qt
