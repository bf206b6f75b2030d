/*
 * Sets the controller up from the configuration and the saved settings, and holds small helpers
 * for labels, visibility and clips. Start-up applies the configuration first, then reads the saved
 * keys, brings the numbers into range and shows them on the home screen. The group countdown and
 * the home notice run as sequences that each carry a serial number, so a newer one leaves the
 * older one without effect. Two tables tie members to strings, the names by which scene data and
 * clip events reach them.
 */
#include "controller/game_all.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controller/game_config.hpp"
#include "groups/database_viwe_grops.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/operation.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/services.hpp"
#include "platform/settings_store.hpp"

namespace qt {

namespace {
// Far above anything a player reaches, far below where a sum of them could overflow.
constexpr int kMaxSavedLevel = 100000;
constexpr int kMaxSavedCoins = 100000000;
// Three stars for each level, so this limit follows the level limit: 3 * 100000 = 300000.
constexpr int kMaxSavedStars = 3 * kMaxSavedLevel;
}  // namespace


GameAll* GameAll::find(Scene& scene) {
    Object* o = scene.find("GameAll");
    return o ? o->get<GameAll>() : nullptr;
}

void GameAll::quit(Scene& scene) {
    if (GameAll* g = find(scene)) g->on_quit();
}

// The strings are the names the scene data uses, so a member may be renamed in the code only if
// its string stays the same. State that is not listed, such as `touch`, `My_Name` and `Ch`, is not
// visited.
void GameAll::fields(FieldVisitor& v) {
    v.field("RePlayAD", RePlayAD);
    v.field("Reward", Reward);
    v.field("RewardAd01", RewardAd01);
    v.field("RewardAd02", RewardAd02);
    v.field("vibrate", vibrate);
    v.field("vibratOn", vibratOn);
    v.field("Stares", Stares);
    v.field("CreateInHome", CreateInHome);
    v.field("MultiplayerInHome", MultiplayerInHome);
    v.field("Audio_Play", Audio_Play);
    v.field("Audio_Wood", Audio_Wood);
    v.field("Audio_Kart", Audio_Kart);
    v.field("coinTmText", coinTmText);
    v.field("Textime", Textime);
    v.field("MyName", MyName);
    v.field("ChooseKartHome", ChooseKartHome);
    v.field("CandyHome", CandyHome);
    v.field("CandyCardHome", CandyCardHome);
    v.field("ButtonGrop", ButtonGrop);
    v.field("ChooseKart", ChooseKart);
    v.field("MyKart", MyKart);
    v.field("ChooseKartLevel", ChooseKartLevel);
    v.field("WinCreateCard", WinCreateCard);
    v.field("ImageWinCreateCard", ImageWinCreateCard);
    v.field("CreateNotice", CreateNotice);
    v.field("CreateLevelText", CreateLevelText);
    v.field("AllLevelButtons", AllLevelButtons);
    v.field("Ss", Ss);
    v.field("CardString", CardString);
    v.field("KartInCreateplay", KartInCreateplay);
    v.field("StartTime", StartTime);
    v.field("EndTime", EndTime);
    v.field("LevelCreate", LevelCreate);
    v.field("KartNamper", KartNamper);
    v.field("FirstTime", FirstTime);
    v.field("OpenAGrop", OpenAGrop);
    v.field("ChooseKartOpen", ChooseKartOpen);
    v.field("InputKeyboard", InputKeyboard);
    v.field("KeyboardNotice", KeyboardNotice);
    v.field("MyNameInSettings", MyNameInSettings);
    v.field("Stop", Stop);
    v.field("TimeEndInGrop", TimeEndInGrop);
    v.field("MyKartNew", MyKartNew);
    v.field("playinlevel", playinlevel);
    v.field("playincreate", playincreate);
    v.field("playingrop", playingrop);
    v.field("coinsinlevel", coinsinlevel);
    v.field("coinsincreate", coinsincreate);
    v.field("coinsingrop", coinsingrop);
    v.field("coins", coins);
    v.field("Score", Score);
    v.field("Stars", Stars);
    v.field("LevelText", LevelText);
    v.field("Star", Star);
    v.field("StartTimeInLevel", StartTimeInLevel);
    v.field("LevelInPlayText", LevelInPlayText);
    v.field("LevelInPlay", LevelInPlay);
    v.field("COMPLETE", COMPLETE);
    v.field("FAILED", FAILED);
    v.field("ringRight", ringRight);
    v.field("ringLeft", ringLeft);
    v.field("hand", hand);
    v.field("playHand", playHand);
    v.field("levelupNum", levelupNum);
    v.field("CandyHand", CandyHand);
    v.field("HandPlay", HandPlay);
    v.field("Firstjoin", Firstjoin);
    v.field("Viewport", Viewport);
    v.field("TimeEnd", TimeEnd);
    v.field("FirstOpenLevel", FirstOpenLevel);
    v.field("ScoreImage", ScoreImage);
    v.field("ReplayCoins", ReplayCoins);
    v.field("RePlayCoins", RePlayCoins);
    v.field("AdsReady", AdsReady);
    v.field("NotReady", NotReady);
    v.field("BackKart", BackKart);
    v.field("OpenChooseKart", OpenChooseKart);
    v.field("HandRate", HandRate);
    v.field("GoLevel", GoLevel);
    v.field("NewPlay", NewPlay);
    v.field("HomeNotice", HomeNotice);
    v.field("DataNotice", DataNotice);
    v.field("RoundLevelText", RoundLevelText);
    v.field("StarFill", StarFill);
    v.field("StarCount", StarCount);
    v.field("RoundHint", RoundHint);
}

// The table is built on the first call and shared from then on. Members that return a Sequence are
// wrapped so that start_sequence runs them. PlayAnimationReturn and KeyboardSelect appear twice,
// once for each form of argument the data may give, so both entries of a pair must stay.
const Operations<GameAll>& GameAll::operations() {
    static const Operations<GameAll> table{
        op("OpenButton", &GameAll::OpenButton),
        op_do<GameAll>("TestTime", [](GameAll& g) { g.start_sequence(g.TestTime(g.TimeEndInGrop)); }),
        op("PlayAnimationStart", &GameAll::PlayAnimationStart),
        op("PlayAnimationPlay", &GameAll::PlayAnimationPlay),
        op("ToPlayLevelStart", &GameAll::ToPlayLevelStart),
        op("DestroyCandyHomeChild", &GameAll::DestroyCandyHomeChild),
        op("PlayAnimationPlayLevelUp", &GameAll::PlayAnimationPlayLevelUp),
        op("coinsAdd", &GameAll::coinsAdd),
        op("RuternCoins", &GameAll::RuternCoins),
        op("AddCoins", &GameAll::AddCoins),
        op_do<GameAll>("handAnimation", [](GameAll& g) { g.start_sequence(g.handAnimation()); }),
        op("MouseDownKart", &GameAll::MouseDownKart),
        op("TurnKart", &GameAll::TurnKart),
        op("LockedButton", &GameAll::LockedButton),
        op("PlayAnimationStartGame", &GameAll::PlayAnimationStartGame),
        op("PlayAnimationStartPlay", &GameAll::PlayAnimationStartPlay),
        op("PlayAnimationToPlayStartInGrop", &GameAll::PlayAnimationToPlayStartInGrop),
        op("PlayAnimationSettings", &GameAll::PlayAnimationSettings),
        // The settings panel's back button names no panel to return from.
        op_do<GameAll>("PlayAnimationReturn", [](GameAll& g) { g.PlayAnimationReturn(0); }),
        op("PlayAnimationReturn", &GameAll::PlayAnimationReturn),
        op("PlayAnimationGetSetting", &GameAll::PlayAnimationGetSetting),
        op("PlayAnimationReturnPlay", &GameAll::PlayAnimationReturnPlay),
        op("PlayAnimationPlayToHome", &GameAll::PlayAnimationPlayToHome),
        op("PlayAnimationLevelCompletedToHome", &GameAll::PlayAnimationLevelCompletedToHome),
        op("PlayAnimationBackToHome", &GameAll::PlayAnimationBackToHome),
        op("ChooseKartToBack", &GameAll::ChooseKartToBack),
        op("AudioPlay", &GameAll::AudioPlay),
        op("AudioWoodPlay", &GameAll::AudioWoodPlay),
        op("AudioCharmPlay", &GameAll::AudioCharmPlay),
        op("OnVibration", &GameAll::OnVibration),
        op("ToRequireRate", &GameAll::ToRequireRate),
        op("Rateit", &GameAll::Rateit),
        op("Maybelater", &GameAll::Maybelater),
        op_do<GameAll>("requireRate", [](GameAll& g) { g.start_sequence(g.requireRate()); }),
        op("Wordrain", &GameAll::Wordrain),
        op("maybeLater", &GameAll::maybeLater),
        op("PrivacyPolicy", &GameAll::PrivacyPolicy),
        op("AllLevel", &GameAll::AllLevel),
        op("PlayAnimationHomeToCreateGame", &GameAll::PlayAnimationHomeToCreateGame),
        op("PlayAnimationCreateGameToHome", &GameAll::PlayAnimationCreateGameToHome),
        op("PlayAnimationCreateGame", &GameAll::PlayAnimationCreateGame),
        op("PlayAnimationChooseKartToCreate", &GameAll::PlayAnimationChooseKartToCreate),
        op("PlayAnimationGoCreateGame", &GameAll::PlayAnimationGoCreateGame),
        op("PlayAnimationToCreateGame", &GameAll::PlayAnimationToCreateGame),
        op("DestroyCandyHomeToCreat", &GameAll::DestroyCandyHomeToCreat),
        op("PlayAnimationWinCreateCard", &GameAll::PlayAnimationWinCreateCard),
        op("PlayAnimationGoWin", &GameAll::PlayAnimationGoWin),
        op("PlayAnimationTestBuild", &GameAll::PlayAnimationTestBuild),
        op("PlayAnimationReturnBuild", &GameAll::PlayAnimationReturnBuild),
        op("KartInCreatePlay", &GameAll::KartInCreatePlay),
        op("PlayAnimationCreateGameBack", &GameAll::PlayAnimationCreateGameBack),
        op("PlayAnimationMultiplayer", &GameAll::PlayAnimationMultiplayer),
        op("AfterPlayAnimationMultiplayer", &GameAll::AfterPlayAnimationMultiplayer),
        op("PlayAnimationOpenGrop", &GameAll::PlayAnimationOpenGrop),
        op("PlayAnimationBackToGrops", &GameAll::PlayAnimationBackToGrops),
        op("PlayAnimationChooseKart", &GameAll::PlayAnimationChooseKart),
        op("AfterChooseKart", &GameAll::AfterChooseKart),
        op("PlayAnimationMultiplayerToHome", &GameAll::PlayAnimationMultiplayerToHome),
        op("buttonOpenGrop", &GameAll::buttonOpenGrop),
        op_do<GameAll>("HandFirstjoin", [](GameAll& g) { g.start_sequence(g.HandFirstjoin()); }),
        op("ToPlayLevelInGrops", &GameAll::ToPlayLevelInGrops),
        op("ToPlayInGropStart", &GameAll::ToPlayInGropStart),
        op("PlayAnimatioReturnToMyGrop", &GameAll::PlayAnimatioReturnToMyGrop),
        op("SetMyName", &GameAll::SetMyName),
        op_key("KeyboardSelect", &GameAll::KeyboardSelect),
        // A digit key reads as a number.
        {"KeyboardSelect", ArgKind::integer,
         [](GameAll& g, const OperationCall& c) { g.KeyboardSelect(std::to_string(c.integer)); }},
        op("KeyboardDel", &GameAll::KeyboardDel),
        op("KeyboardClose", &GameAll::KeyboardClose),
    };
    return table;
}

// Pads with zeros to at least `digits` characters: (7, 3) gives "007", while (1234, 3) stays
// "1234". A minus sign takes up one place of the width, so (-5, 3) gives "-05".
std::string GameAll::format_number(int value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*d", digits, value);
    return buf;
}

// 125 seconds gives 125 / 60 = 2 and 125 % 60 = 5, shown as "2:05". Minutes do not roll over into
// hours: 3600 shows as "60:00".
std::string GameAll::format_countdown(int seconds) {
    const int s = std::max(seconds, 0);
    return std::to_string(s / 60) + ":" + format_number(s % 60, 2);
}

// A reference without an object, or an object without a UiText, is passed over silently, so a
// scene may leave out a label.
void GameAll::set_label(const ObjRef& label, const std::string& text) {
    if (Object* o = label.get())
        if (auto* t = o->get<UiText>()) t->text = text;
}

void GameAll::show(const ObjRef& object, bool shown) {
    if (Object* o = object.get()) o->set_active(shown);
}

void GameAll::set_interactable(const ObjRef& button, bool on) {
    if (Object* o = button.get())
        if (auto* b = o->get<UiButton>()) b->interactable = on;
}

// Clip events call operations by name, so on an object without an Animation neither the transition
// nor the calls that hang on its events happen.
void GameAll::play_clip(std::string_view clip) {
    if (auto* a = object().get<Animation>()) a->play(clip);
}

// At levelupNum 5 the most is 3 * 5 - 3 = 12 stars. With 9 stars `full` is 0.75: the marker goes
// to x = 112.5, the fill ends at three quarters and the count reads "9 / 12".
void GameAll::place_star_marker() {
    Object* marker = ScoreImage.get();
    // Without the marker the fill and the count are left as they are too.
    if (!marker) return;
    // The most stars the levels won so far could give. At level 1 that is none: the marker
    // stays at the start instead of being sent to an infinite position.
    const int most = 3 * levelupNum - 3;
    // The clamp keeps the marker on the bar when there are more stars than `most`, for instance
    // when GoLevel sets a low level over a high saved star count. The count still shows the real
    // number.
    const float full = most > 0 ? std::clamp(static_cast<float>(Star) / static_cast<float>(most), 0.0f, 1.0f) : 0.0f;
    if (auto* rect = marker->get<UiRect>()) rect->anchored_position = {full * 150.0f, -25};
    // The bar fills up to the marker; the count beside it says how many of how many.
    if (Object* fill = StarFill.get())
        if (auto* rect = fill->get<UiRect>()) rect->anchor_max = {full, 1};
    set_label(StarCount, std::to_string(std::max(Star, 0)) + " / " + std::to_string(std::max(most, 0)));
}

void GameAll::start() {
    SettingsStore& prefs = engine().prefs();
    const GameConfig& config = game_config(engine());
    // Each configuration entry is optional; one that is not set leaves the field at the value it
    // already had. This has to come before the saved level is read, because GoLevel decides
    // whether it is read at all.
    if (config.RePlayAD) RePlayAD = *config.RePlayAD;
    if (config.GoLevel) GoLevel = *config.GoLevel;
    if (config.TimeEndInGrop) TimeEndInGrop = *config.TimeEndInGrop;

    touch = true;
    // Phones (6.5 inches or less across) are held upright; tablets keep the system's choice.
    Screen& s = screen(engine());
    // Without a positive dpi the size in inches cannot be worked out, so no orientation is asked
    // for. A screen of 1080 x 1920 at 400 dpi is 2.7 x 4.8 inches, about 5.5 across, and is held
    // upright.
    if (s.dpi > 0) {
        const double w = s.width / static_cast<double>(s.dpi), h = s.height / static_cast<double>(s.dpi);
        if (std::sqrt(h * h + w * w) <= 6.5) s.request_portrait();
    }
    vibratOn = true;
    play_clip("loading");
    // The local services need nothing to be ready; the continuation runs at once.
    OnCloudReady(true, "Available");
    // With no saved key vibration stays on, as set above. A saved 1 keeps it on and any other
    // number turns it off.
    if (prefs.has_int("Vibration")) vibratOn = prefs.get_int("Vibration") == 1;
    if (!prefs.has_int("FirstOpenLevel")) prefs.set_int("FirstOpenLevel", 0);
    if (prefs.has_int("OpenButton")) OpenButton();
    if (prefs.has_string("MyName")) {
        My_Name = prefs.get_string("MyName");
        set_label(MyName, My_Name);
        set_label(MyNameInSettings, My_Name);
    }
    // A GoLevel above 0 takes the place of the saved level, which is then not read. A saved level
    // of 0 or less becomes 1, so the star bar's `most` cannot fall below 0 because of it.
    if (GoLevel > 0) levelupNum = GoLevel;
    else if (prefs.has_int("levelupNum")) levelupNum = std::clamp(prefs.get_int("levelupNum"), 1, kMaxSavedLevel);
    set_label(LevelText, format_number(levelupNum, 2));
    if (prefs.has_int("LevelCreate")) LevelCreate = std::clamp(prefs.get_int("LevelCreate"), 0, 1000);
    // Saved numbers are outside input: a balance below 0, or one saved as something other than a
    // number, shows and counts as 0; every number is clamped to what the game can reach, so that
    // adding a win's coins or stars can never overflow.
    coins = prefs.has_int("coins") ? std::clamp(prefs.get_int("coins"), 0, kMaxSavedCoins) : 0;
    show_coins();
    if (prefs.has_int("Star")) Star = std::clamp(prefs.get_int("Star"), 0, kMaxSavedStars);
    // Reads both levelupNum and Star, so it has to follow the lines that restore them.
    place_star_marker();
    // The home screen's notice says when progress is not kept (an unwritable folder) or when the
    // saved progress could not be read (a damaged or emptied settings file), so play starts over.
    if (!prefs.persistent()) {
        // The unwritable store is tested first, so it hides the message about lost values when
        // both apply. The text is not set in this case: the label keeps what it already says.
        show(DataNotice, true);
    } else if (prefs.lost_saved_values()) {
        set_label(DataNotice, "saved progress could not be read: play starts over");
        show(DataNotice, true);
    } else {
        show(DataNotice, false);
    }
    if (prefs.has_int("wordrain")) wordrain = prefs.get_int("wordrain");
    if (prefs.has_int("Maybe")) Maybe = prefs.get_int("Maybe");
    // Each of the keys "L0" to "L3" starts with its own number, so "L2" holds 2. A key that exists
    // is left alone, which keeps what an earlier run saved.
    for (int n = 0; n <= 3; ++n) {
        const std::string key = "L" + std::to_string(n);
        if (!prefs.has_int(key)) prefs.set_int(key, n);
    }
    // The vibration switch of the settings screen shows the saved state.
    if (Object* o = vibrate.get())
        if (auto* slider = o->get<UiSlider>()) {
            // The value is set before the handler is added, so restoring the saved state does not
            // reach OnVibration as if the player had moved the switch.
            slider->set_value(vibratOn ? 1.0f : 0.0f, false);
            // The handler ignores the slider's new value and holds a plain `this`, so the
            // controller must live as long as the slider can call it.
            slider->add_changed([this](float) { OnVibration(); });
        }
}

// The floor of 0 applies to the display only; `coins` itself is not changed. A balance of 7 shows
// as "007".
void GameAll::show_coins() { set_label(coinTmText, format_number(std::max(coins, 0), 3)); }

// Only 2 selects the text about groups; every other value gives the one about create mode.
void GameAll::LockedButton(int which) {
    set_label(HomeNotice, which == 2 ? "build your first card in CREATE to open GROUPS"
                                     : "win level 5 to open CREATE");
    show(HomeNotice, true);
    // The serial goes up before the wait starts, which makes this notice the current one and any
    // earlier wait out of date.
    start_sequence(hideHomeNotice(++home_notice_serial_));
}

// Hides the notice only if no later tap has renewed it. With a second tap one second after the
// first, the first wait ends at 2.5 s, finds a newer serial and leaves the notice up; the second
// wait hides it at 3.5 s.
Sequence GameAll::hideHomeNotice(std::uint64_t serial) {
    co_await wait(2.5);
    if (serial == home_notice_serial_) show(HomeNotice, false);
}

void GameAll::OnCloudReady(bool available, std::string_view status) {
    if (available) engine().events().login();
    else log::error("cloud dependencies are not available: " + std::string(status));
}

void GameAll::OpenButton() {
    // A missing key reads as 0, which unlocks nothing. Nothing here locks a button again, so
    // repeated calls do no harm and a lower value does not take an unlock back.
    const int value = engine().prefs().get_int("OpenButton", 0);
    auto unlock = [](const ObjRef& button) {
        Object* o = button.get();
        if (!o) return;
        // The lock and the press catcher over the button that explains it.
        if (Object* lock = o->child(1)) lock->set_active(false);
        if (auto* b = o->get<UiButton>()) b->interactable = true;
    };
    // The values build on each other: 1 opens create mode, and 2 opens create mode and the online
    // button together.
    if (value == 1 || value == 2) unlock(CreateInHome);
    if (value == 2) unlock(MultiplayerInHome);
}

// Started with 2, the label reads "0:02", then "0:01" after one second and "0:00" after two, and
// the match ends in that same step. A start of 0 or less still waits one second before it ends the
// match.
Sequence GameAll::TestTime(int tm) {
    // One countdown per match: a newer one, or the drop (`Stop`), ends this one, also when it
    // notices only after its wait.
    const std::uint64_t serial = ++countdown_serial_;
    // The full time is shown at once, since the loop writes the label only after its first second.
    set_label(Textime, format_countdown(tm));
    for (;;) {
        if (Stop || serial != countdown_serial_) co_return;
        co_await wait(1.0);
        if (Stop || serial != countdown_serial_) co_return;
        tm = tm - 1;
        set_label(Textime, format_countdown(tm));
        if (tm > 0) continue;
        // The board is the first child of `CandyHome`. It is destroyed before the result is
        // reported, and an empty holder is no obstacle to the report.
        if (Object* home = CandyHome.get())
            if (Object* board = home->child(0)) scene().destroy(board);
        // Set before the report, so the flag already holds while ResultPlayInGrop runs.
        group_timed_out_ = true;
        // Reports 100 of 100 candies as left, whatever the board really held, so running out of
        // time counts as having cleared nothing.
        ResultPlayInGrop(100, 100);
        co_return;
    }
}

void GameAll::ToVibration(int Vibr) {
    if (vibratOn) engine().vibrator().vibrate(Vibr);
}

// The group handling comes first and runs at every level; only the review depends on progress. The
// review sequence is started here but not waited for.
void GameAll::on_quit() {
    on_quit_groups();
    if (levelupNum > 40) start_sequence(requireRate());
}

// The group database is looked up on the controller's own object; when it is absent there is
// nothing to close down.
void GameAll::on_quit_groups() {
    if (auto* db = object().get<DatabaseViweGrops>()) db->on_quit();
}

}  // namespace qt
