#pragma once
// Three small components of create mode: the share `ToShare` (a picture of the whole screen,
// handed to the system's share; or the game's store page), and two tools: the level-authoring tool `Edits` (on the controller object of a
// designer's build, `--edit-levels`), which opens the campaign's own levels in the card editor,
// and the screenshot recorder `tack`, which keeps a picture of the screen each time its object is
// shown.

#include <string>
#include <string_view>

#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/sequence.hpp"

namespace qt {

class Edits final : public ComponentOf<Edits> {
public:
    static constexpr std::string_view kTypeName = "Edits";
    static const Operations<Edits>& operations();
    void start() override;
    void fields(FieldVisitor& v) override;

    void Next();
    void Next10();
    void Back();
    void Back10();
    // Loads `TheLevel` one second later, unless a later step asked for another level meanwhile.
    Sequence tostart();

    ObjRef Level;
    std::string Ss;
    ObjRef CandyHome, CandyCardHome;
    ObjRef PlayGameInCreate;
    bool touch = false;
    int TheLevel = 0;
    int AllLevel = 0;

private:
    void go(int level);
    int loads_ = 0;  // steps asked for; only the latest loads a board
};

class ToShare final : public ComponentOf<ToShare> {
public:
    static constexpr std::string_view kTypeName = "ToShare";
    static const Operations<ToShare>& operations();
    // Opens the game's store page.
    void toShare();
    // The whole screen, once drawn, as "SCORE.png" in the data folder, handed to the share.
    Sequence takeScreenShotAndShare();
    // What the last share did (tests): the file was written, the share took it.
    bool written = false, shared = false;
};

class tack final : public ComponentOf<tack> {
public:
    static constexpr std::string_view kTypeName = "tack";
    void fields(FieldVisitor& v) override { v.field("MyKart", MyKart); }
    void on_active_changed(bool active) override;
    Sequence shoot();

    int MyKart = 1;  // the number of the next file

private:
    bool numbered_ = false;
};

}  // namespace qt
