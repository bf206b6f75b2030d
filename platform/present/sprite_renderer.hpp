#pragma once
// A sprite drawn at its object's position, rotation and scale.

#include <memory>
#include <string>

#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/present/color.hpp"
#include "platform/present/image.hpp"

namespace qt {

class SpriteRenderer final : public ComponentOf<SpriteRenderer> {
public:
    static constexpr std::string_view kTypeName = "SpriteRenderer";
    SpriteRenderer() { set_hears_physics(false); }
    explicit SpriteRenderer(std::string resource) : SpriteRenderer() { sprite = std::move(resource); }

    // Resource name of the picture ("Sprites/B" is assets/Sprites/B.svg); empty draws nothing
    // unless an image is set.
    std::string sprite;
    Color color;            // tint, multiplied into the picture
    Vec2 size{1, 1};        // world units before the object's scale
    int order = 0;          // higher draws on top; ties keep tree order
    bool flip_x = false;
    bool flip_y = false;
    // shown or hidden: `enabled`

    // A picture made at run time (a card's picture, a decoded photo). `pivot` is the point of
    // the picture at the object's position, 0-1 from the bottom-left; the drawn size is the
    // image's pixels / `pixels_per_unit` (and `size` is set to it). It clears `sprite`; setting
    // `sprite` to a resource name afterwards draws that resource instead.
    void set_image(std::shared_ptr<Image> image, Vec2 pivot = {0.5f, 0.5f}, float pixels_per_unit = 64);
    const std::shared_ptr<Image>& image() const { return image_; }
    Vec2 pivot() const { return pivot_; }
    // Bumped when the image's pixels are replaced, so textures made from it are remade.
    std::uint64_t image_version() const { return image_version_; }

    void fields(FieldVisitor& v) override;

private:
    std::shared_ptr<Image> image_;
    Vec2 pivot_{0.5f, 0.5f};
    std::uint64_t image_version_ = 0;
};

}  // namespace qt
