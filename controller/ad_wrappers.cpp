/*
 * Asks the ad service to load and show two full-screen placements. The interstitial's callbacks
 * only log, so nothing in the game hangs on how a show ends. The rewarded side remembers which
 * create level was asked for, shows a ready advertisement and, once it is watched to the end,
 * saves the unlock, hides the lock mark and tells the game. After a show, completed or not, it
 * asks for the next one.
 */
#include "controller/ad_wrappers.hpp"

#include "controller/game_all.hpp"

#include "platform/ads.hpp"
#include "platform/component_on.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/services.hpp"
#include "platform/settings_store.hpp"

namespace qt {

// Reports may arrive after the component went away: they find it again through its object
// (component_on).

const Operations<InterstitialAds>& InterstitialAds::operations() {
    static const Operations<InterstitialAds> table{
        op("LoadAd", &InterstitialAds::LoadAd),
        op("ShowAd", &InterstitialAds::ShowAd),
    };
    return table;
}

void InterstitialAds::LoadAd() {
    // The callbacks get their own copy of the unit name and not the component, so they can still
    // log after it is gone.
    const std::string unit = _adUnitId;
    platform_services(engine()).ads().load(
        _adUnitId, [unit] { log::debug("ads: " + unit + " loaded"); },
        [unit](const std::string& error, const std::string& message) {
            log::warn("ads: " + unit + " failed to load: " + error + " " + message);
        });
}

bool InterstitialAds::IsReady() const { return platform_services(engine()).ads().is_ready(_adUnitId); }

void InterstitialAds::ShowAd() {
    const std::string unit = _adUnitId;
    platform_services(engine()).ads().show(_adUnitId, [unit](AdCompletion c, const std::string& message) {
        // Only a failure is logged; a skipped show passes silently.
        if (c == AdCompletion::failed) log::warn("ads: " + unit + " failed to show: " + message);
    });
}

void RewardedAds::fields(FieldVisitor& v) {
    v.field("_adUnitId", _adUnitId);
    v.field("GameAll", GameAll);
    v.field("AllLevelButtons", AllLevelButtons);
    v.field("level", level);
}

const Operations<RewardedAds>& RewardedAds::operations() {
    static const Operations<RewardedAds> table{
        op("LoadAd", &RewardedAds::LoadAd),
        op("ShowAd", &RewardedAds::ShowAd),
    };
    return table;
}

void RewardedAds::LoadAd() {
    AdService& ads = platform_services(engine()).ads();
    if (ads.is_ready(_adUnitId)) return;
    const std::string unit = _adUnitId;
    ads.load(
        _adUnitId, [unit] { log::debug("ads: " + unit + " loaded"); },
        [unit](const std::string& error, const std::string& message) {
            log::warn("ads: " + unit + " failed to load: " + error + " " + message);
        });
}

void RewardedAds::ShowAd(int create_level) {
    AdService& ads = platform_services(engine()).ads();
    if (!ads.is_ready(_adUnitId)) {
        LoadAd();  // the next tap finds one ready
        return;
    }
    // The show's report carries no level, so OnShowComplete reads it from this field. It is set
    // only once a show is certain to be asked for: a tap with none ready leaves the old value.
    level = create_level;
    const ObjRef owner(&object());
    const std::string unit = _adUnitId;
    ads.show(_adUnitId, [owner, unit](AdCompletion c, const std::string& message) {
        if (c == AdCompletion::failed) log::warn("ads: " + unit + " failed to show: " + message);
        // Skipped and failed both arrive as false; only a full view unlocks.
        if (auto* self = component_on<RewardedAds>(owner)) self->OnShowComplete(c == AdCompletion::completed);
    });
}

void RewardedAds::OnShowComplete(bool completed) {
    if (!completed) {
        LoadAd();  // skipped or failed: the level stays locked, and the next try has a video
        return;
    }
    // Level 7 is saved as "L7" = 7. Saving comes before the button lookup, so the unlock is kept
    // even if a link of that chain is not found.
    engine().prefs().set_int("L" + std::to_string(level), level);
    // Level 3 is child 2 of the list. The test for level >= 1 must come before the subtraction:
    // level 0 would turn into a huge unsigned index.
    if (Object* list = AllLevelButtons.get())
        if (level >= 1)
            if (Object* button = list->child(static_cast<std::size_t>(level - 1)))
                if (Object* face = button->child(0))
                    if (Object* lock = face->child(1)) lock->set_active(false);
    if (Object* ga = GameAll.get())
        if (auto* g = ga->get<qt::GameAll>()) g->AllLevel(level);
    LoadAd();
}

}  // namespace qt
