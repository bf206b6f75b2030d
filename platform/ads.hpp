#pragma once
// Advertising: banner, interstitial and rewarded placements. Every report arrives on the main
// loop, inside a frame; callers keep no reference to the service's own objects.
//
// TestAdService is the desktop stand-in in test mode: a banner strip along the bottom of the
// screen, and full-screen panels with a close button and a countdown, built as scene objects
// from the templates "Prefab/Ads/TestBanner" and "Prefab/Ads/TestPanel". A placement is ready a
// fixed time of game time after its load; a show ends completed when the countdown runs out,
// skipped when the player closes the panel first, failed when it cannot be shown.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"

namespace qt {

class Engine;

enum class BannerPosition { bottom_center, top_center };
enum class AdCompletion { completed, skipped, failed };
std::string_view to_string(AdCompletion completion);

class AdService {
public:
    using Done = std::function<void()>;
    using Failed = std::function<void(const std::string& error, const std::string& message)>;
    using Message = std::function<void(const std::string& message)>;
    using Finished = std::function<void(AdCompletion, const std::string& message)>;
    struct BannerReports {
        Done clicked, hidden, shown;
    };

    virtual ~AdService() = default;
    virtual void initialize(const std::string& game_id, bool test_mode, bool per_placement, Done on_complete,
                            Failed on_failed) = 0;
    virtual bool initialized() const = 0;
    virtual void set_banner_position(BannerPosition position) = 0;
    virtual void load_banner(const std::string& placement, Done on_loaded, Message on_error) = 0;
    virtual void show_banner(const std::string& placement, BannerReports reports) = 0;
    virtual bool is_ready(std::string_view placement) const = 0;
    // Loading a placement that is ready reports loaded again; one that is loading adds a report.
    virtual void load(const std::string& placement, Done on_loaded, Failed on_failed) = 0;
    // A show of a placement that is not ready ends failed.
    virtual void show(const std::string& placement, Finished on_finished) = 0;
};

class TestAdService : public AdService {
public:
    struct Settings {
        double load_seconds = 1.5;  // game time from a load to ready
        double show_seconds = 5;    // the countdown of a full-screen panel
        // For tests: never_ready keeps every load pending; fail_show makes every show fail;
        // fail_init makes initialisation fail.
        enum class Mode { normal, never_ready, fail_show, fail_init } mode = Mode::normal;
        std::string banner_template = "Prefab/Ads/TestBanner";
        std::string panel_template = "Prefab/Ads/TestPanel";
    };

    explicit TestAdService(Engine& engine) : engine_(engine) {}
    ~TestAdService() override;
    Settings settings;

    void initialize(const std::string& game_id, bool test_mode, bool per_placement, Done on_complete,
                    Failed on_failed) override;
    bool initialized() const override { return initialized_; }
    void set_banner_position(BannerPosition position) override { banner_position_ = position; }
    void load_banner(const std::string& placement, Done on_loaded, Message on_error) override;
    void show_banner(const std::string& placement, BannerReports reports) override;
    bool is_ready(std::string_view placement) const override;
    void load(const std::string& placement, Done on_loaded, Failed on_failed) override;
    void show(const std::string& placement, Finished on_finished) override;

    // What is on screen, for tests and the scene: the banner strip and the open panel.
    Object* banner() const { return banner_.get(); }
    Object* panel() const { return panel_.get(); }
    const std::string& game_id() const { return game_id_; }
    // Runs reports that are due; called every frame by the service's own scene object.
    void tick();

private:
    struct Placement {
        bool loading = false, ready = false;
        double ready_at = 0;
        std::vector<Done> on_loaded;
    };
    Object& root();
    void post(double delay, std::function<void()> fn);
    Object* build(const std::string& resource, const std::string& placement);
    void close_panel(AdCompletion completion);

    Engine& engine_;
    ObjRef root_, banner_, panel_;
    bool initialized_ = false;
    std::string game_id_;
    BannerPosition banner_position_ = BannerPosition::bottom_center;
    std::map<std::string, Placement, std::less<>> placements_;
    struct Posted {
        double due;
        std::function<void()> fn;
    };
    std::vector<Posted> posted_;
    // The open panel.
    std::string showing_;
    double show_ends_ = 0;
    Finished on_finished_;
};

}  // namespace qt
