// The campaign: placing boards, the result screen, stars, score and coins, rewards, home hint.
#include <algorithm>

#include "board/board.hpp"
#include "board/card.hpp"
#include "controller/ad_wrappers.hpp"
#include "controller/game_all.hpp"
#include "platform/analytics.hpp"
#include "platform/component_on.hpp"
#include "platform/engine.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/particles.hpp"
#include "platform/present/ui.hpp"
#include "platform/present/ui_controls.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/templates.hpp"

namespace qt {

// Runs a campaign round from placing its board to settling its result. PlayAnimationPlay or
// DestroyCandyHomeChild puts a board under CandyHome, ToPlayLevelStart starts it, and
// LevelCompleted turns the outcome into stars, coins and a replay price before
// PlayAnimationPlayLevelUp moves on. The flags playinlevel, playincreate and playingrop tell
// TurnKart and coinsAdd which mode is running. Coins picked up wait in a per-round counter and
// join the saved balance when the round is won.
void GameAll::PlayAnimationStart() { play_clip("Start"); }

void GameAll::place_campaign_board() {
    Object* home = CandyHome.get();
    if (!home) return;
    PlayGameInLevel = ObjRef(engine().templates().instantiate("Prefab/PlayGameInLevel", home->position(), 0, home));
    // The board and everything on it wait while a panel pauses the game.
    if (Object* board = PlayGameInLevel.get()) board->set_pauses(true);
    // The three mode flags are set together so that one mode holds at a time. Without a CandyHome
    // the early return leaves them, and the old board reference, as they were.
    playinlevel = true;
    playincreate = false;
    playingrop = false;
}

void GameAll::PlayAnimationPlay() {
    engine().set_paused(false);
    play_clip("Play");
    place_campaign_board();
    // Asked for now so that an ad can be ready by the time a replay wants one.
    if (auto* ads = component_on<InterstitialAds>(CandyHome)) ads->LoadAd();
}

void GameAll::ToPlayLevelStart() {
    // The board placed last; the one being replaced is still child 0 until the end of the frame.
    if (auto* board = component_on<qt::PlayGameInLevel>(PlayGameInLevel)) {
        board->PlayLevelStart();
        set_label(RoundLevelText, "LEVEL " + format_number(board->Level, 2));
        // The first level says what a round is for, above the hint that shows how.
        set_label(RoundHint, board->Level == 1 ? "clear the board: drag to turn, tap the centre to drop"
                                               : "drag to turn, tap the centre to drop");
    }
}

// Passes the turn to the board of the running mode. The group round is tested first and returns
// even when its board is gone, so a turn never falls through to a campaign board. In create mode
// neither flag is set and the call does nothing.
void GameAll::TurnKart(bool ccw) {
    if (playingrop) {
        // The qt:: prefix is needed: inside the class the plain name means the member reference,
        // which hides the board's type.
        if (auto* board = component_on<qt::PlayGameInGrops>(PlayGameInGrops))
            if (auto* kart = component_on<KartInGrops>(board->Kart)) kart->begin_turn(ccw);
        return;
    }
    if (!playinlevel) return;
    if (auto* board = component_on<qt::PlayGameInLevel>(PlayGameInLevel))
        if (auto* kart = component_on<KartInLevel>(board->Kart)) kart->begin_turn(ccw);
}

void GameAll::DestroyCandyHomeChild() {
    if (Object* home = CandyHome.get())
        if (Object* board = home->child(0)) scene().destroy(board);
    place_campaign_board();
}

void GameAll::PlayAnimationPlayLevelUp(bool Up) {
    if (Up) {
        engine().events().level_up("level_up", levelupNum);
        play_clip("PlayLevelUp");
        set_label(LevelText, format_number(levelupNum, 2));
        return;
    }
    // The replay is paid for with an ad. If none is ready, the NotReady notice appears and the
    // clip does not play, so the player stays on the result screen.
    if (RePlayAD) {
        auto* ads = component_on<InterstitialAds>(CandyHome);
        if (ads && ads->IsReady()) {
            ads->ShowAd();
            engine().events().event("RePlay_Ad", levelupNum);
            play_clip("PlayLevelUp");
            AdsReady = false;
            show(NotReady, false);
        } else {
            show(NotReady, true);
        }
        return;
    }
    // Nothing is charged here, because LevelCompleted already took the price when the round was
    // lost.
    engine().events().event("RePlay_Coins", levelupNum);
    show_coins();
    play_clip("PlayLevelUp");
    show(NotReady, false);
}

void GameAll::LevelCompleted(bool levelup) {
    ++outcome.rounds;
    outcome.cleared = levelup;
    SettingsStore& prefs = engine().prefs();
    // Clears the stars of the previous result, which a lost round would otherwise still show.
    for (const ObjRef& s : Stares) show(s, false);
    if (levelup) {
        // The win label counts one back while the loss label uses LevelInPlay as it is, so a win
        // must reach this call with LevelInPlay already moved on.
        set_label(LevelInPlayText, format_number(LevelInPlay - 1, 2));
        for (const ObjRef& s : Stares) {
            show(s, true);
            ToRequireRate();
        }
        // Stars by attempts and by the seconds from the card's start to the drop.
        int stars = 0;
        // Indexes to hide again after all were shown. They work in pairs three apart, 0 with 3, 1
        // with 4 and 2 with 5, so each pair stands for one star.
        std::vector<int> hide;
        if (FirstOpenLevel <= 1) {
            // The limits belong to the better result: exactly 45 gives two stars and exactly 15
            // gives three. A first attempt with TimeEnd at 30 hides 2 and 5 and adds 2 to Star.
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
            // From the third attempt on the win earns no stars.
            hide = {0, 1, 2, 3, 4, 5};
        }
        for (int i : hide)
            if (i < static_cast<int>(Stares.size())) show(Stares[i], false);
        Star += stars;
        show(COMPLETE, true);
        show(FAILED, false);
        coins += coinsinlevel;
        // Emptied once banked, so the next round starts from 0 and these coins are not added
        // twice.
        coinsinlevel = 0;
        show_coins();
        prefs.set_int("coins", coins);
    } else {
        show(COMPLETE, false);
        show(FAILED, true);
        // A lost round forfeits the coins picked up in it.
        coinsinlevel = 0;
        // The price never exceeds the balance, so it cannot go below 0.
        const int price = coins <= 12 ? std::min(coins, 3) : coins / 4;
        // Kept for RuternCoins. With 100 coins the price is 25 and 75 remain; with 2 coins the
        // price is 2 and nothing remains.
        RePlayCoins = price;
        coins -= price;
        prefs.set_int("coins", coins);
        // The counter shows what is left once the price is paid, as saved.
        show_coins();
        set_label(ReplayCoins, std::to_string(price));
        set_label(LevelInPlayText, format_number(LevelInPlay, 2));
        // The video offer tops the balance up to 50: shown only when that gives something, and
        // it says how much.
        show(Reward, coins < 50);
        if (Object* offer = RewardAd01.get()) set_label(ObjRef(offer->find_child("Text")), "+" + std::to_string(50 - coins) + " coins");
    }
    // Undoes MouseDownKart after a win and a loss alike; otherwise the ring buttons would stay
    // dead in the next round.
    set_interactable(ringLeft, true);
    set_interactable(ringRight, true);
}

void GameAll::ScoreAdd(int Si) {
    SettingsStore& prefs = engine().prefs();
    // LevelCompleted raises Star in memory without saving it, so this must run after it to store
    // the new total.
    prefs.set_int("Star", Star);
    Score = Si;
    prefs.set_int("Score", Si);
    place_star_marker();
}

void GameAll::PlayAnimationLevelComplete(int il) {
    play_clip("LevelCompleted");
    if (il != 1) return;
    if (Object* burst = engine().templates().instantiate("Particle/Lights_Burst", {0, 5, 0}, object().rotation_z(),
                                                         &object())) {
        if (auto* p = burst->get<ParticleSystem>(); p && !p->play_on_start) p->play();
        scene().destroy(burst, 1.0);
    }
}

void GameAll::coinsAdd() {
    if (playinlevel) {
        // The label shows the balance plus the round's coins, although the balance itself changes
        // only in LevelCompleted.
        ++coinsinlevel;
        set_label(coinTmText, format_number(coins + coinsinlevel, 3));
    } else if (playincreate) {
        ++coinsincreate;
    } else if (playingrop) {
        ++coinsingrop;
        set_label(coinTmText, format_number(coins + coinsingrop, 3));
    }
}

void GameAll::RuternCoins() {
    // Gives back the price and half of it again, rounded down: 75 left after a price of 25 becomes
    // 75 + 25 + 12 = 112.
    coins = coins + RePlayCoins + RePlayCoins / 2;
    show_coins();
    engine().prefs().set_int("coins", coins);
}

void GameAll::AddCoins() {
    Object* a = RewardAd01.get();
    Object* b = RewardAd02.get();
    // Both offer objects must carry the "Finish" tag. Resetting the tags below means a second call
    // for the same reward returns here.
    if (!a || !b || !a->compare_tag("Finish") || !b->compare_tag("Finish")) return;
    a->set_tag("Untagged");
    b->set_tag("Untagged");
    show(Reward, false);
    // A reward never takes coins away: a richer player keeps the balance.
    coins = std::max(coins, 50);
    show_coins();
    set_label(ReplayCoins, "0");
    engine().prefs().set_int("coins", coins);
    play_clip("PlayLevelUp");
    AdsReady = false;
    show(NotReady, false);
}

Sequence GameAll::handAnimation() {
    co_await wait(2.0);
    // Checked after the wait because the player may have left the screen meanwhile; clearing
    // either flag ends the hint.
    if (!playHand || !HandPlay) co_return;
    if (Object* h = hand.get()) {
        if (auto* rect = h->get<UiRect>()) rect->anchored_position = {-175, -150};
        if (!h->active_self()) h->set_active(true);
        if (auto* anim = h->get<Animation>()) anim->play("HandClick");
    }
    // Starts a fresh run of itself, which repeats the hint about every two seconds until a flag
    // drops.
    start_sequence(handAnimation());
}

void GameAll::MouseDownKart() {
    set_interactable(ringLeft, false);
    set_interactable(ringRight, false);
}

}  // namespace qt
