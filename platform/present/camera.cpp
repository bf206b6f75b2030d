/*
 * Converts between screen pixels and world units for an orthographic view, and finds the scene's
 * main camera. The Camera methods read the current screen and their object's position and leave
 * the arithmetic to the free functions. One scale, taken from the screen height, serves both axes.
 */
#include "platform/present/camera.hpp"

#include "platform/engine.hpp"
#include "platform/object.hpp"
#include "platform/scene.hpp"
#include "platform/present/screen.hpp"

namespace qt {

Vec2 world_to_screen(Vec2 world, Vec2 center, float ortho_size, int width, int height) {
    // A height of 800 with an ortho_size of 10 gives 800 / 20 = 40 pixels per unit.
    const float ppu = static_cast<float>(height) / (2 * ortho_size);
    return {width * 0.5f + (world.x - center.x) * ppu, height * 0.5f + (world.y - center.y) * ppu};
}

Vec2 screen_to_world(Vec2 px, Vec2 center, float ortho_size, int width, int height) {
    const float upp = (2 * ortho_size) / static_cast<float>(height);
    return {center.x + (px.x - width * 0.5f) * upp, center.y + (px.y - height * 0.5f) * upp};
}

Vec2 Camera::screen_to_world(Vec2 screen_px) const {
    const Screen& s = screen(engine());
    // The qt:: is needed: inside the class the plain name finds this one-argument member first.
    return qt::screen_to_world(screen_px, object().position().xy(), ortho_size, s.width, s.height);
}

Vec2 Camera::world_to_screen(Vec2 world) const {
    const Screen& s = screen(engine());
    return qt::world_to_screen(world, object().position().xy(), ortho_size, s.width, s.height);
}

float Camera::pixels_per_unit() const { return static_cast<float>(screen(engine()).height) / (2 * ortho_size); }

namespace {
Camera* find_main(const Object& o) {
    // An inactive object hides its whole subtree from the search, not just its own camera.
    if (!o.active_self()) return nullptr;
    if (auto* c = o.get<Camera>(); c && c->enabled && c->main) return c;
    for (Object* child : o.children())
        if (Camera* c = find_main(*child)) return c;
    return nullptr;
}
}  // namespace

Camera* Camera::main_camera(Scene& scene) {
    for (Object* root : scene.roots())
        if (Camera* c = find_main(*root)) return c;
    return nullptr;
}

}  // namespace qt
