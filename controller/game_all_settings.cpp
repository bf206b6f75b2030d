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
#include "platform/services.hpp"
#include "platform/settings_store.hpp"

namespace qt {

namespace {

Animation* animation_of(Object* o) { return o ? o->get<Animation>() : nullptr; }

}  // namespace

void GameAll::OnVibration() {
    SettingsStore& prefs = engine().prefs();
    const UiSlider* s = vibrate ? vibrate->get<UiSlider>() : nullptr;
    if (s && s->value() > 0) {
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
    if (!prefs.has_int("HandRate")) {
        if (auto* a = animation_of(panel)) a->play("StartRate");
        if (auto* a = animation_of(panel ? panel->child(1) : nullptr)) a->play();
        prefs.set_int("HandRate", L);
        return;
    }
    if (prefs.has("Rateit")) return;
    if (L <= prefs.get_int("HandRate") + 3) return;
    if (auto* a = animation_of(panel)) a->play("StartRate");
    prefs.set_int("HandRate", L);
}

void GameAll::Rateit() {
    engine().events().event("Rate_it", 1);
    platform_services(engine()).links().open(game_config(engine()).store_page);
    engine().prefs().set_int("Rateit", 1);
    Object* panel = HandRate.get();
    if (auto* a = animation_of(panel)) a->play("EndRate");
    if (auto* a = animation_of(panel ? panel->child(1) : nullptr)) a->stop();
}

void GameAll::Maybelater() {
    engine().events().event("Maybe_later", 1);
    Object* panel = HandRate.get();
    if (auto* a = animation_of(panel)) a->play("EndRate");
    if (auto* a = animation_of(panel ? panel->child(1) : nullptr)) a->stop();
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
}

void GameAll::maybeLater() {
    engine().events().event("Wordrain_maybeLater", 1);
    wordrain = 1;  // for this run only: the promotion returns at the next start
    play_clip("WordrainOff");
    if (auto* a = animation_of(NewPlay.get())) a->stop();
}

void GameAll::PrivacyPolicy() {
    engine().events().event("PrivacyPolicy_View", 1);
    platform_services(engine()).links().open(game_config(engine()).privacy_policy);
}

}  // namespace qt
