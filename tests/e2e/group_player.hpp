#pragma once
// A player of the group mode driven through the real screens by pointer input: home, the day's
// groups, a slot's standings, the card chooser, the name keyboard and matches on the group board.
// Several players share one embedded store; `step_all` runs their frame loops in lockstep.

#include <algorithm>
#include <string>
#include <vector>

#include "board/board.hpp"
#include "board/card.hpp"
#include "create/create_list.hpp"
#include "e2e/game_session.hpp"
#include "groups/database_viwe_grops.hpp"

namespace qt::e2e {

// Saved progress with groups open and the guided first card in slot 1 of create level 1.
inline void groups_open(GameSession& s) {
    preset_level(s.prefs(), 6);
    s.prefs().set_int("OpenButton", 2);
    s.prefs().set_int("wordrain", 1);
    s.prefs().set_int("LevelCreate", 1);
    s.prefs().set_int("1MyKart", 1);
    s.prefs().set_string("1MyKart1", std::string(kDemonstrationCard));
}

struct GroupPlayer {
    GroupPlayer(const std::filesystem::path& dir, std::shared_ptr<store::EmbeddedDatabase> db,
                bool draw = false)
        : s(dir, SessionOptions{.draw = draw, .store = std::move(db)}, groups_open) {
        db_ = s.game_object->get<DatabaseViweGrops>();
    }
    GameSession s;
    DatabaseViweGrops& db() { return *db_; }

    bool on(std::string_view path) { return s.shown(path); }
    // Taps a button of the scene once it is on screen, its clips settled (the others keep running).
    void tap(std::string_view path, std::vector<GroupPlayer*> others = {}) {
        ASSERT_TRUE(step_until([&] { return on(path) && !s.clip().is_playing(); }, 10, others)) << path;
        s.tap(path);
    }
    template <class F>
    bool step_until(F&& done, double max_seconds, const std::vector<GroupPlayer*>& others = {}) {
        for (int i = 0; i < static_cast<int>(max_seconds * kFps); ++i) {
            if (done()) return true;
            s.frames(1);
            for (GroupPlayer* o : others) o->s.frames(1);
        }
        return done();
    }

    void open_groups() {
        ASSERT_TRUE(s.settle());
        tap("Canvas/Home/MultiplayerInHome");
        ASSERT_TRUE(step_until([&] { return db().ValueEvent; }, 10)) << "the slots never arrived";
    }
    void open_slot(int k) {
        tap("Canvas/Multiplayer/Slots/Slot" + std::to_string(k));
        ASSERT_TRUE(step_until(
            [&] { return on("Canvas/Standings/ButtonJoin") || on("Canvas/Standings/ButtonPlay"); }, 5));
    }
    void name_self(const std::string& name) {
        tap("Canvas/Multiplayer/NameButton");
        for (char c : name)
            tap(c == ' ' ? std::string("Canvas/Keyboard/Keys/Key_Space")
                         : "Canvas/Keyboard/Keys/Key_" + std::string(1, c));
        tap("Canvas/Keyboard/Keys/Key_Ok");
    }
    void join(std::vector<GroupPlayer*> others = {}) {
        tap("Canvas/Standings/ButtonJoin", others);
        tap("Canvas/Chooser/Slots/Kart0", others);
        ASSERT_TRUE(step_until([&] { return db().joined; }, 5, others)) << "the join was not committed";
    }

    KartInGrops* kart() {
        Object* b = s.game->PlayGameInGrops.get();
        auto* board = b ? b->get<PlayGameInGrops>() : nullptr;
        Object* k = board ? board->Kart.get() : nullptr;
        return k && k->active_in_hierarchy() ? k->get<KartInGrops>() : nullptr;
    }
    int answer() {
        Object* b = s.game->PlayGameInGrops.get();
        return b ? b->get<PlayGameInGrops>()->thisisAnswer : -1;
    }
    // Presses play and waits for the opponent's card on the group board.
    void start_match(std::vector<GroupPlayer*> others = {}) {
        ASSERT_TRUE(step_until([&] { return db().play_state == "Play"; }, 10, others)) << db().play_state;
        tap("Canvas/Standings/ButtonPlay", others);
        ASSERT_TRUE(step_until([&] { return kart() && !kart()->CandyCard.empty() && !s.clip().is_playing(); },
                               10, others))
            << "no card on the group board";
    }
    // Turns by drags below the pivot, `quarters` quarter turns counter-clockwise, then drops.
    void turn_and_drop(int quarters) {
        KartInGrops* k = kart();
        ASSERT_TRUE(k);
        const Vec2 pivot = k->v0;
        for (int i = 0; i < quarters; ++i) {
            s.drag(s.world_to_canvas(pivot + Vec2{0, -2.6f}), s.world_to_canvas(pivot + Vec2{2.8f, -2.6f}));
            ASSERT_TRUE(s.run_until([&] { return !k->Movied; }, 3));
        }
        s.tap_at(s.world_to_canvas(pivot));
        ASSERT_TRUE(k->Drop) << "the tap on the pivot did not drop the card";
    }
    // Until the match's result is in the store and the standings are back.
    bool await_result(int results_before, std::vector<GroupPlayer*> others = {}, double seconds = 90) {
        return step_until(
            [&] { return db().tally.results > results_before && on("Canvas/Standings/ButtonPlay"); }, seconds,
            others);
    }

  private:
    DatabaseViweGrops* db_ = nullptr;
};

}  // namespace qt::e2e
