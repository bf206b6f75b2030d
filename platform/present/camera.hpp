#pragma once
// The orthographic camera: it looks down at its object's position; `ortho_size` is half the
// visible height in world units (10 in play, so 20 units tall; 25 for the card picture). The
// visible width follows the screen's aspect.

#include "platform/math.hpp"
#include "platform/object.hpp"

namespace qt {

class Camera final : public ComponentOf<Camera> {
public:
    static constexpr std::string_view kTypeName = "Camera";
    Camera() = default;
    explicit Camera(float size) : ortho_size(size) {}

    float ortho_size = 10;
    bool main = true;  // the main camera draws the scene and converts pointer positions

    // Screen pixels (origin bottom-left, y up) to world units and back, for the current screen.
    Vec2 screen_to_world(Vec2 screen_px) const;
    Vec2 world_to_screen(Vec2 world) const;
    // Pixels per world unit on the current screen.
    float pixels_per_unit() const;

    // The first active, enabled camera flagged `main`, depth first; nullptr when there is none.
    static Camera* main_camera(Scene& scene);

    void fields(FieldVisitor& v) override {
        v.field("ortho_size", ortho_size);
        v.field("main", main);
    }
};

// Conversions with an explicit viewport, for the renderer and tests: `center` is the camera's
// world position, the screen `width` x `height` pixels.
Vec2 world_to_screen(Vec2 world, Vec2 center, float ortho_size, int width, int height);
Vec2 screen_to_world(Vec2 screen_px, Vec2 center, float ortho_size, int width, int height);

}  // namespace qt
