/*
 * Holds a sprite's run-time picture and exchanges its plain settings with a field visitor; the
 * picture itself is not visited.
 */
#include "platform/present/sprite_renderer.hpp"

namespace qt {

void SpriteRenderer::set_image(std::shared_ptr<Image> image, Vec2 pivot, float pixels_per_unit) {
    image_ = std::move(image);
    pivot_ = pivot;
    ++image_version_;
    sprite.clear();
    // 128 pixels at 64 per unit give 2 world units; without an image or a positive scale the old
    // size stays.
    if (image_ && pixels_per_unit > 0)
        size = {image_->width / pixels_per_unit, image_->height / pixels_per_unit};
}

void SpriteRenderer::fields(FieldVisitor& v) {
    v.field("sprite", sprite);
    std::vector<float> c = color.to_list();
    v.field("color", c);
    // Copied back because the visitor may have changed the list.
    color = Color::from_list(c);
    v.field("size", size);
    v.field("order", order);
    v.field("flip_x", flip_x);
    v.field("flip_y", flip_y);
    v.field("enabled", enabled);
}

}  // namespace qt
