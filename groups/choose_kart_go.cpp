/*
 * Eases the card's place and scale a fraction of the remaining way each frame, clamped so that a
 * long frame cannot overshoot, and destroys the object once it is high enough.
 */
#include "groups/choose_kart_go.hpp"

#include <algorithm>

#include "platform/engine.hpp"
#include "platform/present/ui.hpp"
#include "platform/scene.hpp"

namespace qt {

void ChooseKartGo::start() {
    v2 = {0, 0};
    v4 = {0.9f, 0.9f};
    v = {1.2f, 1.2f};
}

void ChooseKartGo::update() {
    auto* r = object().get<UiRect>();
    if (!r || object().destroying()) return;
    const float dt = static_cast<float>(engine().dt());
    r->anchored_position =
        r->anchored_position + (v2 - r->anchored_position) * std::clamp(2 * dt, 0.0f, 1.0f);
    const Vec3 s = object().local_scale();
    const float k = std::clamp(5 * dt, 0.0f, 1.0f);
    object().set_local_scale({s.x + (v.x - s.x) * k, s.y + (v.y - s.y) * k, 0});
    // Easing only approaches 1.2, so the turn to 0.9 comes at 1.15.
    if (object().local_scale().x > 1.15f) v = v4;
    if (r->anchored_position.y > -100) scene().destroy(&object());
}

}  // namespace qt
