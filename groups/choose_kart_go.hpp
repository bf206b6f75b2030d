#pragma once
// The card chosen on the card chooser flies off: its copy glides to the middle of the screen,
// swells and shrinks back, and goes once it has risen above the chooser's slots. `Multiplayer`
// marks the multiplayer screen; it has nothing to do of its own.

#include <string_view>

#include "platform/math.hpp"
#include "platform/object.hpp"

namespace qt {

class ChooseKartGo final : public ComponentOf<ChooseKartGo> {
  public:
    static constexpr std::string_view kTypeName = "ChooseKartGo";
    void start() override;
    void update() override;

    Vec2 v2;  // target place (anchored position)
    Vec2 v4;  // the scale it shrinks back to
    Vec2 v;   // the scale it moves towards now
};

class Multiplayer final : public ComponentOf<Multiplayer> {
  public:
    static constexpr std::string_view kTypeName = "Multiplayer";
};

}  // namespace qt
