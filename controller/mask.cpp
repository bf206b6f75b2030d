/*
 * Lets named operations start one of three clips: each public method hands its fixed clip name to
 * play(), which does nothing when the object has no Animation.
 */
#include "controller/mask.hpp"

#include "platform/present/animation.hpp"

namespace qt {

const Operations<Mask>& Mask::operations() {
    static const Operations<Mask> table{
        op("playanimationSettings", &Mask::playanimationSettings),
        op("playanimationSettingsReturn", &Mask::playanimationSettingsReturn),
        op("playanimationSettingsPlay", &Mask::playanimationSettingsPlay),
    };
    return table;
}

void Mask::play(std::string_view clip) {
    if (auto* a = object().get<Animation>()) a->play(clip);
}

void Mask::playanimationSettings() { play("Settings"); }
void Mask::playanimationSettingsReturn() { play("Home"); }
void Mask::playanimationSettingsPlay() { play("Play"); }

}  // namespace qt
