// Create mode's screens: the create screen with its level list and six slots, the editor's
// transitions, the test's transitions and the win panel.
#include "board/card.hpp"
#include "controller/ad_wrappers.hpp"
#include "controller/game_all.hpp"
#include "create/card_slots.hpp"
#include "create/create_list.hpp"
#include "create/play_game_in_create.hpp"
#include "platform/analytics.hpp"
#include "platform/component_on.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/ui.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/templates.hpp"

namespace qt {

namespace {

// Drives create mode: picking a level, opening the editor on one of its slots, and leaving through
// the win panel or the back button. AllLevel fills the screen for LevelCreate, and the editor
// openers record the slot in KartNamper and its saved card in Ss before place_create_board puts
// the board in the scene. That board is split between CandyHome and CandyCardHome, so each exit
// clears both places through destroy_create_board. Exits that return to the create screen end in
// AllLevel, which reads the slots again and so shows a card just made.
bool create_level_exists(int L) { return L >= 0 && L < CreateList::kLevels; }

// Used for every slot that holds a card, whether its own picture or the outline is shown.
constexpr Color kSlotPlaceholder{1, 1, 1, 1};

}  // namespace

// Shows create level L if it is open. Bad numbers and locked levels return before LevelCreate
// changes, so the level on screen stays selected.
void GameAll::AllLevel(int L) {
    if (!create_level_exists(L)) {
        log::warn("create: there is no create level " + std::to_string(L));
        return;
    }
    SettingsStore& prefs = engine().prefs();
    // A level is open when its key exists; the stored value is not looked at. A locked one leads
    // to a rewarded ad that is given the level number.
    if (!prefs.has_int("L" + std::to_string(L))) {
        if (auto* ads = component_on<RewardedAds>(CandyHome)) ads->ShowAd(L);
        return;
    }
    LevelCreate = L;
    set_label(CreateLevelText, L == 0 ? std::string("FIRST CARD") : "LEVEL " + format_number(L, 2));
    // The lock marks follow the saved keys, so a level opened in an earlier run shows open.
    if (Object* list = AllLevelButtons.get())
        for (int n = 1; n < CreateList::kLevels; ++n)
            if (Object* button = list->child(static_cast<std::size_t>(n - 1)))
                if (Object* face = button->child(0))
                    if (Object* lock = face->child(1)) lock->set_active(!prefs.has_int("L" + std::to_string(n)));
    if (L == 0) {
        // Both flags must be up before the sequence starts, since handAnimation gives up when
        // either is down.
        HandPlay = true;
        playHand = true;
        start_sequence(handAnimation());
    } else {
        playHand = false;
        HandPlay = false;
        FirstTime = false;
        if (Object* h = hand.get()) h->set_active(false);
    }
    // Level 0 holds no cards: its slots show empty, never pictures of the level shown before.
    for (int k = 1; k <= kSlots && k <= static_cast<int>(MyKart.size()); ++k) {
        Object* button = MyKart[k - 1].get();
        if (!button) continue;
        auto* image = button->get<UiImage>();
        Object* empty_mark = button->child(1);
        // Level 0 is ruled out before any lookup, so its slots always count as empty.
        const bool holds = L > 0 && slot_card(prefs, L, k).has_value();
        std::shared_ptr<Image> picture = holds ? load_slot_picture(engine(), L, k) : nullptr;
        if (image) {
            image->image = picture;
            ++image->image_version;
            // A card whose picture is missing shows the card's outline, never an empty slot.
            image->sprite = holds && !picture ? "Sprites/Card" : "";
            image->color = holds ? kSlotPlaceholder : kSlotEmpty;
        }
        if (empty_mark) empty_mark->set_active(!holds);
    }
}

void GameAll::PlayAnimationHomeToCreateGame() {
    // Falls back to level 1 when LevelCreate is outside the range. AllLevel still checks that
    // level's key.
    AllLevel(create_level_exists(LevelCreate) ? LevelCreate : 1);
    play_clip("HomeToCreateGame");
    if (auto* ads = component_on<RewardedAds>(CandyHome)) ads->LoadAd();
}

void GameAll::PlayAnimationCreateGameToHome() {
    play_clip("CreateGameToHome");
    // Dropping this one flag is enough to end handAnimation, but the sequence does not hide the
    // hand itself, so that is done here.
    HandPlay = false;
    if (Object* h = hand.get()) h->set_active(false);
}

// Places the editor's board and switches to create mode. Returns null, with the mode flags
// untouched, when the home or the template is not there. With move_two set, a second child of the
// board goes under the card home as well.
Object* GameAll::place_create_board(bool move_two) {
    Object* home = CandyHome.get();
    if (!home) return nullptr;
    Object* board = engine().templates().instantiate("Prefab/PlayGameInCreate", home->position(), 0, home);
    if (board) board->set_pauses(true);
    // Stored before the null check, so a failed placing leaves an empty reference and the editor
    // can be tried again.
    PlayGameInCreate = ObjRef(board);
    if (!board) {
        log::error("create: the board template Prefab/PlayGameInCreate is missing");
        return nullptr;
    }
    // The card's holder and the lamps go under the card home; their world places stay.
    if (Object* cards = CandyCardHome.get()) {
        if (Object* first = board->child(0)) {
            first->set_position(cards->position());
            first->set_parent(cards);
        }
        // Index 0 again, because the first child has already left the board and the second has
        // moved up.
        if (move_two)
            if (Object* second = board->child(0)) second->set_parent(cards);
    }
    board->set_name("PlayGameInCreate");
    if (auto* b = board->get<qt::PlayGameInCreate>()) b->touch = touch;
    playinlevel = false;
    playincreate = true;
    playingrop = false;
    return board;
}

// Opens the editor on slot NewKart, counted from 1, of the level on screen. The checks come before
// any state changes, so a refused press leaves KartNamper and Ss alone.
void GameAll::PlayAnimationCreateGame(int NewKart) {
    if (!create_level_exists(LevelCreate) || NewKart < 1 || NewKart > kSlots) {
        log::warn("create: no slot " + std::to_string(NewKart) + " in create level " + std::to_string(LevelCreate));
        return;
    }
    if (PlayGameInCreate) return;  // an editor is already open
    if (playHand) {
        // Remembers that the hint was running before stopping it for the editor.
        CandyHand = true;
        playHand = false;
    }
    KartNamper = NewKart;
    Ss = LevelCreate > 0 ? slot_card(engine().prefs(), LevelCreate, NewKart).value_or("") : "";
    play_clip("CreateGame");
    place_create_board(true);
}

// Opens the editor from the group card chooser, whose level is Ch rather than LevelCreate. Index 0
// there is slot 1 here.
void GameAll::PlayAnimationChooseKartToCreate(int NewKart) {
    // The chooser counts its slots from 0; everything else from 1.
    const int slot = NewKart + 1;
    if (Ch < 1 || Ch >= CreateList::kLevels || slot < 1 || slot > kSlots) {
        log::warn("create: the chooser asked for slot " + std::to_string(slot) + " of create level " + std::to_string(Ch));
        return;
    }
    KartNamper = slot;
    // Taken over so that leaving the editor returns to the level the chooser was showing.
    LevelCreate = Ch;
    SettingsStore& prefs = engine().prefs();
    if (!prefs.has_int("L" + std::to_string(LevelCreate))) engine().events().event("Use_Loophole", levelupNum);
    Ss = slot_card(prefs, Ch, slot).value_or("");
    play_clip("ChooseKartToCreate");
    place_create_board(false);
}

void GameAll::PlayAnimationGoCreateGame() {
    engine().events().event("Go_CreateGame", 1);
    // Drops the card of an earlier visit; KartNamper and LevelCreate keep their values.
    Ss.clear();
    play_clip("GoCreateGame");
    place_create_board(false);
}

void GameAll::PlayAnimationToCreateGame() {
    if (auto* b = component_on<qt::PlayGameInCreate>(PlayGameInCreate)) b->PlayLevelStart();
}

void GameAll::DestroyCandyHomeToCreat() {
    if (Object* home = CandyHome.get())
        if (Object* board = home->child(0)) scene().destroy(board);
    // With the campaign board going, TurnKart and coinsAdd must stop treating the campaign as the
    // running mode.
    playinlevel = false;
}

namespace {

// The editor's board and what it left under the card home.
void destroy_create_board(Scene& scene, const ObjRef& home, const ObjRef& card_home) {
    // The board is the home's first child. Its parts under the card home were given a new parent,
    // so destroying the board does not take them along.
    if (Object* h = home.get())
        if (Object* board = h->child(0)) scene.destroy(board);
    if (Object* cards = card_home.get()) {
        // The higher index goes first, so index 0 still means the first part even if the list
        // closes up. The second part exists only when the board was placed with move_two.
        if (Object* second = cards->child(1)) scene.destroy(second);
        if (Object* first = cards->child(0)) scene.destroy(first);
    }
}

void play_panel(const ObjRef& panel, std::string_view clip) {
    if (auto* a = component_on<Animation>(panel)) a->play(clip);
}

}  // namespace

// Runs in two steps: with false it shows the panel with the new card's picture, with true it
// removes the editor and returns to the create screen. The card is counted on whichever call comes
// first.
void GameAll::PlayAnimationWinCreateCard(bool EndAnimation) {
    if (uncounted_card_) {
        // Counts cards made, not showings of the panel.
        uncounted_card_ = false;
        SettingsStore& prefs = engine().prefs();
        // The first card gives 1, and each later one adds 1 to the saved number.
        const int n = prefs.has_int("Create_Game") ? prefs.get_int("Create_Game") + 1 : 1;
        engine().events().event("Create_Game", n);
        prefs.set_int("Create_Game", n);
    }
    if (!EndAnimation) {
        play_sound(CandyHome);
        if (auto* img = component_on<UiImage>(ImageWinCreateCard)) {
            img->image = TextureWinCreateCard;
            ++img->image_version;
            img->sprite = TextureWinCreateCard ? "" : "Sprites/Card";
        }
        play_panel(WinCreateCard, "WinCreateCard");
        return;
    }
    destroy_create_board(scene(), CandyHome, CandyCardHome);
    // PlayAnimationCreateGame refuses to open an editor while this reference is set, so it is
    // emptied at once rather than left until the board is really gone.
    PlayGameInCreate = ObjRef();
    play_panel(WinCreateCard, "GoWin");
    play_clip("HomeToCreateGame");
    AllLevel(LevelCreate);
}

void GameAll::PlayAnimationGoWin() {
    engine().events().event("Go_Win", 1);
    destroy_create_board(scene(), CandyHome, CandyCardHome);
    PlayGameInCreate = ObjRef();
    play_panel(WinCreateCard, "GoWin");
    // A new card is one to play in a group with: on to the day's groups.
    PlayAnimationMultiplayer();
}

void GameAll::PlayAnimationCreateGameBack() {
    destroy_create_board(scene(), CandyHome, CandyCardHome);
    PlayGameInCreate = ObjRef();
    Ss.clear();
    // The hint must be stopped before AllLevel below: on level 0 that call starts it again, and
    // clearing the flag afterwards would end the new one.
    HandPlay = false;
    if (Object* h = hand.get()) h->set_active(false);
    play_clip("CreateGameBack");
    AllLevel(LevelCreate);
}

void GameAll::PlayAnimationTestBuild() {
    engine().events().event("TestBuild", LevelCreate);
    play_clip("TestBuild");
    play_sound(CandyCardHome);
}

void GameAll::PlayAnimationReturnBuild() {
    engine().events().event("ReturnBuild", LevelCreate);
    play_clip("ReturnBuild");
    play_sound(CandyCardHome);
}

void GameAll::KartInCreatePlay() { KartInCreateplay = true; }

void GameAll::ShowCreateNotice(const std::string& text) {
    // The text is set before the notice is shown, so it never appears with the previous message.
    set_label(CreateNotice, text);
    show(CreateNotice, true);
}

}  // namespace qt
