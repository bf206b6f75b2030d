#pragma once
// The two volume sliders of the settings screen and the mixer levels they set.
// Volumes are 0 to 1 and become (1 - sqrt(v)) * -80 dB on the mixer's "musicVol" and "sound".

#include <string_view>

#include "platform/object.hpp"
#include "platform/operation.hpp"

namespace qt {

class SliderButton final : public ComponentOf<SliderButton> {
public:
    static constexpr std::string_view kTypeName = "SliderButton";
    SliderButton() { set_hears_physics(false); }
    void fields(FieldVisitor& v) override;
    static const Operations<SliderButton>& operations();
    // Restores both volumes (both saved keys, or 0.75 each) and applies them.
    void start() override;

    // Puts the sliders at the current volumes (without counting it as a move).
    void Slidersound();
    // The music slider moved.
    void backmusic();
    // The sound slider moved.
    void soundgame();
    // Leaving the settings screen: saves both volumes once a slider has moved.
    void exetSliderChange();

    static float volume_db(float v);

    bool SliderChange = false;
    ObjRef soundSlider;
    ObjRef musicSlider;
    float fmusicSlider = 0.75f;
    float fsoundSlider = 0.75f;
};

}  // namespace qt
