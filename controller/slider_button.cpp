/*
 * Keeps two volumes in step between the saved settings, the mixer and the sliders. start() loads
 * the volumes, sets the mixer and then subscribes to both sliders; from there a move runs
 * backmusic() or soundgame(), which read the slider, raise SliderChange and set the mixer level.
 * Slidersound() pushes the volumes back to the sliders, and exetSliderChange() writes them to the
 * settings.
 */
#include "controller/slider_button.hpp"

#include <algorithm>
#include <cmath>

#include "platform/engine.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/settings_store.hpp"

namespace qt {

namespace {

UiSlider* slider_of(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<UiSlider>() : nullptr;
}

}  // namespace

void SliderButton::fields(FieldVisitor& v) {
    v.field("SliderChange", SliderChange);
    v.field("soundSlider", soundSlider);
    v.field("musicSlider", musicSlider);
    v.field("fmusicSlider", fmusicSlider);
    v.field("fsoundSlider", fsoundSlider);
}

const Operations<SliderButton>& SliderButton::operations() {
    static const Operations<SliderButton> table{
        op("Slidersound", &SliderButton::Slidersound),
        op("backmusic", &SliderButton::backmusic),
        op("soundgame", &SliderButton::soundgame),
        op("exetSliderChange", &SliderButton::exetSliderChange),
    };
    return table;
}

// The square root lifts the low end of the slider: 0 gives -80 dB, 0.25 gives -40 dB and 1 gives 0
// dB. Input outside 0 to 1 is clamped first, so sqrt never sees a negative number.
float SliderButton::volume_db(float v) { return (1.0f - std::sqrt(std::clamp(v, 0.0f, 1.0f))) * -80.0f; }

void SliderButton::start() {
    SettingsStore& prefs = engine().prefs();
    // One saved volume without the other counts as none.
    if (prefs.has_float("musicSlider") && prefs.has_float("soundSlider")) {
        fmusicSlider = std::clamp(prefs.get_float("musicSlider"), 0.0f, 1.0f);
        fsoundSlider = std::clamp(prefs.get_float("soundSlider"), 0.0f, 1.0f);
    } else {
        fmusicSlider = fsoundSlider = 0.75f;
    }
    Mixer& m = mixer(engine());
    m.set_group_db("musicVol", volume_db(fmusicSlider));
    m.set_group_db("sound", volume_db(fsoundSlider));
    // A player's move of a slider is a change; Slidersound's own placing is not.
    if (UiSlider* s = slider_of(musicSlider)) s->add_changed([this](float) { backmusic(); });
    if (UiSlider* s = slider_of(soundSlider)) s->add_changed([this](float) { soundgame(); });
}

void SliderButton::Slidersound() {
    if (UiSlider* s = slider_of(soundSlider)) s->set_value(fsoundSlider, false);
    if (UiSlider* s = slider_of(musicSlider)) s->set_value(fmusicSlider, false);
}

void SliderButton::backmusic() {
    SliderChange = true;
    // Without a slider the last volume stays and is applied again.
    if (UiSlider* s = slider_of(musicSlider)) fmusicSlider = s->value();
    mixer(engine()).set_group_db("musicVol", volume_db(fmusicSlider));
}

void SliderButton::soundgame() {
    SliderChange = true;
    if (UiSlider* s = slider_of(soundSlider)) fsoundSlider = s->value();
    mixer(engine()).set_group_db("sound", volume_db(fsoundSlider));
}

void SliderButton::exetSliderChange() {
    // Until a slider moves nothing is written, so the 0.75 defaults do not become saved values.
    if (!SliderChange) return;
    SettingsStore& prefs = engine().prefs();
    // Both keys are written even if one slider moved, because start() ignores a lone key.
    prefs.set_float("soundSlider", fsoundSlider);
    prefs.set_float("musicSlider", fmusicSlider);
}

}  // namespace qt
