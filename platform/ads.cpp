/*
 * Simulates an advertising service on the engine's clock. Requests queue their reports through
 * post, and the driver component on the root scene object calls tick to run those that are due and
 * to advance the open panel. initialize must complete before load works, and a load must have
 * finished before show opens a panel. A panel ends through close_panel, from its close button or
 * from the countdown, which hands the result to the caller.
 */
#include "platform/ads.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/templates.hpp"

namespace qt {

std::string_view to_string(AdCompletion completion) {
    switch (completion) {
        case AdCompletion::completed: return "completed";
        case AdCompletion::skipped: return "skipped";
        case AdCompletion::failed: return "failed";
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn when a new one is not handled.
    return "failed";
}

namespace {

// The service's own scene object: it drives reports from the frame loop.
class TestAdDriver final : public ComponentOf<TestAdDriver> {
public:
    static constexpr std::string_view kTypeName = "TestAdDriver";
    explicit TestAdDriver(TestAdService* service = nullptr) : service_(service) { set_hears_physics(false); }
    void update() override {
        if (service_) service_->tick();
    }

private:
    TestAdService* service_;
};

void set_text(Object* o, const std::string& text) {
    if (o)
        if (auto* t = o->get<UiText>()) t->text = text;
}

}  // namespace

TestAdService::~TestAdService() = default;

Object& TestAdService::root() {
    if (Object* r = root_.get()) return *r;
    Object& r = engine_.scene().create("TestAds");
    r.add<Canvas>().sort_order = 1000;  // over the game's own interface
    r.add<TestAdDriver>(this);
    root_ = ObjRef(&r);
    return r;
}

// Calling root first makes sure a driver exists to call tick. A delay of 0 still queues, so fn
// does not run inside the caller's own call. fn must not be empty, since tick calls it unchecked.
void TestAdService::post(double delay, std::function<void()> fn) {
    root();
    posted_.push_back({engine_.now() + delay, std::move(fn)});
}

void TestAdService::initialize(const std::string& game_id, bool test_mode, bool per_placement, Done on_complete,
                               Failed on_failed) {
    game_id_ = game_id;
    if (!test_mode) log::warn("ads: only test advertisements exist on this platform; test mode is used");
    (void)per_placement;  // every placement loads on its own here
    if (settings.mode == Settings::Mode::fail_init || game_id.empty()) {
        const std::string message = game_id.empty() ? "no game identifier is set" : "initialisation refused (test switch)";
        post(0, [on_failed, message] {
            if (on_failed) on_failed("INVALID_ARGUMENT", message);
        });
        return;
    }
    // initialized_ changes only when tick runs this, so a load made straight after initialize
    // still fails; callers wait for on_complete.
    post(0, [this, on_complete] {
        initialized_ = true;
        if (on_complete) on_complete();
    });
}

void TestAdService::load_banner(const std::string& placement, Done on_loaded, Message on_error) {
    if (!initialized_) {
        post(0, [on_error] {
            if (on_error) on_error("not initialised");
        });
        return;
    }
    // Only checks that the template exists, at the time the report is due; show_banner builds the
    // object.
    post(settings.load_seconds, [this, placement, on_loaded, on_error] {
        if (!engine_.templates().exists(settings.banner_template)) {
            if (on_error) on_error("banner template " + settings.banner_template + " is missing");
            return;
        }
        if (on_loaded) on_loaded();
    });
}

void TestAdService::show_banner(const std::string& placement, BannerReports reports) {
    if (Object* old = banner_.get()) engine_.scene().destroy(old);
    Object* b = build(settings.banner_template, placement);
    if (!b) return;
    // Anchors from x 0 to 1 at y 1 span the parent's top edge, and the pivot at y 1 makes the
    // strip hang down from it.
    if (banner_position_ == BannerPosition::top_center)
        if (auto* r = b->get<UiRect>()) {
            r->anchor_min = {0, 1};
            r->anchor_max = {1, 1};
            r->pivot = {0.5f, 1};
        }
    set_text(b->find_child("Text"), "Test advertisement: " + placement);
    banner_ = ObjRef(b);
    if (reports.shown) post(0, reports.shown);
}

bool TestAdService::is_ready(std::string_view placement) const {
    auto it = placements_.find(placement);
    return it != placements_.end() && it->second.ready;
}

void TestAdService::load(const std::string& placement, Done on_loaded, Failed on_failed) {
    if (!initialized_) {
        post(0, [on_failed, placement] {
            if (on_failed) on_failed("NOT_INITIALIZED", "cannot load " + placement + " before initialisation");
        });
        return;
    }
    Placement& p = placements_[placement];
    if (p.ready) {
        if (on_loaded) post(0, on_loaded);
        return;
    }
    if (on_loaded) p.on_loaded.push_back(std::move(on_loaded));
    // A load already under way keeps its one timer, and this caller's report has just joined its
    // list.
    if (p.loading || settings.mode == Settings::Mode::never_ready) {
        p.loading = true;
        return;
    }
    p.loading = true;
    p.ready_at = engine_.now() + settings.load_seconds;
    // With load_seconds at 1.5, a load at 10.0 turns ready in the first tick at or after 11.5.
    post(settings.load_seconds, [this, placement] {
        Placement& q = placements_[placement];
        q.loading = false;
        q.ready = true;
        // Taking the list out first lets a callback show the placement and load it again without
        // growing the vector being walked.
        for (Done& d : std::exchange(q.on_loaded, {}))
            if (d) d();
    });
}

Object* TestAdService::build(const std::string& resource, const std::string& placement) {
    Object* o = engine_.templates().instantiate(resource, &root());
    if (!o) log::warn("ads: cannot show " + placement + ": template " + resource + " is missing");
    return o;
}

void TestAdService::show(const std::string& placement, Finished on_finished) {
    auto fail = [this, on_finished](std::string message) {
        post(0, [on_finished, message] {
            if (on_finished) on_finished(AdCompletion::failed, message);
        });
    };
    if (!is_ready(placement)) return fail(placement + " is not ready");
    // Cleared ahead of the checks below, so a show they refuse also uses up the load.
    placements_[placement].ready = false;  // an advertisement is shown once
    if (settings.mode == Settings::Mode::fail_show) return fail("show refused (test switch)");
    if (panel_) return fail("another advertisement is on screen");
    Object* p = build(settings.panel_template, placement);
    if (!p) return fail("panel template " + settings.panel_template + " is missing");
    panel_ = ObjRef(p);
    showing_ = placement;
    show_ends_ = engine_.now() + settings.show_seconds;
    on_finished_ = std::move(on_finished);
    set_text(p->find_child("Title"), "Test advertisement\n" + placement);
    set_text(p->find_child("Countdown"), std::to_string(static_cast<int>(std::ceil(settings.show_seconds))));
    if (Object* close = p->find_child("Close"))
        if (auto* button = close->get<UiButton>()) button->add_click([this] { close_panel(AdCompletion::skipped); });
}

// The close button and tick can both end a panel; the null check makes a second call do nothing.
// panel_ and on_finished_ are emptied before done runs, so done may open the next panel at once,
// and the log line comes first because such a show overwrites showing_.
void TestAdService::close_panel(AdCompletion completion) {
    Object* p = panel_.get();
    if (!p) return;
    engine_.scene().destroy(p);
    panel_ = ObjRef();
    Finished done = std::exchange(on_finished_, {});
    log::info("ads: " + showing_ + " " + std::string(to_string(completion)));
    if (done) done(completion, {});
}

void TestAdService::tick() {
    const double now = engine_.now();
    if (Object* p = panel_.get()) {
        // Rounding up shows 5 while 4.2 seconds are left and 1 at 0.3, so a running countdown does
        // not show 0.
        const double left = show_ends_ - now;
        if (left <= 0) close_panel(AdCompletion::completed);
        else set_text(p->find_child("Countdown"), std::to_string(static_cast<int>(std::ceil(left))));
    }
    // Reports may post further reports: take the due ones out first.
    std::vector<std::function<void()>> due;
    // Moving the due reports out keeps a report's own post from invalidating the iterator; what it
    // posts waits for a later tick. Reports run in posting order, not by due time.
    for (auto it = posted_.begin(); it != posted_.end();) {
        if (it->due <= now) {
            due.push_back(std::move(it->fn));
            it = posted_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& fn : due) fn();
}

}  // namespace qt
