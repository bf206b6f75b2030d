#include "controller/game_services.hpp"

#include <memory>
#include <mutex>

#include "controller/ad_wrappers.hpp"
#include "controller/ads_initializer.hpp"
#include "controller/game_config.hpp"
#include "controller/mask.hpp"
#include "controller/slider_button.hpp"
#include "platform/ads.hpp"
#include "platform/analytics.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/links.hpp"
#include "platform/review.hpp"
#include "platform/scene.hpp"
#include "platform/services.hpp"
#include "platform/share.hpp"
#include "platform/templates.hpp"

namespace qt {

namespace {

// The analytics file, owned by the engine through its service slots.
struct AnalyticsFile {
    std::unique_ptr<FileAnalytics> file;
};

}  // namespace

void register_controller_components() {
    // Once per process, like the board's: sessions started on other threads install their
    // services while earlier ones already build scenes from the registry.
    static std::once_flag once;
    std::call_once(once, [] {
        auto& r = ComponentRegistry::global();
        r.add<SliderButton>();
        r.add<Mask>();
        r.add<AdsInitializer>();
        r.add<InterstitialAds>();
        r.add<RewardedAds>();
    });
}

void install_game_services(Engine& engine, DataFolder& data) {
    register_controller_components();
    GameConfig& config = game_config(engine);
    config = load_game_config(engine.templates().paths(), &data);
    if (auto full = data.full_path("analytics.jsonl")) {
        AnalyticsFile& slot = engine.service<AnalyticsFile>();
        slot.file = std::make_unique<FileAnalytics>(*full);
        engine.analytics = slot.file.get();
    }
    PlatformServices& services = platform_services(engine);
    if (auto* test = dynamic_cast<TestAdService*>(&services.ads())) {
        test->settings.load_seconds = config.ads.load_seconds;
        test->settings.show_seconds = config.ads.show_seconds;
    }
    services.set_review(std::make_unique<DesktopReview>());
    // Pictures are shared from the data folder only; the desktop build opens them instead.
    services.set_share(std::make_unique<LoggedShareService>(data.root()));
}

std::string attach_registered_component(Scene& scene, std::string_view object_name, std::string_view type_name) {
    auto component = ComponentRegistry::global().make(type_name);
    if (!component) return "this build has no component type " + std::string(type_name);
    Object* object = scene.find(object_name);
    if (!object) return "the scene has no object " + std::string(object_name);
    object->attach(std::move(component));
    return {};
}

}  // namespace qt
