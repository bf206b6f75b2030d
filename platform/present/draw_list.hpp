#pragma once
// What a frame shows, as a flat list in drawing order, in screen pixels of the game area with the
// origin top-left and y down (the renderer's convention). Built from the scene by
// build_draw_list(); a renderer only has to draw it.
//
// Order: world sprites and particles of the main camera by draw order (ties in tree order),
// then each canvas (by sort order, ties in tree order) with its images and texts in tree order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.hpp"
#include "platform/present/color.hpp"
#include "platform/present/image.hpp"
#include "platform/present/ui.hpp"

namespace qt {

class Engine;

struct DrawItem {
    enum class Kind { sprite, fill, text };
    Kind kind = Kind::sprite;
    std::string resource;             // sprite: resource name (empty with an image)
    std::shared_ptr<Image> image;     // sprite made from an image in memory
    std::uint64_t image_version = 0;
    // Centre and size in pixels (top-left origin, y down); rotation clockwise in degrees as the
    // renderer turns it.
    Vec2 center;
    Vec2 size;
    float rotation = 0;
    bool flip_x = false, flip_y = false;
    // Sizes change from frame to frame (particles): the renderer may scale a nearby size.
    bool scalable = false;
    Color color;
    // text
    std::string text;
    float font_px = 0;
    TextAlign align = TextAlign::center;
    std::string font;
    bool bold = false;
};

struct DrawList {
    int width = 0, height = 0;  // pixels
    Color clear{0.97f, 0.9f, 0.96f, 1};
    std::vector<DrawItem> items;
};

// Fills `out` (reusing its storage) for the engine's scene and screen.
void build_draw_list(Engine& engine, DrawList& out);

}  // namespace qt
