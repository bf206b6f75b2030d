#pragma once
// DesktopControls: the keys and gamepad buttons of the game, on the object "GameAll". It reads
// the frame's key actions (platform/present/input.hpp) and gives each the meaning a player's
// finger would have:
//   turn left / right   a quarter turn of the card on screen, as a drag (the card's own rules:
//                       nothing while a turn runs or after the drop)
//   drop                a tap on the card's pivot (in create mode the first one enters the test)
//   confirm             presses the focused button; with none focused, drops
//   back                presses the back or close button of the topmost panel (none on home)
//   focus next / prev   moves the focus ring over the buttons a tap would reach
//   mute                music and sound off and on; the saved volumes stay
//   settings            presses the settings button of the screen, where there is one
// The card is played only while no panel lies over its pivot, so keys never reach a card under
// the settings or the result panel. A press of the pointer puts the focus away.

#include <span>
#include <string_view>

#include "platform/object.hpp"
#include "platform/present/input.hpp"

namespace qt {

class UiButton;

class DesktopControls final : public ComponentOf<DesktopControls> {
public:
    static constexpr std::string_view kTypeName = "DesktopControls";
    DesktopControls() { set_hears_physics(false); }
    void update() override;

    // The back and close buttons, paths from "GameAll": Escape presses the first a tap would reach.
    static std::span<const std::string_view> back_buttons();
    // The settings buttons of home and of a round.
    static std::span<const std::string_view> settings_buttons();

private:
    void act(KeyAction action);
    // The first button of `paths` that a tap would press now; nullptr when none.
    UiButton* reachable(std::span<const std::string_view> paths);
    bool turn(bool ccw);
    bool drop();
};

}  // namespace qt
