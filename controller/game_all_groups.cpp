// The group screens: the multiplayer screen (the day's six slots), the standings of one group and
// the card chooser, the first-join hint, and the board side of a group match (the group board,
// the countdown and the round's end). The online work behind them is DatabaseViweGrops'.
#include <algorithm>

#include "board/board.hpp"
#include "controller/game_all.hpp"
#include "create/card_slots.hpp"
#include "groups/choose_kart_go.hpp"
#include "groups/database_viwe_grops.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/templates.hpp"

namespace qt {

namespace {

// Moves the player through the group screens and runs the board side of a group round. OpenAGrop
// and ChooseKartOpen record which screen is up, and PlayAnimationMultiplayerToHome reads them to
// choose where back leads. Picking a card in AfterChooseKart joins the group, while picking an
// empty slot opens the editor instead. A round goes from ToPlayLevelInGrops, which places the
// board, to ToPlayInGropStart, which starts the clock, and ends in ResultPlayInGrop, which banks
// the coins and hands the result to DatabaseViweGrops.
DatabaseViweGrops* groups_of(Object& controller) {
    return controller.get<DatabaseViweGrops>();
}

// The chooser steps through levels 1 to 24. PlayAnimationChooseKartToCreate also checks Ch against
// CreateList::kLevels, so a change here has to fit that limit.
constexpr int kChooserLevels = 24;

}  // namespace

void GameAll::PlayAnimationMultiplayer() {
    engine().events().event("Multiplayer_View", 1);
    play_clip("Multiplayer");  // its first event opens the day's groups (ViweGrops)
    // Both flags are lowered so that back leads home from this screen.
    OpenAGrop = false;
    ChooseKartOpen = false;
}

void GameAll::AfterPlayAnimationMultiplayer() {
    for (const ObjRef& b : ButtonGrop)
        if (Object* o = b.get())
            if (Object* first = o->child(0)) first->set_tag("B");
}

void GameAll::PlayAnimationOpenGrop(int Group) {
    DatabaseViweGrops* db = groups_of(object());
    // A press does nothing until the database component has ValueEvent set, and the slot must lie
    // from 0 to kGroupSlots - 1.
    if (!db || !db->ValueEvent || Group < 0 || Group >= DatabaseViweGrops::kGroupSlots) return;
    OpenAGrop = true;
    engine().events().event("Group_View", Group);
    db->StartDatabase(Group);
    play_clip("OpenGrops");
}

void GameAll::PlayAnimationBackToGrops() {
    OpenAGrop = false;
    if (DatabaseViweGrops* db = groups_of(object())) db->OutGroupValueChanged();
    play_clip("BackToGrops");
}

// Picks the way back from the two screen flags. From the chooser it returns to the group, and from
// the list of groups it goes home. With a group open and the chooser closed no clip plays here;
// PlayAnimationBackToGrops serves that screen. The hand hint stops in every case.
void GameAll::PlayAnimationMultiplayerToHome() {
    DatabaseViweGrops* db = groups_of(object());
    if (OpenAGrop && ChooseKartOpen) {
        OpenAGrop = false;
        play_clip("BackToGrops");
        if (db) db->OutGroupValueChanged();
    } else if (!OpenAGrop && ChooseKartOpen) {
        OpenAGrop = true;
        ChooseKartOpen = false;
        play_clip("ChooseKartToPlay");
    } else if (!OpenAGrop && !ChooseKartOpen) {
        play_clip("MultiplayerToHome");
        if (db) db->OutValueChangedEvent(false);
    }
    HandPlay = false;
    if (Object* h = hand.get()) h->set_active(false);
}

// Moves the chooser by i levels and redraws its slots. It both opens the chooser and steps through
// it, so a step of 0 just redraws the current level.
void GameAll::PlayAnimationChooseKart(int i) {
    Ch += i;
    // The range wraps at both ends: one step back from 1 gives 0 and becomes 24, one step on from
    // 24 gives 25 and becomes 1.
    if (Ch < 1) Ch = kChooserLevels;
    if (Ch > kChooserLevels) Ch = 1;
    SettingsStore& prefs = engine().prefs();
    // The hint is for players with no "Joined" entry. Firstjoin also keeps a second sequence from
    // starting while the player steps through levels.
    if (!prefs.has_string("Joined") && !Firstjoin) {
        HandPlay = true;
        Firstjoin = true;
        start_sequence(HandFirstjoin());
    }
    OpenAGrop = false;
    ChooseKartOpen = true;
    // The opening clip plays once; later steps change the contents of a chooser that is already
    // open.
    if (!OpenChooseKart) {
        play_clip("ChooseKart");
        OpenChooseKart = true;
    }
    set_label(ChooseKartLevel, "LEVEL " + format_number(Ch, 2));
    for (int n = 1; n <= kSlots && n <= static_cast<int>(ChooseKart.size()); ++n) {
        Object* button = ChooseKart[static_cast<std::size_t>(n - 1)].get();
        if (!button) continue;
        const bool holds = slot_card(prefs, Ch, n).has_value();
        std::shared_ptr<Image> picture = holds ? load_slot_picture(engine(), Ch, n) : nullptr;
        if (auto* image = button->get<UiImage>()) {
            image->image = picture;
            ++image->image_version;
            image->sprite = holds && !picture ? "Sprites/Card" : "";
            image->color = holds ? Color{1, 1, 1, 1} : kSlotEmpty;
        }
        // AfterChooseKart relies on this tag to tell a slot with a card from an empty one, so it
        // must be refreshed with each level shown.
        button->set_tag(holds ? "Kart" : "N");
        if (Object* empty_mark = button->child(1)) empty_mark->set_active(!holds);
    }
}

// Handles a press on chooser slot MyKart, counted from 0; the parameter hides the member of the
// same name. The player's name is settled first, so it is saved even when the press is then
// refused.
void GameAll::AfterChooseKart(int MyKart) {
    SettingsStore& prefs = engine().prefs();
    if (prefs.has_string("MyName")) My_Name = prefs.get_string("MyName");
    // Nobody joins without a name: an empty or missing one joins as "NEW PLAYER".
    if (My_Name.empty() || !prefs.has_string("MyName")) {
        if (My_Name.empty()) My_Name = "NEW PLAYER";
        prefs.set_string("MyName", My_Name);
        set_label(MyName, My_Name);
        set_label(MyNameInSettings, My_Name);
    }
    if (MyKart < 0 || MyKart >= static_cast<int>(ChooseKart.size())) return;
    Object* button = ChooseKart[static_cast<std::size_t>(MyKart)].get();
    if (!button) return;
    if (!button->compare_tag("Kart")) {
        // An empty slot leaves the group screens for the editor. All three chooser flags are reset
        // first, so the next visit plays the opening clip again.
        OpenAGrop = false;
        ChooseKartOpen = false;
        OpenChooseKart = false;
        if (DatabaseViweGrops* db = groups_of(object())) db->OutGroupValueChanged();
        PlayAnimationChooseKartToCreate(MyKart);
        return;
    }
    // Saved slots count from 1, so index 2 reads slot 3.
    Ss = slot_card(prefs, Ch, MyKart + 1).value_or("");
    if (Object* home = ChooseKartHome.get()) {
        // The copy is placed under ChooseKartHome and gets the ChooseKartGo component, while the
        // button stays in the chooser.
        if (Object* copy = copy_object(*button, button->position(), 0, home)) {
            if (auto* b = copy->get<UiButton>()) copy->remove(b);  // the flying copy takes no presses
            copy->add<ChooseKartGo>();
        }
    }
    play_sound(Audio_Kart);
    OpenAGrop = true;
    ChooseKartOpen = false;
    OpenChooseKart = false;
    play_clip("ChooseKartToPlay");
    // Ss is passed here and cleared at the end, so the clearing must stay after this call.
    if (DatabaseViweGrops* db = groups_of(object())) db->NewPlayer(Ss, My_Name);
    HandPlay = false;
    // Either flag going down ends HandFirstjoin; its loop looks at both again after each wait.
    Firstjoin = false;
    if (Object* h = hand.get()) h->set_active(false);
    Ss.clear();
}

// Repeats the joining hint every 1.2 seconds until the player joins or leaves. The flags are
// tested again after the wait, because the hand would otherwise reappear on a screen the player
// has just left.
Sequence GameAll::HandFirstjoin() {
    while (Firstjoin && HandPlay) {
        co_await wait(1.2);
        if (!Firstjoin || !HandPlay) break;
        Object* h = hand.get();
        if (!h) break;
        h->set_active(true);
        const Object* view = Viewport.get();
        const UiRect* vr = view ? view->get<UiRect>() : nullptr;
        auto* r = h->get<UiRect>();
        auto* a = h->get<Animation>();
        // Up to and including 450, or with no viewport to read, the hand plays "handRight"; beyond
        // that it moves left and plays "HandClick".
        if (!vr || vr->anchored_position.x <= 450) {
            if (r) r->anchored_position = {0, -375};
            if (a) a->play("handRight");
        } else {
            if (r) r->anchored_position = {-200, -375};
            if (a) a->play("HandClick");
        }
    }
}

// Points the hand at the group button with the highest number in its first child's text.
void GameAll::buttonOpenGrop() {
    std::vector<Object*> slots;
    for (const ObjRef& b : ButtonGrop)
        if (Object* o = b.get()) slots.push_back(o);
    if (slots.empty()) return;
    auto count = [](Object* o) {
        const Object* first = o->child(0);
        const UiText* t = first ? first->get<UiText>() : nullptr;
        // A button without text, or with text that does not begin with a number, counts as 0.
        return t ? std::atoi(t->text.c_str()) : 0;
    };
    // The stable sort keeps the button order among equals: counts of 2, 5 and 5 put the second
    // button in front.
    std::stable_sort(slots.begin(), slots.end(), [&](Object* a, Object* b) { return count(a) > count(b); });
    Object* h = hand.get();
    if (!h) return;
    h->set_active(true);
    if (auto* r = h->get<UiRect>())
        if (const auto* target = slots.front()->get<UiRect>()) r->anchored_position = target->box().center();
    if (auto* a = h->get<Animation>()) a->play("HandClick");
}

void GameAll::ToPlayLevelInGrops() {
    show(Stars, false);
    show(Textime, true);
    Object* home = CandyHome.get();
    if (!home) return;
    Object* board = engine().templates().instantiate("Prefab/PlayGameInGrops", home->position(), 0, home);
    if (board) board->set_pauses(true);
    PlayGameInGrops = ObjRef(board);
    if (!board) {
        log::error("groups: the board template Prefab/PlayGameInGrops is missing");
        return;
    }
    coinsingrop = 0;  // coins of an earlier round never count in this one
    // Left over from an earlier round, this would make ResultPlayInGrop report the full time for a
    // quick finish.
    group_timed_out_ = false;
    playinlevel = false;
    playincreate = false;
    playingrop = true;
}

void GameAll::ToPlayInGropStart() {
    auto* board = PlayGameInGrops ? PlayGameInGrops->get<qt::PlayGameInGrops>() : nullptr;
    if (!board || !playingrop) return;
    StartTime = static_cast<float>(engine().now());
    // Starting both times equal makes the time used 0 until EndTime moves on.
    EndTime = StartTime;
    board->PlayLevelStart();
    // Lowered before the countdown starts, because ResultPlayInGrop leaves it raised at the end of
    // each round.
    Stop = false;
    // A limit of 0 or less means 60 seconds. ResultPlayInGrop repeats this default, and the two
    // must agree or a timed-out round reports the wrong time.
    start_sequence(TestTime(TimeEndInGrop > 0 ? TimeEndInGrop : 60));
}

// Closes a group round, given how many pieces stayed and how many there were. Coins count only
// when none stayed. The outcome fields are updated before the check below, so they also record a
// late report that changes nothing else.
void GameAll::ResultPlayInGrop(float ChildStay, float ChildAll) {
    ++outcome.group_rounds;
    outcome.stay = ChildStay;
    outcome.all = ChildAll;
    if (!playingrop) return;  // the round already ended (a late report of a board that went)
    const bool cleared = ChildStay == 0;
    if (cleared) coins += coinsingrop;
    coinsingrop = 0;
    // Coins still flying when the round ends belong to no round.
    playingrop = false;
    Stop = true;
    set_label(coinTmText, format_number(coins, 3));
    engine().prefs().set_int("coins", coins);
    const int T = TimeEndInGrop > 0 ? TimeEndInGrop : 60;
    // A timed-out round reports the whole limit, such as 60, instead of the measured difference.
    const float used = group_timed_out_ ? static_cast<float>(T) : EndTime - StartTime;
    // The share left in percent: 3 of 12 gives 25. A total of 0 gives 100 and avoids dividing by
    // zero.
    const float left = ChildAll > 0 ? ChildStay / ChildAll * 100.0f : 100.0f;
    if (DatabaseViweGrops* db = groups_of(object())) db->SetResultPlayInGrop(cleared, left, used);
    PlayAnimatioReturnToMyGrop();
    if (Object* home = CandyHome.get())
        if (Object* board = home->child(0)) scene().destroy(board, 1.0);
    // The board stays in the scene for another second while the screen changes, but the reference
    // is dropped now so that nothing here reaches it any more.
    PlayGameInGrops = ObjRef();
    show(Stars, true);
    show(Textime, false);
}

void GameAll::PlayAnimatioReturnToMyGrop() {
    play_clip("ReturnToMyGrop");
}

}  // namespace qt
