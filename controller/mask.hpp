#pragma once
// The settings mask: an animated object whose clips "Settings", "Home" and "Play" go with
// opening the settings, returning home and returning to a round.

#include <string_view>

#include "platform/object.hpp"
#include "platform/operation.hpp"

namespace qt {

class Mask final : public ComponentOf<Mask> {
public:
    static constexpr std::string_view kTypeName = "Mask";
    Mask() { set_hears_physics(false); }
    static const Operations<Mask>& operations();
    void playanimationSettings();
    void playanimationSettingsReturn();
    void playanimationSettingsPlay();

private:
    void play(std::string_view clip);
};

}  // namespace qt
