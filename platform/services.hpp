#pragma once
// Small platform services the game calls: vibration, advertising, the review flow, opening web
// addresses, sharing a picture. Each is an interface with a desktop implementation; an Android
// build would add its own. The last four are reached through `engine.service<PlatformServices>()`,
// which starts with the desktop stand-ins (test advertisements, logged links, the desktop review
// flow, a share that refuses everything until it is given the data folder); the application
// replaces them at start-up.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qt {

class Engine;
class AdService;
class LinkOpener;
class ReviewService;
class ShareService;

class Vibration {
public:
    virtual ~Vibration() = default;
    virtual void vibrate(int milliseconds) = 0;
};

// Desktop stand-in: notes each pulse in the debug log and keeps a count (tests read it).
class LoggedVibration : public Vibration {
public:
    void vibrate(int milliseconds) override;
    std::vector<int> pulses;
};

class PlatformServices {
public:
    explicit PlatformServices(Engine& engine);
    ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    AdService& ads() { return *ads_; }
    LinkOpener& links() { return *links_; }
    ReviewService& review() { return *review_; }
    ShareService& share() { return *share_; }
    // Replacements; null keeps the current one.
    void set_ads(std::unique_ptr<AdService> ads);
    void set_links(std::unique_ptr<LinkOpener> links);
    void set_review(std::unique_ptr<ReviewService> review);
    void set_share(std::unique_ptr<ShareService> share);

private:
    std::unique_ptr<AdService> ads_;
    std::unique_ptr<LinkOpener> links_;
    std::unique_ptr<ReviewService> review_;
    std::unique_ptr<ShareService> share_;
};

PlatformServices& platform_services(Engine& engine);

}  // namespace qt
