#pragma once
// The two full-screen advertisement placements, as components on `CandyHome`: the interstitial
// that pays for a replay, and the rewarded one that opens a create level.

#include <string>
#include <string_view>

#include "platform/object.hpp"
#include "platform/operation.hpp"

namespace qt {

class InterstitialAds final : public ComponentOf<InterstitialAds> {
public:
    static constexpr std::string_view kTypeName = "InterstitialAds";
    InterstitialAds() { set_hears_physics(false); }
    void fields(FieldVisitor& v) override { v.field("_adUnitId", _adUnitId); }
    static const Operations<InterstitialAds>& operations();

    void LoadAd();
    bool IsReady() const;
    // Shows it; the game does not wait for the end (the replay starts at once).
    void ShowAd();

    std::string _adUnitId = "Android_Interstitial";
};

class RewardedAds final : public ComponentOf<RewardedAds> {
public:
    static constexpr std::string_view kTypeName = "RewardedAds";
    RewardedAds() { set_hears_physics(false); }
    void fields(FieldVisitor& v) override;
    static const Operations<RewardedAds>& operations();

    // Loads unless one is ready.
    void LoadAd();
    // Remembers the create level and shows the advertisement when one is ready; else nothing.
    void ShowAd(int level);
    // A completed show opens the level: saves "L" + level, hides its lock mark, loads the next.
    void OnShowComplete(bool completed);

    std::string _adUnitId = "Android_Rewarded";
    ObjRef GameAll;
    // The list of create-level buttons: level n is child n - 1; its lock mark is child 1 of the
    // button's child 0.
    ObjRef AllLevelButtons;
    int level = 0;
};

}  // namespace qt
