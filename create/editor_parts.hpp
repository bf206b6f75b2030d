#pragma once
// The card editor's parts on "Prefab/PlayGameInCreate": the column handles (`Candybuild`, one per
// column, from "Prefab/Candybuild"), the colour selector (`CreateButtons`, on the object
// "CreateButton", whose tag is the selected colour letter, or "No" while a test runs), and the
// painters on every board cell (`ChangeColorsCandy`) and card cell (`ChangeColorsCandyCard`).
// A cell's colour lives in its tag and in its sprite's name; a cell shown again takes its tag back
// from the sprite.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/present/pointer.hpp"
#include "platform/sequence.hpp"

namespace qt {

class PlayGameInCreate;

class Candybuild final : public ComponentOf<Candybuild> {
public:
    static constexpr std::string_view kTypeName = "Candybuild";
    static constexpr float kSpeed = 5;  // world units per second
    void start() override;
    void update() override;
    void fields(FieldVisitor& v) override;

    // One cell up (+1) or down (-1), from where the handle is now, within YDown..YUp.
    void Drag(float y);
    // A move is under way (the handle has not reached its target).
    bool moving() const;

    ObjRef PlayGameInCreate, CreateButton, GameAll;
    Vec2 v21, v23;
    bool ok = false;
    float YDown = 0;  // the bottom cell's height: the handle shows no candy there
    float YUp = 0;    // one above the column's top available cell: every available cell shows
    float VUp = 0;    // where the handle rests at start
    std::vector<ObjRef> UnderCandy;  // the column's available cells, bottom first

    // Shows the cells the handle's height allows and hides the others.
    void apply_height();
};

class CreateButtons final : public ComponentOf<CreateButtons> {
public:
    static constexpr std::string_view kTypeName = "CreateButtons";
    void start() override;
    void update() override;
    void fields(FieldVisitor& v) override;

    ObjRef gameAll;
    std::vector<ObjRef> Children;  // the six buttons, left to right
    bool Go = true;
    Vec2 v2;
    // The buttons' left edges and the band's top and bottom, in world units, read from the
    // buttons' own places and sizes at start.
    std::array<float, 6> fx{};
    float f1 = 0, f2 = 0;
    std::array<std::string, 6> tags{"P", "B", "G", "Y", "O", "R"};

    // The world centre of the button for colour `letter`, or none.
    std::optional<Vec2> button_center(std::string_view letter) const;
    // A press at world point `p`: selects the button under it.
    void press(Vec2 p);
    // Reads the band and the edges from where the buttons stand now.
    void measure();
};

class ChangeColorsCandy final : public ComponentOf<ChangeColorsCandy>, public PointerHandler {
public:
    static constexpr std::string_view kTypeName = "ChangeColorsCandy";
    static constexpr double kPaintDelay = 0.3;  // seconds from reaching a candy to its new colour
    void start() override;
    void fields(FieldVisitor& v) override;
    void on_pointer_down() override;
    void on_pointer_enter() override;
    void on_pointer_up() override;
    Sequence paint(std::string colour);

    ObjRef GameAll, CreateButton, PlayGameInCreate;
    bool NoChange = false;  // set in the template: this cell never changes colour
    std::string ChangeColors;

private:
    qt::PlayGameInCreate* board() const;
    void start_paint();
};

class ChangeColorsCandyCard final : public ComponentOf<ChangeColorsCandyCard>, public PointerHandler {
public:
    static constexpr std::string_view kTypeName = "ChangeColorsCandyCard";
    void start() override;
    void fields(FieldVisitor& v) override;
    void on_pointer_down() override;
    void on_pointer_up() override;

    ObjRef GameAll, CreateButton, PlayGameInCreate;
    std::string ChangeColors;
    ObjRef Candy;

private:
    bool pressed_ = false;
};

// Sets a cell's colour: its tag and its sprite "Sprites/" + letter.
void set_cell_colour(Object& cell, std::string_view letter);
// The colour letter of a cell's sprite ("Sprites/B" -> "B"), or "D" without one.
std::string sprite_letter(const Object& cell);

}  // namespace qt
