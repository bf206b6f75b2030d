/*
 * Decides when a dropped board has come to rest and reports the outcome, for the campaign, group
 * and create boards. A trigger hands candies that leave it to a container, and a change in the
 * container's children sets a new deadline and starts a due_check that waits and then calls
 * update. A check that wakes before the current deadline does nothing, so the decision follows a
 * quiet spell. control then marks the remaining candies as lost and passes the result to GameAll
 * or PlayGameInCreate.
 */
#include "board/watchers.hpp"

#include <optional>

#include <cmath>

#include "board/candy.hpp"
#include "board/card.hpp"
#include "controller/game_all.hpp"
#include "create/play_game_in_create.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/audio.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"

namespace qt {

namespace {

// Stands outside the watcher classes because their own member named GameAll hides the type there.
// Gives null when there is no object or it lacks the component, so callers test the result.
GameAll* controller(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<GameAll>() : nullptr;
}

// Every candy body left in the container stops where it is, with the lost face.
void freeze(Object& container) {
    std::vector<Body*> bodies;
    // The bodies are gathered first, so that removing them does not disturb the walk over the
    // children.
    container.get_in_children(bodies, true);
    for (Body* body : bodies) {
        Object& candy = body->object();
        if (Object* face = candy.child(0))
            if (auto* a = face->get<Animator>()) a->play("EyeLost");
        candy.remove(body);
    }
}

AudioSource* sound_of(Object* o) { return o ? o->get<AudioSource>() : nullptr; }

}  // namespace

void CandyInLevel::on_children_changed() {
    Object& container = object();
    const int count = static_cast<int>(container.child_count());
    i = count;
    SettingsStore& prefs = engine().prefs();
    // The first change of a round fixes the play time used for the score and picks up the
    // controller and level number; further changes before the decision leave them alone. isclose
    // notes that the round began at level 5 or lower.
    if (!ok) {
        timeEnd = engine().play_time();
        GameAll = ObjRef(scene().find("GameAll"));
        if (auto* g = controller(GameAll)) levelupNum = g->levelupNum;
        isclose = levelupNum <= 5;
        FirstOpenLevel = std::max(prefs.get_int("FirstOpenLevel", 0), 1);
        ok = true;
    }
    double delay = watch::kLevelQuiet;
    if (count == 0) {
        levelup = true;
        const int L = prefs.get_int("LevelNum", 0);
        int S = prefs.get_int("SceneNum", 0);
        ++levelupNum;
        auto* g = controller(GameAll);
        if (g) g->levelupNum = levelupNum;
        engine().events().event("level_Complete", levelupNum);
        wonOpenButton = isclose && levelupNum >= 6 && !prefs.has("OpenButton");
        if (isclose && levelupNum >= 6) OpenCreate = true;
        // SceneNum runs from 0 to 3 within a LevelNum: from 4 and 3 the next place is 5 and 0,
        // from 4 and 1 it is 4 and 2. The values wait in members until control saves them.
        wonLevelNum = S == 3 ? L + 1 : L;
        wonSceneNum = S == 3 ? 0 : S + 1;
        delay = watch::kLevelWinDelay;
    }
    t = engine().play_time() + delay;
    start_sequence(due_check(delay));
}

Sequence CandyInLevel::due_check(double delay) {
    co_await wait(delay);
    update();
}

void CandyInLevel::update() {
    if (one || !ok) return;
    // kDueSlack lets a check that wakes a rounding error before t still count. Setting one then
    // locks the decision, so changes after it cannot start control again.
    if (t <= engine().play_time() + watch::kDueSlack) {
        ok = false;
        one = true;
        start_sequence(control(levelup));
    }
}

Sequence CandyInLevel::control(bool Up) {
    if (!Up) {
        engine().events().level_end("Level_Failed", levelupNum);
        levelup = false;
    }
    freeze(object());
    co_await wait(0.2);
    auto* g = controller(GameAll);
    SettingsStore& prefs = engine().prefs();
    // A win's bookkeeping, its place in the campaign, coins, stars and score, is one commit.
    std::optional<SettingsBatch> win;
    // A session started at a configured level (GoLevel) plays it without saving the campaign's
    // place: the saved level, board and create mode's unlock stay as the player left them.
    const bool configured_start = g && g->GoLevel > 0;
    if (levelup) {
        win.emplace(prefs);
        if (!configured_start) {
            prefs.set_int("levelupNum", levelupNum);
            // The next round reads this zero back as 1 through std::max; this round's score still
            // uses the value held in the member.
            prefs.set_int("FirstOpenLevel", 0);
            if (wonOpenButton) prefs.set_int("OpenButton", 1);
            prefs.set_int("LevelNum", wonLevelNum);
            prefs.set_int("SceneNum", wonSceneNum);
        }
        if (g && OpenCreate) g->OpenButton();
    }
    if (g) {
        g->LevelInPlay = levelupNum;
        g->LevelCompleted(levelup);
    }
    Object* parent = object().parent();
    if (levelup) {
        if (AudioSource* s = sound_of(parent ? parent->parent() : nullptr)) s->play();
        const int e = static_cast<int>(std::trunc(timeEnd - (g ? g->StartTimeInLevel : 0.0f)));
        // Time costs 2 points a second times FirstOpenLevel: 12 seconds give 76 at factor 1 and 28
        // at factor 3, and 50 seconds or more give 0.
        int score = 100 - 2 * e * FirstOpenLevel;
        if (score < 0) score = 0;
        if (g) g->ScoreAdd(score);
        // Has to follow LevelCompleted and ScoreAdd, so that what they save falls inside the same
        // batch.
        win->commit();
    } else {
        if (AudioSource* s = sound_of(parent)) s->stop();
        if (AudioSource* s = sound_of(&object())) s->play();
    }
    if (g) {
        if (OpenCreate) g->play_clip("OpenCreate");
        else g->PlayAnimationLevelComplete(levelup ? 1 : 0);
    }
}

void CandyInGrops::on_children_changed() {
    timeNew = engine().play_time() + watch::kGroupQuiet;
    if (!ok) {
        GameAll = ObjRef(scene().find("GameAll"));
        ok = true;
    }
    ChildStay = static_cast<float>(object().child_count());
    // Keeps the highest count seen, because ChildStay falls as candies are crushed: a peak of 20
    // that ends at 3 is reported as 3 and 20.
    ChildAll = std::max(ChildAll, ChildStay);
    if (ChildStay == 0) timeNew = engine().play_time() + watch::kGroupEmpty;
    start_sequence(due_check(ChildStay == 0 ? watch::kGroupEmpty : watch::kGroupQuiet));
}

Sequence CandyInGrops::due_check(double delay) {
    co_await wait(delay);
    update();
}

void CandyInGrops::update() {
    if (ok && timeNew <= engine().play_time() + watch::kDueSlack) {
        ok = false;
        start_sequence(control());
    }
}

Sequence CandyInGrops::control() {
    co_await wait(1.0);
    freeze(object());
    co_await wait(1.0);
    if (auto* g = controller(GameAll)) g->ResultPlayInGrop(ChildStay, ChildAll);
}

void CandyInCreate::start() { giveUp = engine().play_time() + watch::kCreateLongest; }

void CandyInCreate::on_children_changed() {
    if (reported) return;
    const double delay = object().child_count() == 0 ? watch::kCreateEmpty : watch::kCreateQuiet;
    timeNew = engine().play_time() + delay;
    ok = true;
    start_sequence(due_check(delay));
}

Sequence CandyInCreate::due_check(double delay) {
    co_await wait(delay);
    update();
}

void CandyInCreate::update() {
    if (reported) return;
    const double now = engine().play_time();
    // giveUp ends the test even when the container keeps changing or no change ever came to set
    // ok. reported then blocks a second report.
    if ((ok && timeNew <= now + watch::kDueSlack) || now >= giveUp) {
        ok = false;
        reported = true;
        start_sequence(control());
    }
}

Sequence CandyInCreate::control() {
    co_await wait(0.1);
    std::vector<Body*> bodies;
    object().get_in_children(bodies, true);
    Object* board_object = PlayGameInCreate.get();
    auto* board = board_object ? board_object->get<qt::PlayGameInCreate>() : nullptr;
    // The count goes out before the one-second wait. Unlike freeze, this path leaves the bodies on
    // the candies and changes only their faces.
    if (board) board->ConfirmFourTests(static_cast<int>(bodies.size()));
    for (Body* body : bodies)
        if (Object* face = body->object().child(0))
            if (auto* a = face->get<Animator>()) a->play("EyeLost");
    co_await wait(1.0);
    Object* kart_object = board ? board->Kart.get() : scene().find("Kart");
    if (auto* kart = kart_object ? kart_object->get<KartInCreate>() : nullptr) kart->returnCreate();
    scene().destroy(&object());
}

namespace {

template <class Candy, class Mode>
void set_free(Object& trigger, const ObjRef& container, const Hit& hit) {
    if (!hit.object) return;
    Object& candy = *hit.object;
    if (candy.tag() == "X" || candy.tag() == "Untagged") return;
    candy.set_name("free");
    if (Object* c = container.get()) candy.set_parent(c);
    if (auto* circle = candy.get<CircleCollider>()) circle->set_radius(candy::kLooseRadius);
    if constexpr (Mode::kSetsGravity) {
        // Gravity follows the trigger's height, not the candy's: y = 30 gives 1, y = 0 gives 2 and
        // y = -15 gives 2.5.
        if (auto* body = candy.get<Body>()) body->set_gravity_scale(2.0f - trigger.position().y / 30.0f);
    }
    if (auto* behaviour = candy.get<Candy>()) behaviour->TExt = true;
}

}  // namespace

void TriggerInLevel::on_trigger_exit(const Hit& other) {
    set_free<ALLCInLevel, Mode>(object(), Candy, other);
}

void TriggerInGrop::on_trigger_exit(const Hit& other) {
    set_free<ALLCInGrops, Mode>(object(), Candy, other);
}

// Takes the container anew at each activation, because CandyInCreate::control destroys the one it
// worked on. The qt:: prefix is needed since the member PlayGameInCreate hides the class name.
void TriggerInGreate::on_active_changed(bool active) {
    if (!active) return;
    if (!PlayGameInCreate) PlayGameInCreate = ObjRef(scene().find("PlayGameInCreate"));
    if (Object* b = PlayGameInCreate.get())
        if (auto* board = b->get<qt::PlayGameInCreate>()) Candy = board->CandyInCreateNew;
}

void TriggerInGreate::on_trigger_exit(const Hit& other) {
    set_free<ALLCInCreate, Mode>(object(), Candy, other);
}

}  // namespace qt
