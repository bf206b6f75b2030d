/*
 * Carries out the frame's key actions by finding the live object each one is meant for and calling
 * it directly. Turning and dropping look for the card in play by walking the scene, then make sure
 * no interface lies over its pivot. Back and settings go down a fixed list of button paths and
 * click the first one the focus helper reports as reachable. That helper also keeps the focused
 * button, which confirm clicks in preference to dropping the card.
 */
#include "controller/desktop_controls.hpp"

#include "board/card.hpp"
#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/templates.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/pointer.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/present/ui_focus.hpp"

namespace qt {

namespace {

// Settings first: its close button lies over the screen it was opened from.
constexpr std::string_view kBackButtons[] = {
    "Canvas/Settings/CloseHome",
    "Canvas/Settings/ClosePlay",
    "Canvas/Wordrain/Window/maybeLater",
    "Canvas/HandRate/Window/Maybelater",
    "Canvas/WinCreateCard/Window/Ok",
    "Canvas/Result/COMPLETE/Home",
    "Canvas/Result/FAILED/Home",
    "Canvas/Round/Back",
    "Canvas/CreateGame/Back",
    "Canvas/Create/Home",
    "Canvas/Standings/BackButton",
    "Canvas/Chooser/Home",
    "Canvas/Multiplayer/Home",
};

constexpr std::string_view kSettingsButtons[] = {
    "Canvas/Home/Settings",
    "Canvas/Round/Settings",
};

// The card of the round, the match or the editor on screen, as one of the three modes.
struct AnyCard {
    // At most one of the three is set. The calls below fall through to `create` when the other two
    // are null, so test the card with the bool operator before using it.
    KartInLevel* level = nullptr;
    KartInGrops* group = nullptr;
    KartInCreate* create = nullptr;

    explicit operator bool() const { return level || group || create; }
    Vec2 pivot() const { return level ? level->v0 : group ? group->v0 : create->v0; }
    void turn(bool ccw) {
        if (level) level->begin_turn(ccw);
        else if (group) group->begin_turn(ccw);
        else create->begin_turn(ccw);
    }
    void press_pivot() {
        if (level) level->press_pivot();
        else if (group) group->press_pivot();
        else create->press_pivot();
    }
};

// The first enabled card on an active object wins; after that the `c` test makes the rest of the
// walk do nothing. With no card in play the result is empty and converts to false.
AnyCard card_on_screen(Scene& scene) {
    AnyCard c;
    scene.walk([&](Object& o) {
        if (c || !o.active_in_hierarchy()) return;
        if (auto* k = o.get<KartInLevel>(); k && k->enabled) c.level = k;
        else if (auto* g = o.get<KartInGrops>(); g && g->enabled) c.group = g;
        else if (auto* e = o.get<KartInCreate>(); e && e->enabled) c.create = e;
    });
    return c;
}

}  // namespace

std::span<const std::string_view> DesktopControls::back_buttons() { return kBackButtons; }
std::span<const std::string_view> DesktopControls::settings_buttons() { return kSettingsButtons; }

// A mouse press clears the focus before the keys are handled, so a confirm in the same frame drops
// the card instead of clicking the button that had the ring. The ring is updated last because the
// actions may have moved the focus.
void DesktopControls::update() {
    Input& in = input(engine());
    UiFocus& focus = ui_focus(engine());
    if (in.mouse_down()) focus.clear();
    for (KeyAction a : in.actions()) act(a);
    focus.update_ring();
}

void DesktopControls::act(KeyAction action) {
    UiFocus& focus = ui_focus(engine());
    switch (action) {
        case KeyAction::none: break;
        case KeyAction::turn_left: turn(true); break;
        case KeyAction::turn_right: turn(false); break;
        case KeyAction::drop: drop(); break;
        case KeyAction::confirm:
            if (UiButton* b = focus.focused()) b->click();
            else drop();
            break;
        case KeyAction::back:
            if (UiButton* b = reachable(back_buttons())) b->click();
            break;
        case KeyAction::settings:
            if (UiButton* b = reachable(settings_buttons())) b->click();
            break;
        case KeyAction::focus_next: focus.step(+1); break;
        case KeyAction::focus_previous: focus.step(-1); break;
        case KeyAction::mute: {
            Mixer& m = mixer(engine());
            m.set_muted(!m.muted());
            break;
        }
    }
}

// The order of `paths` sets the priority. A path that resolves to nothing, or to an object without
// a UiButton, is passed over.
UiButton* DesktopControls::reachable(std::span<const std::string_view> paths) {
    UiFocus& focus = ui_focus(engine());
    for (std::string_view path : paths) {
        Object* o = resolve_path(&object(), path);
        auto* b = o ? o->get<UiButton>() : nullptr;
        if (b && focus.reachable(*b)) return b;
    }
    return nullptr;
}

// The card takes keys only where a tap on its pivot would reach it.
static bool pivot_free(Engine& engine, Vec2 pivot) {
    // The pivot is a world position, so it goes through the camera to screen coordinates and from
    // there to canvas units for the cover test. Without a main camera the card counts as not free
    // and ignores the keys.
    Camera* camera = Camera::main_camera(engine.scene());
    if (!camera) return false;
    const Screen& s = screen(engine);
    return !interface_covers(engine, screen_to_canvas(camera->world_to_screen(pivot), s.width, s.height));
}

// The empty test must come before pivot(), which would otherwise go through a null pointer. True
// means the card was asked to turn, not that it did: begin_turn may still ignore the request.
bool DesktopControls::turn(bool ccw) {
    AnyCard c = card_on_screen(scene());
    if (!c || !pivot_free(engine(), c.pivot())) return false;
    c.turn(ccw);
    return true;
}

bool DesktopControls::drop() {
    AnyCard c = card_on_screen(scene());
    if (!c || !pivot_free(engine(), c.pivot())) return false;
    c.press_pivot();
    return true;
}

}  // namespace qt
