#include "controller/mask.hpp"

#include "platform/present/animation.hpp"

namespace qt {

bool Mask::invoke(std::string_view op) {
    if (op == "playanimationSettings") playanimationSettings();
    else if (op == "playanimationSettingsReturn") playanimationSettingsReturn();
    else if (op == "playanimationSettingsPlay") playanimationSettingsPlay();
    else return false;
    return true;
}

void Mask::play(std::string_view clip) {
    if (auto* a = object().get<Animation>()) a->play(clip);
}

void Mask::playanimationSettings() { play("Settings"); }
void Mask::playanimationSettingsReturn() { play("Home"); }
void Mask::playanimationSettingsPlay() { play("Play"); }

}  // namespace qt
