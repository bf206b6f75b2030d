#pragma once
// The small lives of the board: `Eyes` animates a candy's face, `coins` flies a coin from a
// crushed candy to the counter and pays it, `Hand` follows the player's finger.

#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"
#include "platform/operation.hpp"
#include "platform/sequence.hpp"

namespace qt {

class Eyes final : public ComponentOf<Eyes> {
public:
    static constexpr std::string_view kTypeName = "Eyes";
    void start() override;
    void fields(FieldVisitor& v) override;
    static const Operations<Eyes>& operations();

    void todown();
    void toCollision();
    void TheEnd();
    Sequence blink();
    Sequence sleep();

    std::vector<std::string> Eye;  // face pictures by index (resource names); at least 24
    bool yes = true;               // awake: blinks
    int Imin = 1, Imax = 6;
    int ii = 0;  // seconds awake, drawn from 10 to 59 at start

private:
    void show(int index);
};

class coins final : public ComponentOf<coins> {
public:
    static constexpr std::string_view kTypeName = "coins";
    void start() override;
    void update() override;
    void fields(FieldVisitor& v) override;
    static const Operations<coins>& operations();

    // Pays the coin; called by the coin's own arrival animation.
    void Addcoin();

    std::string Audio1 = "Audio/Coin1", Audio2 = "Audio/Coin2", Audio3 = "Audio/Coin3", Audio4 = "Audio/Coin4";
    Vec3 v2{0, 1.25f, 0};  // target position, world units
    Vec3 v3{1.2f, 1.2f, 0};  // target scale
    bool one = true;
    bool coin = false;
    ObjRef gameAll;
    bool inEdit = false;
    bool paid = false;
};

class Hand final : public ComponentOf<Hand> {
public:
    static constexpr std::string_view kTypeName = "Hand";
    void update() override;
    Vec3 v2;
};

}  // namespace qt
