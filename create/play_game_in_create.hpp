#pragma once
// The card editor's board, "Prefab/PlayGameInCreate": the player raises and lowers the nine
// columns with their handles, paints candies with the colour selector, and taps the card to test
// it in the four directions it can face. A card that clears the board in exactly one direction,
// tested since the last edit, passes; it is proven once more on the group board (the board its
// opponents will play it on) and then kept in a slot of its create level with its picture.
//
// The editor's parts (create/editor_parts.hpp) find this board by its name "PlayGameInCreate".

#include <array>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "create/card_proof.hpp"
#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/present/image.hpp"
#include "platform/sequence.hpp"

namespace qt {

class Body;
class Candybuild;
class SpriteRenderer;

class PlayGameInCreate final : public ComponentOf<PlayGameInCreate> {
public:
    static constexpr std::string_view kTypeName = "PlayGameInCreate";
    static const Operations<PlayGameInCreate>& operations();
    void fields(FieldVisitor& v) override;
    void update() override;
    // The board goes: a picture in the making gives the camera and the interface back.
    void on_detach() override;

    // Builds the editor from the controller's create level and start card (or, with the
    // level-authoring tool on the controller, from a campaign level).
    void PlayLevelStart();
    // Hands the shown candies to a test copy of the container.
    void AddAllC();
    // Takes the board back after a test: editing again, or keeping a passed card.
    void RestCandyBuild();
    // One test's result: `ChildCount` candies were left.
    void ConfirmFourTests(int ChildCount);
    // The guided first card's building hints, every second.
    Sequence playHand();
    // Keeps a passed card: proof on the group board, picture, slot, upload, win panel.
    Sequence TakeScreenshot();

    // The card as the editor holds it now: the answer digit, then per cell its colour letter when
    // the cell (and, for a card cell, its place) is shown, else "D".
    std::string card_string_now(int digit) const;
    // A paint step is waiting or a column is still moving.
    bool edits_pending() const;
    // The card is about to be tested: remembers the string the test runs on.
    void begin_test();
    // Every edit: the series of results starts again and the lamps go off.
    void edited();
    // A paint step was started (+1) or finished (-1).
    void paint_pending(int delta) { pending_paints_ += delta; }

    // --- Fields, in the game's order ---------------------------------------------------------
    ObjRef CreateButton;
    ObjRef CandyInCreateNew;
    ObjRef Card;
    int KartEulerAngles = 0;
    int KartAngles = 0;
    bool NoChange = false;
    std::array<bool, 4> FourDirections{};
    std::array<int, 4> Answer{};
    int ThisIsAnswer = 0;
    ObjRef GameAll;
    ObjRef Candy;
    std::vector<ObjRef> AllC;
    std::vector<Body*> CandyCard;
    ObjRef Kart;
    std::vector<ObjRef> CandyBuild;
    bool ToTackScreenshot = false;
    int LevelCreate = 0;
    std::string CardString;
    std::vector<ObjRef> Light;
    bool okching = false;
    bool handAnimationPlay = false;
    ObjRef hand;
    std::string N;
    bool Kart_0 = false, Kart_Down = false;
    int iAll = 0;
    bool touch = true;
    bool okActive = false;
    std::array<Vec2, 9> v1{}, v2{};
    std::array<ObjRef, 9> CandyBuildHit{};
    bool inEdit = false;
    int TheLevel = 0;

    // What the last save did, for tests and the closing figures.
    struct SaveReport {
        bool saved = false;
        bool proof_failed = false;
        std::array<bool, 4> proof_cleared{};  // per turn: cleared on the group board at every rate
        int level = -1, slot = 0;
        double pass_time = 0, picture_time = 0;  // game seconds
        double proof_ms = 0;                     // wall time of the proof
        bool picture_written = false;
    } save_report;

private:
    void lamps_off();
    void set_lamp(int d, bool cleared);
    void show_handles(bool shown);
    void after_save();
    void refuse_proof(const CardProof& proof);

    std::string test_string_;    // the card the running test plays
    std::string series_string_;  // the card every test of the current series played
    int pending_paints_ = 0;
    bool saving_ = false;        // a pass is being kept: once only
    std::function<void()> undo_picture_;  // set while the picture's frame is drawn
};

// The template a start card must fit: 85 characters, letters only where the template has them,
// cell 72 empty, every available card place filled, no gap in a column. Empty when it fits, else
// what is wrong.
std::optional<std::string> card_misfit(std::string_view card, std::string_view templ);

}  // namespace qt
