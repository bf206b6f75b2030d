#pragma once
// The screen-space interface: a Canvas root of 720 x 1280 interface units (64 to a world unit,
// so world (0, 5) on the play camera is (0, 320)), origin at the centre, y up. When the screen
// is not exactly 9:16 the canvas keeps the scale that fits 720 x 1280 and grows on the longer
// side. Interface elements draw over the world, in tree order, canvases by `sort_order`.

#include <memory>
#include <string>

#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/present/image.hpp"
#include "platform/present/color.hpp"

namespace qt {

class Engine;
class Screen;

inline constexpr float kCanvasWidth = 720;
inline constexpr float kCanvasHeight = 1280;
inline constexpr float kUnitsPerWorldUnit = 64;

// An axis-aligned rectangle in canvas units (origin at the canvas centre, y up).
struct UiBox {
    Vec2 min, max;
    Vec2 center() const { return (min + max) * 0.5f; }
    Vec2 size() const { return max - min; }
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

class Canvas final : public ComponentOf<Canvas> {
public:
    static constexpr std::string_view kTypeName = "Canvas";
    Canvas() { set_hears_physics(false); }
    int sort_order = 0;  // higher draws on top and takes presses first
    void fields(FieldVisitor& v) override { v.field("sort_order", sort_order); }
};

// Position and size relative to the parent's rectangle. The anchors are fractions of the parent
// (0,0 bottom-left, 1,1 top-right). With equal anchors `size` is the size and
// `anchored_position` the offset of the pivot from the anchor point; with spread anchors `size`
// is added to the anchored span (negative shrinks it).
class UiRect final : public ComponentOf<UiRect> {
public:
    static constexpr std::string_view kTypeName = "UiRect";
    UiRect() { set_hears_physics(false); }
    UiRect(Vec2 position, Vec2 size_) : UiRect() {
        anchored_position = position;
        size = size_;
    }

    Vec2 anchored_position;
    Vec2 size{100, 100};
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};

    // The rectangle in canvas units, through the parents' rectangles up to the canvas; the
    // object's scale scales it about the pivot. Objects without a UiRect pass their parent's
    // rectangle on.
    UiBox box() const;

    void fields(FieldVisitor& v) override {
        v.field("anchored_position", anchored_position);
        v.field("size", size);
        v.field("anchor_min", anchor_min);
        v.field("anchor_max", anchor_max);
        v.field("pivot", pivot);
    }
};

// A picture filling the object's UiRect. Shown = enabled.
class UiImage final : public ComponentOf<UiImage> {
public:
    static constexpr std::string_view kTypeName = "UiImage";
    UiImage() { set_hears_physics(false); }
    explicit UiImage(std::string resource) : UiImage() { sprite = std::move(resource); }
    std::string sprite;   // resource name; empty fills the rectangle with `color`
    // A picture made at run time (a card's picture), drawn instead of `sprite` when set; it
    // fills the rectangle. Bump `image_version` when its pixels are replaced in place.
    std::shared_ptr<Image> image;
    std::uint64_t image_version = 0;
    Color color;
    // When false the image never takes presses (a decoration over a button).
    bool raycast_target = true;
    void fields(FieldVisitor& v) override;
};

enum class TextAlign { left = 0, center = 1, right = 2 };

// A line (or lines, split at '\n') of text in the object's UiRect.
class UiText final : public ComponentOf<UiText> {
public:
    static constexpr std::string_view kTypeName = "UiText";
    UiText() { set_hears_physics(false); }
    explicit UiText(std::string t) : UiText() { text = std::move(t); }
    std::string text;
    Color color{0.2f, 0.16f, 0.3f, 1};
    float font_size = 48;  // canvas units: the height of a line
    TextAlign align = TextAlign::center;
    // "Comfortaa" (titles and numbers) or "DejaVuSans"; a font that is missing falls back to
    // DejaVuSans, then to any font found.
    std::string font = "Comfortaa";
    bool bold = false;
    void fields(FieldVisitor& v) override;
};

// Canvas size in canvas units and the pixels per canvas unit for a screen.
Vec2 canvas_size(int screen_width, int screen_height);
float canvas_scale(int screen_width, int screen_height);
// Screen pixels (bottom-left origin, y up) to canvas units (centre origin) and back.
Vec2 screen_to_canvas(Vec2 px, int screen_width, int screen_height);
Vec2 canvas_to_screen(Vec2 units, int screen_width, int screen_height);

// The canvas that holds `object`, or nullptr when it is not under one.
Canvas* canvas_of(const Object& object);

}  // namespace qt
