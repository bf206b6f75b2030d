/*
 * Flattens the scene tree into the items of one frame. build_draw_list() sets up the view from the
 * main camera, then collect_world() gathers sprites and particles and sets canvases aside. Once
 * the world items are sorted and moved to the output, collect_ui() walks each enabled canvas and
 * appends straight to the same list, so the interface lies over the world.
 */
#include "platform/present/draw_list.hpp"

#include <algorithm>
#include <cmath>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/particles.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/present/ui_frame.hpp"

namespace qt {

namespace {

struct WorldView {
    Vec2 center;
    float ortho;
    float ppu;  // pixels per world unit
    int width, height;
    Vec2 to_px(Vec2 w) const {  // top-left origin, y down
        // The y term is subtracted to flip the axis: on a screen 800 high at 40 pixels per unit, a
        // point 5 units above the centre lands at 400 - 200 = 200.
        return {width * 0.5f + (w.x - center.x) * ppu, height * 0.5f - (w.y - center.y) * ppu};
    }
    // Takes pixels, not world units. Half of width plus height is at least half the diagonal, so a
    // rotated item is not dropped while a corner still shows: 100 x 40 gives 70, against a half
    // diagonal of about 54.
    bool visible(Vec2 c, Vec2 size) const {
        const float r = 0.5f * (std::abs(size.x) + std::abs(size.y));
        return c.x + r >= 0 && c.y + r >= 0 && c.x - r <= width && c.y - r <= height;
    }
};

struct Sorted {
    int order;
    std::size_t seq;
    DrawItem item;
};

void collect_world(const Object& o, const WorldView& view, std::vector<Sorted>& out, std::vector<const Object*>& canvases) {
    if (!o.active_self()) return;
    // The world walk ends at a canvas, enabled or not, so nothing below it is drawn as a world
    // sprite.
    if (o.get<Canvas>()) {
        canvases.push_back(&o);
        return;
    }
    for (const auto& comp : o.components()) {
        if (comp->removed() || !comp->enabled) continue;
        if (auto* sr = dynamic_cast<const SpriteRenderer*>(comp.get())) {
            if (sr->sprite.empty() && !sr->image()) continue;
            if (sr->color.a <= 0) continue;
            const Vec2 scale = o.lossy_scale();
            const Vec3 lr = o.local_rotation();
            // There is no depth, so a turn about y or x only narrows the sprite: 60 degrees about
            // y halves the width. The cosine is taken without its sign, so a negative size comes
            // from the sprite's size or the scale alone.
            Vec2 size{sr->size.x * scale.x * std::abs(std::cos(lr.y * kDegToRad)),
                      sr->size.y * scale.y * std::abs(std::cos(lr.x * kDegToRad))};
            const float rot = o.rotation_z();
            Vec2 pos = o.position().xy();
            if (sr->sprite.empty() && sr->image()) {
                // The item wants a centre, while an in-memory image is placed by its pivot. With a
                // pivot of (0.5, 0) and a height of 2 the offset is (0, 1), turned with the object
                // so that the pivot stays in place.
                const Vec2 off{(0.5f - sr->pivot().x) * size.x, (0.5f - sr->pivot().y) * size.y};
                pos = pos + rotate(off, rot);
            }
            DrawItem d;
            d.kind = DrawItem::Kind::sprite;
            d.center = view.to_px(pos);
            d.size = {std::abs(size.x) * view.ppu, std::abs(size.y) * view.ppu};
            if (!view.visible(d.center, d.size)) continue;
            d.resource = sr->sprite;
            if (d.resource.empty()) {
                d.image = sr->image();
                d.image_version = sr->image_version();
            }
            d.rotation = -rot;
            // d.size has lost its sign, so mirroring moves into the flags. A flip on an already
            // negative size cancels out.
            d.flip_x = sr->flip_x != (size.x < 0);
            d.flip_y = sr->flip_y != (size.y < 0);
            d.color = sr->color;
            out.push_back({sr->order, out.size(), std::move(d)});
        } else if (auto* ps = dynamic_cast<const ParticleSystem*>(comp.get())) {
            for (const Particle& p : ps->particles()) {
                DrawItem d;
                d.kind = DrawItem::Kind::sprite;
                d.resource = ps->sprite;
                d.center = view.to_px(p.position);
                // size_at() is taken as world units; particles are square.
                const float s = ps->size_at(p) * view.ppu;
                d.size = {s, s};
                d.rotation = -p.rotation;
                d.scalable = true;
                d.color = ps->color_at(p);
                if (d.color.a <= 0 || !view.visible(d.center, d.size)) continue;
                out.push_back({ps->order, out.size(), std::move(d)});
            }
        }
    }
    // Children follow their parent's own components, so with equal order they are drawn over it.
    for (const Object* c : o.children()) collect_world(*c, view, out, canvases);
}

struct UiView {
    float scale;  // pixels per canvas unit
    int width, height;
    DrawItem box_item(const UiBox& b) const {
        DrawItem d;
        const Vec2 c = b.center();
        // Canvas units count from the screen centre with y up, hence the half-size offset and the
        // subtracted y.
        d.center = {width * 0.5f + c.x * scale, height * 0.5f - c.y * scale};
        d.size = {b.size().x * scale, b.size().y * scale};
        return d;
    }
};

// Hands each object's frame down to its children; an object without a UiRect passes its parent's
// frame on unchanged. The canvas object itself (is_root) keeps the full canvas frame even if it
// has a UiRect, and its own UiImage is not drawn.
void collect_ui(const Object& o, const UiFrame& parent, const UiView& view, std::vector<DrawItem>& out, bool is_root) {
    if (!o.active_self()) return;
    UiFrame f = parent;
    const auto* rect = o.get<UiRect>();
    if (rect && !is_root) f = ui_child_frame(parent, *rect, o.local_scale().xy());
    if (rect || is_root) {
        const UiBox box = f.canvas_box();
        if (const auto* img = o.get<UiImage>(); img && img->enabled && !is_root) {
            Color c = img->color;
            if (const auto* b = o.get<UiButton>(); b && b->enabled) c = c * b->tint();
            if (c.a > 0) {
                DrawItem d = view.box_item(box);
                // An image in memory wins over the sprite name; with neither, the box becomes a
                // plain fill.
                if (img->image) {
                    d.kind = DrawItem::Kind::sprite;
                    d.image = img->image;
                    d.image_version = img->image_version;
                } else {
                    d.kind = img->sprite.empty() ? DrawItem::Kind::fill : DrawItem::Kind::sprite;
                    d.resource = img->sprite;
                }
                d.color = c;
                out.push_back(std::move(d));
            }
        }
        // Text comes after the image of the same object, so a label lies on its background.
        if (const auto* t = o.get<UiText>(); t && t->enabled && !t->text.empty() && t->color.a > 0) {
            DrawItem d = view.box_item(box);
            d.kind = DrawItem::Kind::text;
            d.text = t->text;
            d.color = t->color;
            // Only the vertical scale affects the font; std::abs keeps the size positive when the
            // frame is mirrored.
            d.font_px = t->font_size * view.scale * std::abs(f.scale.y);
            d.align = t->align;
            d.font = t->font;
            d.bold = t->bold;
            out.push_back(std::move(d));
        }
    }
    for (const Object* c : o.children()) collect_ui(*c, f, view, out, false);
}

}  // namespace

void build_draw_list(Engine& engine, DrawList& out) {
    const Screen& s = screen(engine);
    out.width = s.width;
    out.height = s.height;
    out.items.clear();

    // Without a main camera the view stays at the world origin with a half height of 10. The zero
    // ppu is a placeholder until the final ortho is known below.
    WorldView view{{0, 0}, 10, 0, s.width, s.height};
    if (Camera* cam = Camera::main_camera(engine.scene())) {
        view.center = cam->object().position().xy();
        view.ortho = cam->ortho_size;
    }
    view.ppu = s.height / (2 * view.ortho);

    // Both lists keep their storage from frame to frame, one set per thread. They must be cleared
    // first, as they still hold the last call's moved-from items and object pointers.
    static thread_local std::vector<Sorted> world;
    static thread_local std::vector<const Object*> canvases;
    world.clear();
    canvases.clear();
    for (const Object* root : engine.scene().roots()) collect_world(*root, view, world, canvases);
    // Stability keeps tree order among items of equal order.
    std::stable_sort(world.begin(), world.end(), [](const Sorted& a, const Sorted& b) { return a.order < b.order; });
    for (auto& w : world) out.items.push_back(std::move(w.item));

    std::stable_sort(canvases.begin(), canvases.end(), [](const Object* a, const Object* b) {
        // get<Canvas>() can be dereferenced here because collect_world() lists only objects that
        // have one.
        return a->get<Canvas>()->sort_order < b->get<Canvas>()->sort_order;
    });
    const Vec2 csize = canvas_size(s.width, s.height);
    UiView uv{canvas_scale(s.width, s.height), s.width, s.height};
    for (const Object* c : canvases) {
        if (!c->get<Canvas>()->enabled) continue;
        UiFrame root;
        // The root box is centred on the origin: a canvas of 800 x 600 runs from (-400, -300) to
        // (400, 300).
        root.rect = {csize * -0.5f, csize * 0.5f};
        collect_ui(*c, root, uv, out.items, true);
    }
}

}  // namespace qt
