#pragma once
// The card: the player turns it by quarter turns by dragging around its pivot, and drops its
// candies by tapping the pivot. One behaviour per mode (`KartInLevel` campaign, `KartInGrops`
// group match; create mode adds `KartInCreate`), on the board's object "Kart"; the turning rules
// they share are in card.cpp.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/sequence.hpp"

namespace qt {

class Body;

namespace card {
inline constexpr float kTurnSpeed = 150;     // degrees per second
inline constexpr float kSnapBelow = 5;       // degrees left at which a turn snaps to its target
inline constexpr float kPivotRadius = 1;     // a touch closer than this to the pivot drops the card
inline constexpr float kRingRadius = 5;      // touches from 1 up to here may turn it
inline constexpr float kDragToTurn = 2;      // world units a drag must exceed
inline constexpr int kTouches = 9;
inline const Vec2 kPivot{0, 5};
}  // namespace card

class KartInLevel final : public ComponentOf<KartInLevel> {
public:
    // Turning state (the names the scene data uses).
    ObjRef Card;
    ObjRef Candy;
    std::vector<Body*> CandyCard;  // bodies of the card's candies, collected at start
    Vec2 v0 = card::kPivot;
    std::array<Vec2, card::kTouches> v1{};
    std::array<Vec2, card::kTouches> v2{};
    Vec3 CardEulerAngles;
    float Direction = 0;
    bool Movied = false;
    float f90 = 0;
    std::array<bool, card::kTouches> ok{};
    bool Drop = false;

    static constexpr std::string_view kTypeName = "KartInLevel";
    void start() override;
    void update() override;
    void fields(FieldVisitor& v) override;
    static const Operations<KartInLevel>& operations();

    void DropCandy();
    Sequence handAnimation();
    // What a successful drag does, for tools and demonstrations: starts a turn (counter-clockwise
    // when `ccw`), exactly as a touch would.
    void begin_turn(bool ccw);
    // What a tap on the pivot does (keys and gamepads): ignored while a turn runs or after the drop.
    void press_pivot();

    ObjRef gameAll;
    ObjRef hand;
    bool handAnimationPlay = false;
    int iA = 0;
    double timeStart = 0;

private:
    friend struct KartRules;
    void turn_ended();
    void on_turn_started();
    void on_tap();
};

class KartInGrops final : public ComponentOf<KartInGrops> {
public:
    // Turning state (the names the scene data uses).
    ObjRef Card;
    ObjRef Candy;
    std::vector<Body*> CandyCard;  // bodies of the card's candies, collected at start
    Vec2 v0 = card::kPivot;
    std::array<Vec2, card::kTouches> v1{};
    std::array<Vec2, card::kTouches> v2{};
    Vec3 CardEulerAngles;
    float Direction = 0;
    bool Movied = false;
    float f90 = 0;
    std::array<bool, card::kTouches> ok{};
    bool Drop = false;

    static constexpr std::string_view kTypeName = "KartInGrops";
    void start() override;
    void update() override;
    void fields(FieldVisitor& v) override;
    static const Operations<KartInGrops>& operations();

    void DropCandy();
    void begin_turn(bool ccw);
    void press_pivot();

    ObjRef gameAll;

private:
    friend struct KartRules;
    void turn_ended() {}
    void on_turn_started() {}
    void on_tap() { DropCandy(); }
};

// Create mode: the first tap on the pivot enters the four-direction test (the card's candies are
// copied in place, the board is handed to the test copy), the next one drops the copies; the
// create watcher brings the card back with returnCreate(), so one card is tested again and again.
class KartInCreate final : public ComponentOf<KartInCreate> {
public:
    static constexpr std::string_view kTypeName = "KartInCreate";
    void start() override;
    void update() override;
    void fields(FieldVisitor& v) override;
    static const Operations<KartInCreate>& operations();

    void DropCandy();
    void returnCreate();
    Sequence playHand();
    void begin_turn(bool ccw);
    // The first press enters the test, the next drops the card, as taps on the pivot do.
    void press_pivot();

    ObjRef CreateButton;
    ObjRef TriggerHome;
    ObjRef PlayGameInCreate;
    ObjRef gameAll;
    ObjRef Card;
    ObjRef Candy;
    std::vector<ObjRef> CandyTest;  // the test copies of the card's candies
    std::vector<Body*> CandyCard;
    Vec2 v0 = card::kPivot;
    std::array<Vec2, card::kTouches> v1{};
    std::array<Vec2, card::kTouches> v2{};
    Vec3 CardEulerAngles;
    float Direction = 0;
    bool Movied = false;
    bool play = false;  // a test copy exists
    std::string CreateButtonTag;
    float f90 = 0;
    int iA = 0;
    bool handAnimationPlay = false;
    ObjRef hand;
    bool okA = false;
    std::array<bool, card::kTouches> ok{};
    bool Drop = false;
    bool inEdit = false;

private:
    friend struct KartRules;
    void turn_ended();
    void on_turn_started() {}
    void on_tap();
    bool takes_input() const;
};

// The card's quarter turn from its z angle in degrees: the nearest whole turn, always 0 to 3.
int quarter_turn(float z_degrees);

}  // namespace qt
