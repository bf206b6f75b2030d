// Settings and the player-facing services: the vibration switch, the rating panel and the
// store's review flow, the promotion of the maker's other game, the privacy link.
#include "controller/game_all.hpp"
#include "controller/game_config.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/links.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/services.hpp"
#include "platform/templates.hpp"
#include "platform/settings_store.hpp"

namespace qt {

namespace {

Animation* animation_of(Object* o) { return o ? o->get<Animation>() : nullptr; }

}  // namespace

void GameAll::OnVibration() {
    SettingsStore& prefs = engine().prefs();
    UiSlider* s = vibrate ? vibrate->get<UiSlider>() : nullptr;
    // A switch, not a slider: a press settles on the nearer end (the middle counts as on), so it
    // never stays half way.
    const bool on = s && s->value() >= 0.5f;
    if (s) s->set_value(on ? 1.0f : 0.0f, false);
    if (on == vibratOn && prefs.has_int("Vibration")) return;  // a press that changed nothing
    if (on) {
        prefs.set_int("Vibration", 1);
        engine().vibrator().vibrate(40);
        vibratOn = true;
    } else {
        prefs.set_int("Vibration", 0);
        vibratOn = false;
    }
}

void GameAll::ToRequireRate() {
    SettingsStore& prefs = engine().prefs();
    const int L = levelupNum;
    if (L <= Maybe * 25) return;
    Object* panel = HandRate.get();
    if (!panel) return;
    if (!prefs.has_int("HandRate")) {
        prefs.set_int("HandRate", L);
        start_sequence(showRate(true));
        return;
    }
    if (prefs.has("Rateit")) return;
    if (L <= prefs.get_int("HandRate") + 3) return;
    prefs.set_int("HandRate", L);
    start_sequence(showRate(false));
}

Sequence GameAll::showRate(bool first) {
    // The panel waits for the result panel to finish arriving, then takes its place over the
    // dimmed screen; it is never stacked on top of it. Closing it brings the result back.
    co_await next_frame();
    while (auto* a = object().get<Animation>()) {
        if (!a->is_playing()) break;
        co_await next_frame();
    }
    Object* panel = HandRate.get();
    if (!panel) co_return;
    Object* result = resolve_path(&object(), "Canvas/Result");
    rate_hid_result_ = result && result->active_self();
    if (rate_hid_result_) result->set_active(false);
    if (auto* a = animation_of(panel)) a->play("StartRate");
    if (first)
        if (auto* a = animation_of(panel->child(1))) a->play();
}

void GameAll::close_rate() {
    Object* panel = HandRate.get();
    if (auto* a = animation_of(panel)) a->play("EndRate");
    if (auto* a = animation_of(panel ? panel->child(1) : nullptr)) a->stop();
    if (rate_hid_result_)
        if (Object* result = resolve_path(&object(), "Canvas/Result")) result->set_active(true);
    rate_hid_result_ = false;
}

void GameAll::Rateit() {
    engine().events().event("Rate_it", 1);
    platform_services(engine()).links().open(game_config(engine()).store_page);
    engine().prefs().set_int("Rateit", 1);
    close_rate();
}

void GameAll::Maybelater() {
    engine().events().event("Maybe_later", 1);
    close_rate();
    Maybe = Maybe + 1;
    engine().prefs().set_int("Maybe", Maybe);
}

Sequence GameAll::requireRate() {
    _reviewManager = &platform_services(engine()).review();
    struct Request {
        bool done = false;
        std::optional<ReviewTicket> ticket;
        std::string error;
    };
    // Shared with the service's report, which may come after this sequence has ended.
    auto request = std::make_shared<Request>();
    _reviewManager->request_review([request](std::optional<ReviewTicket> t, const std::string& error) {
        request->ticket = t;
        request->error = error;
        request->done = true;
    });
    while (!request->done) co_await next_frame();
    if (!request->ticket) {
        log::info("review: no ticket (" + request->error + ")");
        co_return;
    }
    _playReviewInfo = request->ticket;
    auto launched = std::make_shared<bool>(false);
    _reviewManager->launch_review(*_playReviewInfo, [launched] { *launched = true; });
    while (!*launched) co_await next_frame();
    _playReviewInfo.reset();
}

void GameAll::Wordrain() {
    engine().events().event("Wordrain", 1);
    platform_services(engine()).links().open(game_config(engine()).other_game_page);
    engine().prefs().set_int("wordrain", 1);
    wordrain = 1;
    play_clip("WordrainOff");
    if (auto* a = animation_of(NewPlay.get())) a->stop();
    start_sequence(playAfterPromotion());
}

void GameAll::maybeLater() {
    engine().events().event("Wordrain_maybeLater", 1);
    wordrain = 1;  // for this run only: the promotion returns at the next start
    play_clip("WordrainOff");
    if (auto* a = animation_of(NewPlay.get())) a->stop();
    start_sequence(playAfterPromotion());
}

Sequence GameAll::playAfterPromotion() {
    // The promotion came up in place of the level the player asked for: once it has gone, the
    // level starts without a second PLAY.
    if (!promotion_then_play_) co_return;
    promotion_then_play_ = false;
    co_await next_frame();
    while (auto* a = object().get<Animation>()) {
        if (!a->is_playing()) break;
        co_await next_frame();
    }
    PlayAnimationStartGame();
}

void GameAll::PrivacyPolicy() {
    engine().events().event("PrivacyPolicy_View", 1);
    platform_services(engine()).links().open(game_config(engine()).privacy_policy);
}

}  // namespace qt
