/*
 * Builds a complete controller scene in one constructor and gives tests short ways to drive it and
 * read it back. Construction wires each object into the fields of `GameAll`, `RewardedAds` and
 * `SliderButton` but runs no frame, so a test can still change settings or services before
 * `boot()` starts the components. After that, tests call the controller directly, let time pass
 * with `run()`, and look at the playing clip, the texts, the locks or the recorded events. The
 * helpers find their parent by the name "Canvas" and the tests reach some children by index, so
 * names and creation order are part of the contract.
 */
#pragma once
// A small controller scene built from the real components: the controller with an animation that
// holds every clip it plays, the home buttons with their lock overlays, labels, the result
// panels with six stars, the rating and promotion panels, the vibration switch, `CandyHome` with
// the two advertisement wrappers, and the settings sliders. Services are the desktop ones, with
// analytics in memory and links recorded.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/register.hpp"
#include "controller/ad_wrappers.hpp"
#include "controller/game_all.hpp"
#include "controller/game_config.hpp"
#include "controller/game_services.hpp"
#include "controller/slider_button.hpp"
#include "platform/ads.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/links.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/services.hpp"
#include "platform/settings_store.hpp"

namespace qt::test {

// Bare names, to be prefixed with "GameAll/" when they are defined. A clip missing from this list
// is not given to the controller's animation.
inline const std::vector<std::string> kControllerClips = {
    "loading", "Start", "Play", "PlayLevelUp", "LevelCompleted", "OpenCreate", "StartGame", "WordrainOn",
    "WordrainOff", "Settings", "Return", "GetSetting", "ReturnPlay", "PlayToHome", "LevelCompletedToHome",
    "StartPlay", "BackToHome", "ToPlayStartInGrop", "ChooseKartToBack"};

// Owns the engine and the recording services it points to; the raw pointers at the end only refer
// to objects owned elsewhere.
struct ControllerWorld {
    // `store` null: the engine's own in-memory settings.
    explicit ControllerWorld(SettingsStore* store = nullptr) : engine(EngineConfig{.seed = 5}) {
        register_game_components();
        register_controller_components();
        engine.settings = store;
        engine.analytics = &events;
        engine.vibration = &pulses;
        auto recorder = std::make_unique<RecordingLinkOpener>();
        // The raw pointer is kept before ownership moves to the services, so tests can read the
        // recorded links. It is valid only while the services hold this opener.
        links = recorder.get();
        platform_services(engine).set_links(std::move(recorder));
        // The cast yields null unless the ad service is the test one, and the advertising tests
        // depend on it being that type.
        ads = dynamic_cast<TestAdService*>(&platform_services(engine).ads());

        Scene& s = engine.scene();
        // The canvas has to exist before the first `label()` or `button()` call, since those look
        // it up by name to use as parent.
        Object& canvas = s.create("Canvas");
        canvas.add<Canvas>();
        Object& ga = s.create("GameAll", &canvas);
        game = &ga.add<GameAll>();
        auto& anim = ga.add<Animation>();
        for (const std::string& name : kControllerClips) anim.clips.push_back(define_clip("GameAll/" + name));
        clip = &anim;

        game->LevelText = label("LevelText", "00");
        game->coinTmText = label("coinTmText", "000");
        game->ReplayCoins = label("ReplayCoins", "0");
        game->LevelInPlayText = label("LevelInPlayText", "00");
        game->Textime = label("Textime", "0:00");
        game->MyName = label("MyName", "");
        game->MyNameInSettings = label("MyNameInSettings", "");
        game->CreateInHome = locked_button("CreateInHome");
        game->MultiplayerInHome = locked_button("MultiplayerInHome");
        game->ringLeft = ObjRef(&button("ringLeft"));
        game->ringRight = ObjRef(&button("ringRight"));
        for (int i = 0; i < 6; ++i) game->Stares.push_back(ObjRef(&s.create("Star" + std::to_string(i), &canvas)));
        game->COMPLETE = ObjRef(&s.create("COMPLETE", &canvas));
        game->FAILED = ObjRef(&s.create("FAILED", &canvas));
        game->NotReady = ObjRef(&s.create("NotReady", &canvas));
        // Starts hidden, so a test that later finds it active knows the controller showed it.
        game->NotReady->set_active(false);
        game->Reward = ObjRef(&s.create("Reward", &canvas));
        // Both objects share one name, so they are told apart by their references and not by a
        // lookup.
        for (ObjRef* r : {&game->RewardAd01, &game->RewardAd02}) {
            *r = ObjRef(&s.create("RewardAd", &canvas));
            (*r)->set_tag("Finish");
        }
        Object& marker = s.create("ScoreImage", &canvas);
        marker.add<UiRect>(Vec2{-7, -25}, Vec2{20, 20});
        game->ScoreImage = ObjRef(&marker);
        Object& rate = s.create("HandRate", &canvas);
        rate.add<Animation>().clips = {define_clip("HandRate/StartRate"), define_clip("HandRate/EndRate")};
        s.create("Text", &rate);
        s.create("Hand", &rate).add<Animation>().clips = {define_clip("HandRate/Point")};
        game->HandRate = ObjRef(&rate);
        Object& promo = s.create("NewPlay", &canvas);
        promo.add<Animation>().clips = {define_clip("NewPlay/Attention")};
        game->NewPlay = ObjRef(&promo);
        Object& vib = s.create("vibrate", &canvas);
        vib.add<UiRect>(Vec2{0, 0}, Vec2{100, 40});
        vib.add<UiSlider>().set_value(1, false);
        game->vibrate = ObjRef(&vib);

        Object& home = s.create("CandyHome");
        home.add<InterstitialAds>();
        rewarded = &home.add<RewardedAds>();
        game->CandyHome = ObjRef(&home);
        Object& levels = s.create("AllLevel", &canvas);
        // Creation order fixes the indices: level n is child n - 1, its face is child 0, and
        // within the face the lock is child 1. The lock of level 4 is therefore child(3),
        // child(0), child(1), the path the rewarded tests use.
        for (int n = 1; n <= 6; ++n) {
            Object& b = s.create("Level" + std::to_string(n), &levels);
            Object& face = s.create("Face", &b);
            s.create("Number", &face);
            s.create("Lock", &face);
        }
        rewarded->AllLevelButtons = ObjRef(&levels);
        rewarded->GameAll = ObjRef(&ga);

        Object& settings = s.create("Settings", &canvas);
        sliders = &settings.add<SliderButton>();
        sliders->musicSlider = ObjRef(&slider("musicSlider", settings));
        sliders->soundSlider = ObjRef(&slider("soundSlider", settings));
    }

    // Registers a half-second clip and returns its resource path for a `clips` list.
    // "GameAll/Start" is stored as "Clips/GameAll/Start" while the clip itself is named "Start",
    // the short form that `playing()` is compared with. A name without a slash is kept whole,
    // because npos + 1 wraps to 0.
    std::string define_clip(const std::string& name) {
        AnimationClip c;
        c.name = name.substr(name.rfind('/') + 1);
        c.length = 0.5;
        const std::string resource = "Clips/" + name;
        clips(engine).define(resource, c);
        return resource;
    }
    ObjRef label(const char* name, const char* text) {
        Object& o = engine.scene().create(name, engine.scene().find("Canvas"));
        o.add<UiText>(text);
        return ObjRef(&o);
    }
    Object& button(const char* name) {
        Object& o = engine.scene().create(name, engine.scene().find("Canvas"));
        o.add<UiRect>(Vec2{0, 0}, Vec2{100, 100});
        o.add<UiButton>();
        return o;
    }
    // The label is created first so that the lock becomes child 1, which is where `locked()` looks
    // for it. The button starts in the state that `locked()` reports as true.
    ObjRef locked_button(const char* name) {
        Object& b = button(name);
        b.get<UiButton>()->interactable = false;
        engine.scene().create("Label", &b);
        engine.scene().create("Lock", &b);
        return ObjRef(&b);
    }
    Object& slider(const char* name, Object& parent) {
        Object& o = engine.scene().create(name, &parent);
        o.add<UiRect>(Vec2{0, 0}, Vec2{300, 40});
        o.add<UiSlider>();
        return o;
    }

    // Runs the first frame: every start, the controller's start-up among them.
    void boot() { engine.frame(1.0 / 60); }
    // Adding 0.5 before the cast rounds to the nearest frame, so a product just under a whole
    // number does not lose one: 1.2 s gives 72 frames.
    void run(double seconds) { engine.run_frames(static_cast<int>(seconds * 60 + 0.5), 60); }

    SettingsStore& prefs() { return engine.prefs(); }
    std::string text(const ObjRef& label) const { return label->get<UiText>()->text; }
    std::string playing() const { return std::string(clip->current_clip()); }
    // Both signs must agree: a button that ignores clicks but has lost its overlay, or the
    // reverse, does not count as locked.
    bool locked(const ObjRef& b) const { return !b->get<UiButton>()->interactable && b->child(1)->active_self(); }
    // Counts stars by their own active flag, so hiding a parent panel does not change the result.
    int visible_stars() const {
        int n = 0;
        for (const ObjRef& s : game->Stares) n += s->active_self() ? 1 : 0;
        return n;
    }

    // The engine keeps pointers to these two recorders, so they are declared before it: members
    // are destroyed in reverse order, and the engine goes first.
    MemoryAnalytics events;
    LoggedVibration pulses;
    Engine engine;
    GameAll* game = nullptr;
    Animation* clip = nullptr;
    RewardedAds* rewarded = nullptr;
    SliderButton* sliders = nullptr;
    RecordingLinkOpener* links = nullptr;
    TestAdService* ads = nullptr;
};

// GoogleTest makes a new fixture object for each test, so every test gets its own scene. It is not
// booted yet; the test does that once its preparations are done.
class Controller : public ::testing::Test, public ControllerWorld {};

}  // namespace qt::test
