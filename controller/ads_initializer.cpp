/*
 * Brings up the advertising service and its banner as a chain of callbacks: attaching starts the
 * initialisation, its success sets the banner position and requests the banner, and the loaded
 * banner is shown at once. A failure at either stage is logged and ends the chain; nothing here
 * tries again.
 */
#include "controller/ads_initializer.hpp"

#include "controller/game_config.hpp"
#include "platform/component_on.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/services.hpp"

namespace qt {

void AdsInitializer::fields(FieldVisitor& v) {
    v.field("_androidGameId", _androidGameId);
    v.field("Android_Banner", Android_Banner);
    // The enum travels through a local int that the visitor may change, and the result is written
    // back. 1 gives the top; any other number, even an unknown one, falls to the bottom.
    int position = static_cast<int>(_bannerPosition);
    v.field("_bannerPosition", position);
    _bannerPosition = position == 1 ? BannerPosition::top_center : BannerPosition::bottom_center;
    v.field("_testMode", _testMode);
    v.field("_enablePerPlacementMode", _enablePerPlacementMode);
}

const Operations<AdsInitializer>& AdsInitializer::operations() {
    // The table is built on the first call and shared by all instances, so the returned reference
    // stays valid.
    static const Operations<AdsInitializer> table{
        op("InitializeAds", &AdsInitializer::InitializeAds),
        op("LoadBanner", &AdsInitializer::LoadBanner),
        op("ShowBannerAd", &AdsInitializer::ShowBannerAd),
    };
    return table;
}

void AdsInitializer::on_attach() {
    // Attaching again does nothing. The guard covers this path only: InitializeAds called by
    // itself, as through the operations table, runs each time.
    if (initialised_) return;
    initialised_ = true;
    InitializeAds();
}

void AdsInitializer::InitializeAds() {
    const GameConfig& config = game_config(engine());
    // The three settings are taken together or not at all: with an identifier already in the
    // field, the component's own test and placement modes stand too.
    if (_androidGameId.empty()) {
        _androidGameId = config.ads.game_id;
        _testMode = config.ads.test_mode;
        _enablePerPlacementMode = config.ads.per_placement;
    }
    _gameId = _androidGameId;
    // The reports hold a reference to the object and look the component up again, so one that
    // comes after its removal does nothing.
    const ObjRef owner(&object());
    platform_services(engine()).ads().initialize(
        _gameId, _testMode, _enablePerPlacementMode,
        [owner] {
            if (auto* self = component_on<AdsInitializer>(owner)) self->OnInitializationComplete();
        },
        [owner](const std::string& error, const std::string& message) {
            if (auto* self = component_on<AdsInitializer>(owner)) self->OnInitializationFailed(error, message);
        });
}

void AdsInitializer::OnInitializationComplete() {
    log::info("ads: initialisation complete");
    // Set before the banner is requested, because the banner is shown as soon as it has loaded.
    platform_services(engine()).ads().set_banner_position(_bannerPosition);
    LoadBanner();
}

void AdsInitializer::OnInitializationFailed(const std::string& error, const std::string& message) {
    log::warn("ads: initialisation failed: " + error + " - " + message);
}

void AdsInitializer::LoadBanner() {
    const ObjRef owner(&object());
    platform_services(engine()).ads().load_banner(
        Android_Banner,
        [owner] {
            if (auto* self = component_on<AdsInitializer>(owner)) self->OnBannerLoaded();
        },
        [owner](const std::string& message) {
            if (auto* self = component_on<AdsInitializer>(owner)) self->OnBannerError(message);
        });
}

void AdsInitializer::OnBannerLoaded() {
    log::info("Banner loaded");
    ShowBannerAd();
}

void AdsInitializer::OnBannerError(const std::string& message) { log::warn("Banner Error: " + message); }

void AdsInitializer::ShowBannerAd() {
    // Clicked, hidden and shown need nothing from the game.
    platform_services(engine()).ads().show_banner(Android_Banner, {});
}

}  // namespace qt
