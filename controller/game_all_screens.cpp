// Screens and their transitions: each plays its clip on the controller's animation and does the
// few things in code that the screen it leaves or enters needs.
#include "board/board.hpp"
#include "controller/game_all.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/audio.hpp"
#include "platform/scene.hpp"

namespace qt {

void GameAll::PlayAnimationStartGame() {
    if (wordrain == 1) {
        play_clip("StartGame");
        return;
    }
    // The promotion stands in front of the campaign until the player answers it; either answer
    // then goes on into the level the player asked for.
    promotion_then_play_ = true;
    play_clip("WordrainOn");
    if (Object* o = NewPlay.get())
        if (auto* a = o->get<Animation>()) a->play();
}

void GameAll::PlayAnimationStartPlay() { play_clip("StartPlay"); }

void GameAll::PlayAnimationToPlayStartInGrop() { play_clip("ToPlayStartInGrop"); }

void GameAll::PlayAnimationSettings() {
    engine().events().event("Settings_View", 1);
    play_clip("Settings");
}

void GameAll::PlayAnimationReturn(int /*i*/) { play_clip("Return"); }

void GameAll::PlayAnimationGetSetting() {
    HandPlay = false;
    // The round waits under the settings: no physics, no watcher, no clock of the stars.
    engine().set_paused(true);
    play_clip("GetSetting");
}

void GameAll::PlayAnimationReturnPlay() {
    play_clip("ReturnPlay");
    engine().set_paused(false);
    HandPlay = true;
}

void GameAll::destroy_board_for_home() {
    // The board's first child goes at once; the board itself while the clip slides it away.
    if (Object* home = CandyHome.get())
        if (Object* board = home->child(0)) {
            if (Object* first = board->child(0)) scene().destroy(first);
            scene().destroy(board, 0.72);
            // The card goes with the round at once, not after the board's slide.
            if (auto* b = board->get<qt::PlayGameInLevel>())
                if (Object* kart = b->Kart.get()) kart->set_active(false);
        }
    HandPlay = false;
    show(hand, false);
}

void GameAll::PlayAnimationPlayToHome() {
    destroy_board_for_home();
    play_clip("PlayToHome");
}

void GameAll::PlayAnimationLevelCompletedToHome() {
    destroy_board_for_home();
    // Home shows the level that a win has just opened.
    set_label(LevelText, format_number(levelupNum, 2));
    play_clip("LevelCompletedToHome");
}

void GameAll::PlayAnimationBackToHome() {
    if (Object* home = CandyHome.get())
        if (Object* board = home->child(0)) scene().destroy(board, 0.28);
    if (Object* cards = CandyCardHome.get()) {
        if (Object* second = cards->child(1)) scene().destroy(second, 0.1);
        if (Object* first = cards->child(0)) scene().destroy(first, 0.2);
    }
    play_clip("BackToHome");
    Ss.clear();
    show_coins();
    HandPlay = false;
    show(hand, false);
}

void GameAll::ChooseKartToBack() {
    OpenChooseKart = false;
    play_clip("ChooseKartToBack");
    OpenAGrop = false;
    ChooseKartOpen = false;
}

void GameAll::play_sound(const ObjRef& source) {
    if (Object* o = source.get())
        if (auto* a = o->get<AudioSource>()) a->play();
}

void GameAll::AudioPlay() { play_sound(Audio_Play); }
void GameAll::AudioWoodPlay() { play_sound(Audio_Wood); }
void GameAll::AudioCharmPlay() {
    if (auto* a = object().get<AudioSource>()) a->play();
}

}  // namespace qt
