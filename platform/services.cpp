/*
 * Fills the service holder with desktop implementations on construction and lets each one be
 * swapped later through a setter that takes ownership.
 */
#include "platform/services.hpp"

#include "platform/ads.hpp"
#include "platform/engine.hpp"
#include "platform/links.hpp"
#include "platform/log.hpp"
#include "platform/review.hpp"
#include "platform/share.hpp"

namespace qt {

void LoggedVibration::vibrate(int milliseconds) {
    pulses.push_back(milliseconds);
    log::debug("vibrate " + std::to_string(milliseconds) + " ms");
}

PlatformServices::PlatformServices(Engine& engine)
    : ads_(std::make_unique<TestAdService>(engine)),
      links_(std::make_unique<LoggedLinkOpener>()),
      share_(std::make_unique<LoggedShareService>(std::filesystem::path())) {
    review_ = std::make_unique<DesktopReview>();
}

// Defined here, where the service types are complete: the header only forward-declares them, and
// unique_ptr needs a complete type to delete its object.
PlatformServices::~PlatformServices() = default;

// A replacement destroys the previous service at once, so a reference obtained earlier from ads()
// dangles. The other setters behave alike.
void PlatformServices::set_ads(std::unique_ptr<AdService> ads) {
    if (ads) ads_ = std::move(ads);
}
void PlatformServices::set_links(std::unique_ptr<LinkOpener> links) {
    if (links) links_ = std::move(links);
}
void PlatformServices::set_review(std::unique_ptr<ReviewService> review) {
    if (review) review_ = std::move(review);
}
void PlatformServices::set_share(std::unique_ptr<ShareService> share) {
    if (share) share_ = std::move(share);
}

PlatformServices& platform_services(Engine& engine) { return engine.service<PlatformServices>(); }

}  // namespace qt
