#pragma once
// Starts the advertising service when its object wakes, then loads and shows the banner.

#include <string>
#include <string_view>

#include "platform/ads.hpp"
#include "platform/object.hpp"
#include "platform/operation.hpp"

namespace qt {

class AdsInitializer final : public ComponentOf<AdsInitializer> {
public:
    static constexpr std::string_view kTypeName = "AdsInitializer";
    AdsInitializer() { set_hears_physics(false); }
    void fields(FieldVisitor& v) override;
    static const Operations<AdsInitializer>& operations();
    // The object woke (joined the scene): initialise before any component starts.
    void on_attach() override;

    void InitializeAds();
    void OnInitializationComplete();
    void OnInitializationFailed(const std::string& error, const std::string& message);
    void LoadBanner();
    void OnBannerLoaded();
    void OnBannerError(const std::string& message);
    void ShowBannerAd();

    // The game identifier comes from the game's settings when this field is empty.
    std::string _androidGameId;
    std::string Android_Banner = "Android_Banner";
    BannerPosition _bannerPosition = BannerPosition::bottom_center;
    bool _testMode = true;
    bool _enablePerPlacementMode = true;
    std::string _gameId;

private:
    bool initialised_ = false;
};

}  // namespace qt
