#include "controller/game_all.hpp"

#include <cstdio>

#include "platform/engine.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/services.hpp"
#include "platform/settings_store.hpp"
#include "platform/templates.hpp"

namespace qt {

GameAll* GameAll::find(Scene& scene) {
    Object* o = scene.find("GameAll");
    return o ? o->get<GameAll>() : nullptr;
}

void GameAll::fields(FieldVisitor& v) {
    v.field("RePlayAD", RePlayAD);
    v.field("Stares", Stares);
    v.field("CreateInHome", CreateInHome);
    v.field("MultiplayerInHome", MultiplayerInHome);
    v.field("coinTmText", coinTmText);
    v.field("Textime", Textime);
    v.field("MyName", MyName);
    v.field("CandyHome", CandyHome);
    v.field("CandyCardHome", CandyCardHome);
    v.field("TimeEndInGrop", TimeEndInGrop);
    v.field("Stars", Stars);
    v.field("LevelText", LevelText);
    v.field("LevelInPlayText", LevelInPlayText);
    v.field("COMPLETE", COMPLETE);
    v.field("FAILED", FAILED);
    v.field("ringRight", ringRight);
    v.field("ringLeft", ringLeft);
    v.field("hand", hand);
    v.field("ScoreImage", ScoreImage);
    v.field("ReplayCoins", ReplayCoins);
    v.field("NotReady", NotReady);
    v.field("GoLevel", GoLevel);
    v.field("levelupNum", levelupNum);
    v.field("coins", coins);
    v.field("Star", Star);
}

bool GameAll::invoke(std::string_view op) {
    if (op == "MouseDownKart") MouseDownKart();
    else if (op == "coinsAdd") coinsAdd();
    else if (op == "OpenButton") OpenButton();
    else return false;
    return true;
}

std::string GameAll::format_number(int value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    return buf;
}

void GameAll::set_label(const ObjRef& label, const std::string& text) {
    if (Object* o = label.get())
        if (auto* t = o->get<UiText>()) t->text = text;
}

void GameAll::show(const ObjRef& object, bool shown) {
    if (Object* o = object.get()) o->set_active(shown);
}

void GameAll::play_clip(std::string_view clip) {
    if (auto* a = object().get<Animation>()) a->play(clip);
}

void GameAll::ToVibration(int ms) {
    if (vibratOn) engine().vibrator().vibrate(ms);
}

void GameAll::MouseDownKart() {
    for (const ObjRef& r : {ringLeft, ringRight})
        if (Object* o = r.get())
            if (auto* b = o->get<UiButton>()) b->interactable = false;
}

void GameAll::LevelCompleted(bool levelup) {
    ++outcome.rounds;
    outcome.cleared = levelup;
    SettingsStore& prefs = engine().prefs();
    for (const ObjRef& s : Stares) show(s, false);
    if (levelup) {
        set_label(LevelInPlayText, format_number(LevelInPlay - 1, 2));
        for (const ObjRef& s : Stares) show(s, true);
        // Stars by attempts and by the seconds from the card's start to the drop.
        int stars = 0;
        std::vector<int> hide;
        if (FirstOpenLevel <= 1) {
            if (TimeEnd > 45) {
                stars = 1;
                hide = {1, 2, 4, 5};
            } else if (TimeEnd > 15) {
                stars = 2;
                hide = {2, 5};
            } else {
                stars = 3;
            }
        } else if (FirstOpenLevel == 2) {
            stars = 2;
            hide = {2, 5};
        } else {
            hide = {0, 1, 2, 3, 4, 5};
        }
        for (int i : hide)
            if (i < static_cast<int>(Stares.size())) show(Stares[i], false);
        Star += stars;
        show(COMPLETE, true);
        show(FAILED, false);
        coins += coinsinlevel;
        coinsinlevel = 0;
        set_label(coinTmText, format_number(coins, 3));
        prefs.set_int("coins", coins);
    } else {
        set_label(coinTmText, format_number(coins, 3));
        show(COMPLETE, false);
        show(FAILED, true);
        coinsinlevel = 0;
        const int price = coins <= 12 ? std::min(coins, 3) : coins / 4;
        RePlayCoins = price;
        coins -= price;
        prefs.set_int("coins", coins);
        set_label(ReplayCoins, std::to_string(price));
        set_label(LevelInPlayText, format_number(LevelInPlay, 2));
    }
    for (const ObjRef& r : {ringLeft, ringRight})
        if (Object* o = r.get())
            if (auto* b = o->get<UiButton>()) b->interactable = true;
}

void GameAll::ScoreAdd(int Si) {
    SettingsStore& prefs = engine().prefs();
    prefs.set_int("Star", Star);
    Score = Si;
    prefs.set_int("Score", Si);
    if (Object* marker = ScoreImage.get()) {
        // At level 1 no stars could have been earned yet: the marker stays at the start.
        const int most = 3 * levelupNum - 3;
        const float x = most > 0 ? static_cast<float>(Star) / static_cast<float>(most) * 150.0f : 0.0f;
        if (auto* rect = marker->get<UiRect>()) rect->anchored_position = {x, -25};
    }
}

void GameAll::PlayAnimationLevelComplete(int il) {
    play_clip("LevelCompleted");
    if (il == 1) {
        if (Object* burst = engine().templates().instantiate("Particle/Lights_Burst", {0, 5, 0}, object().rotation_z(),
                                                             &object())) {
            scene().destroy(burst, 1.0);
        }
    }
}

void GameAll::OpenButton() {
    const int value = engine().prefs().get_int("OpenButton", 0);
    auto unlock = [](const ObjRef& button) {
        Object* o = button.get();
        if (!o) return;
        if (Object* lock = o->child(1)) lock->set_active(false);
        if (auto* b = o->get<UiButton>()) b->interactable = true;
    };
    if (value == 1 || value == 2) unlock(CreateInHome);
    if (value == 2) unlock(MultiplayerInHome);
}

void GameAll::ResultPlayInGrop(float ChildStay, float ChildAll) {
    ++outcome.group_rounds;
    outcome.stay = ChildStay;
    outcome.all = ChildAll;
}

void GameAll::coinsAdd() {
    if (playinlevel) {
        ++coinsinlevel;
        set_label(coinTmText, format_number(coins + coinsinlevel, 3));
    } else if (playincreate) {
        ++coinsincreate;
    } else if (playingrop) {
        ++coinsingrop;
        set_label(coinTmText, format_number(coins + coinsingrop, 3));
    }
}

}  // namespace qt
