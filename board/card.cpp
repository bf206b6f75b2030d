/*
 * Turns a card in quarter steps and drops its candies into the physics world, for three play
 * modes. KartRules holds the shared turning, touch and release steps as templates over the mode
 * class; a mode's update() forwards to it and gets control back through on_turn_started(),
 * turn_ended() and on_tap(). Two flags order the work: Movied is set while a turn runs and holds
 * back touches, and Drop is set once the candies fall and stops update() altogether. start() must
 * run first, because it collects the candy bodies that turns and drops walk through. Create mode
 * keeps its original candies, drops copies, and starts over through returnCreate().
 */
#include "board/card.hpp"

#include <cmath>

#include "board/candy.hpp"
#include "board/watchers.hpp"
#include "controller/game_all.hpp"
#include "create/editor_parts.hpp"
#include "create/play_game_in_create.hpp"
#include "platform/templates.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/input.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/scene.hpp"

namespace qt {

namespace {

void play_source(Object* o) {
    if (o)
        if (auto* s = o->get<AudioSource>()) s->play();
}

GameAll* controller(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<GameAll>() : nullptr;
}

}  // namespace

// The turning rules of every card mode. `Self` has the turning fields and supplies the mode's
// hooks: on_turn_started(), turn_ended(), on_tap().
struct KartRules {
    // Refills the list from scratch, so a repeated call leaves no duplicates. The list holds plain
    // pointers it does not own, and the turn and release loops follow them without a null check,
    // so a listed body must stay alive.
    template <class Self>
    static void collect(Self& self) {
        self.CandyCard.clear();
        if (Object* c = self.Card.get()) c->get_in_children(self.CandyCard, true);
    }

    template <class Self>
    static void vibrate(Self& self, int ms) {
        if (auto* g = controller(self.gameAll)) g->ToVibration(ms);
    }

    // Only sets up the turn; update() carries it out frame by frame. It does not check for a
    // running turn or a finished drop, so callers must: started at 40 degrees, a counter-clockwise
    // turn would aim at 130 and leave the card off its quarter positions.
    template <class Self>
    static void start_turn(Self& self, bool ccw) {
        Object* c = self.Card.get();
        if (!c) return;
        self.Direction = ccw ? card::kTurnSpeed : -card::kTurnSpeed;
        self.Movied = true;
        play_source(c);
        const float z = c->local_rotation().z;
        // The target wraps into 0 to 270: counter-clockwise from 270 gives 360, which becomes 0,
        // and clockwise from 0 gives -90, which becomes 270. This counts on the card resting at a
        // quarter position.
        float target;
        if (ccw) target = z + 90 > 270 ? 0 : z + 90;
        else target = z - 90 < 0 ? 270 : z - 90;
        self.CardEulerAngles = {0, 0, target};
        // f90 counts the degrees still to go and has no sign; Direction alone carries the sense of
        // the turn.
        self.f90 = 90;
        self.on_turn_started();
        vibrate(self, 20);
    }

    // Advances a running turn first and reads touches only when none is left running. The frame
    // that finishes a turn goes on to the touches, so a press made in that same frame still
    // counts.
    template <class Self>
    static void update(Self& self) {
        if (self.Drop) return;
        // Only a mode that declares takes_input() is asked; the others compile without this test,
        // so a renamed hook would drop the check here without an error. A refusal also halts a
        // turn in progress, since it returns before the turn step.
        if constexpr (requires { self.takes_input(); })
            if (!self.takes_input()) return;
        Object* c = self.Card.get();
        if (!c) return;
        if (self.Movied) {
            const float step = self.Direction * static_cast<float>(self.engine().dt());
            self.f90 -= std::abs(step);
            c->rotate_z(step);
            // At 60 frames a second a step is 2.5 degrees, so the snap comes after about 35 steps
            // with 2.5 left. A long frame may carry f90 below zero, which ends the turn here too.
            if (self.f90 < card::kSnapBelow) {
                play_source(self.object().parent());
                // Setting the stored target removes the gap or overshoot of the last step. Without
                // it the error would stay in the angle from which the next target is computed.
                c->set_local_rotation(self.CardEulerAngles);
                // Each candy is turned back against the card so that it ends upright: with the
                // card at 90 a candy gets 270, and the two add up to 360.
                for (Body* body : self.CandyCard)
                    body->object().set_local_rotation({0, 0, 360 - c->local_rotation().z});
                // The hook runs while Movied is still true, so a begin_turn() made from inside it
                // would be ignored.
                self.turn_ended();
                self.Movied = false;
            } else {
                return;  // no input is read while a turn runs
            }
        }
        Camera* camera = Camera::main_camera(self.scene());
        if (!camera) return;
        const auto& touches = input(self.engine()).touches();
        for (std::size_t i = 0; i < touches.size() && i < static_cast<std::size_t>(card::kTouches); ++i) {
            const Touch& t = touches[i];
            // A press and release within one frame still began here: a quick click drops too.
            if (t.phase == TouchPhase::began || t.pressed) {
                self.v1[i] = camera->screen_to_world(t.position);
                const float d = distance(self.v1[i], self.v0);
                // A press exactly 1 unit from the pivot still arms a drag, while one at exactly 5
                // does nothing. Slot i keeps the press point in v1 until a later frame reports the
                // move.
                if (d >= card::kPivotRadius && d < card::kRingRadius) {
                    self.ok[i] = true;
                } else if (d < card::kPivotRadius) {
                    self.on_tap();
                    vibrate(self, 40);
                    return;  // dropped (or, in create mode, the test entered): no more input now
                }
            } else if (t.phase == TouchPhase::moved && self.ok[i]) {
                self.v2[i] = camera->screen_to_world(t.position);
                // The finger must still be inside the ring, but there is no lower limit here, so a
                // drag may cross the pivot without dropping the card.
                if (distance(self.v2[i], self.v0) < card::kRingRadius) drag(self, i);
                // A turn has begun, so the remaining touches are left alone; a second finger
                // handled now could set the turn up again in another direction.
                if (self.Movied) return;
            }
        }
    }

    // A tap on the pivot without the touch: keys and gamepads. Taps are read only when the card
    // takes input and no turn runs, and so is this.
    template <class Self>
    static void press_pivot(Self& self) {
        if (self.Drop || self.Movied) return;
        if constexpr (requires { self.takes_input(); })
            if (!self.takes_input()) return;
        self.on_tap();
        vibrate(self, 40);
    }

    // Both directions are tested on the same points; when both qualify the counter-clockwise
    // turn, set second, is the one that runs.
    template <class Self>
    static void drag(Self& self, std::size_t i) {
        // The card follows the pull on the press point. With the pivot at (0, 5), a press at (3,
        // 5) pulled up to (3, 7.5) moves 2.5, more than 2, and turns it counter-clockwise; pulled
        // down as far, it turns clockwise. A press at (2, 3) pulled to (-0.5, 5.5) passes both
        // tests, by its leftward move below the pivot and its upward move to the right of it.
        const Vec2 b = self.v1[i], m = self.v2[i], p = self.v0;
        const float k = card::kDragToTurn;
        const bool cw = (b.y < p.y && m.x < b.x - k) || (b.y > p.y && m.x > b.x + k) ||
                        (b.x > p.x && m.y < b.y - k) || (b.x < p.x && m.y > b.y + k);
        const bool ccw = (b.y < p.y && m.x > b.x + k) || (b.y > p.y && m.x < b.x - k) ||
                         (b.x > p.x && m.y > b.y + k) || (b.x < p.x && m.y < b.y - k);
        if (cw) {
            // Disarming the slot means a finger held down after the turn starts no other until it
            // is pressed again.
            self.ok[i] = false;
            start_turn(self, false);
        }
        // The card has not rotated yet when both branches run, so the second start_turn() works
        // from the same angle and simply replaces the first target.
        if (ccw) {
            self.ok[i] = false;
            start_turn(self, true);
        }
    }

    // Hands the card's candies to physics: they join the candy container and fall.
    template <class Self, class Watcher>
    static void release(Self& self) {
        Object* container = self.Candy.get();
        if (!container) return;
        container->add<Watcher>();
        const float y = self.object().position().y;
        // The loop walks a copy of the list, so a change to CandyCard during the release cannot
        // invalidate the iteration.
        for (Body* body : std::vector<Body*>(self.CandyCard)) {
            Object& candy = body->object();
            candy.set_parent(container);
            if (auto* box = candy.get<BoxCollider>()) box->set_enabled(true);
            if (auto* circle = candy.get<CircleCollider>()) circle->set_enabled(true);
            // The pull weakens with the height of this object: at y = 0 the scale is 2, at y = 5
            // it is 1.5, and at y = 20 it reaches zero.
            body->set_gravity_scale(2.0f - y / 10.0f);
            body->set_type(BodyType::dynamic);
            if (Object* face = candy.child(0))
                if (auto* a = face->get<Animator>()) a->play("EyeDrop");
            if (Object* c = self.Card.get())
                if (auto* anim = c->get<Animation>()) anim->play();
            play_source(&self.object());
        }
    }
};

// --- KartInLevel ------------------------------------------------------------------------------

void KartInLevel::fields(FieldVisitor& v) {
    v.field("Card", Card);
    v.field("Candy", Candy);
    v.field("handAnimationPlay", handAnimationPlay);
    v.field("iA", iA);
}

const Operations<KartInLevel>& KartInLevel::operations() {
    static const Operations<KartInLevel> table{
        op("DropCandy", &KartInLevel::DropCandy),
    };
    return table;
}

// HandPlay is raised before the hint starts, because handAnimation() gives up when it finds it
// false.
void KartInLevel::start() {
    timeStart = engine().play_time();
    gameAll = ObjRef(scene().find("GameAll"));
    if (auto* g = controller(gameAll)) hand = g->hand;
    KartRules::collect(*this);
    if (handAnimationPlay) {
        if (auto* g = controller(gameAll)) g->HandPlay = true;
        start_sequence(handAnimation());
    }
}

void KartInLevel::update() { KartRules::update(*this); }

// start_turn() checks neither flag itself, so this guard keeps an outside call from restarting a
// running turn or turning a dropped card.
void KartInLevel::begin_turn(bool ccw) {
    if (!Drop && !Movied) KartRules::start_turn(*this, ccw);
}

void KartInLevel::press_pivot() { KartRules::press_pivot(*this); }

// The gesture was chosen for the old angle, so the hand goes away when the card moves;
// handAnimation() shows it again after its wait.
void KartInLevel::on_turn_started() {
    if (handAnimationPlay)
        if (Object* h = hand.get()) h->set_active(false);
}

void KartInLevel::turn_ended() {
    if (handAnimationPlay) {
        if (auto* g = controller(gameAll)) g->HandPlay = true;
        start_sequence(handAnimation());
    }
}

// Clearing handAnimationPlay ends the hint: a handAnimation() still waiting finds it false when it
// wakes and stops without starting another pass.
void KartInLevel::on_tap() {
    if (handAnimationPlay) {
        handAnimationPlay = false;
        if (Object* h = hand.get()) h->set_active(false);
    }
    DropCandy();
}

// Drop is set before the release, so a second call returns at once and the time is stored only
// once. TimeEnd runs from start() to this call: a start at 12 and a drop at 20 give 8.
void KartInLevel::DropCandy() {
    if (Drop) return;
    Drop = true;
    auto* g = controller(gameAll);
    if (g) {
        g->TimeEnd = static_cast<float>(engine().play_time() - timeStart);
        g->MouseDownKart();
    }
    KartRules::release<KartInLevel, CandyInLevel>(*this);
}

// Each pass waits, shows one gesture and starts the next pass, so the hint keeps up with the card.
// It ends when the hint is off, the controller is gone or HandPlay is false.
Sequence KartInLevel::handAnimation() {
    co_await wait(1.25);
    auto* g = controller(gameAll);
    if (!handAnimationPlay || !g || !g->HandPlay) co_return;
    // rc is the offset in quarter turns between the wanted angle, iA * 90, and the target of the
    // last turn. With iA = 1 and a target of 90 it is 0, and the hand shows a click instead of a
    // turn. Rounding absorbs small angle errors.
    const int rc = static_cast<int>(std::nearbyint(delta_angle(static_cast<float>(iA) * 90.0f, CardEulerAngles.z) / 90.0f));
    if (Object* h = hand.get()) {
        if (!h->active_self()) h->set_active(true);
        auto* rect = h->get<UiRect>();
        auto* anim = h->get<Animation>();
        if (rc == 0) {
            if (rect) rect->anchored_position = {0, 320};
            if (anim) anim->play("HandClick");
        } else {
            if (rect) rect->anchored_position = {0, 200};
            if (anim) anim->play(rc == 1 ? "handLeft" : "handRight");
        }
    }
    start_sequence(handAnimation());
}

// --- KartInGrops ------------------------------------------------------------------------------

void KartInGrops::fields(FieldVisitor& v) {
    v.field("Card", Card);
    v.field("Candy", Candy);
}

const Operations<KartInGrops>& KartInGrops::operations() {
    static const Operations<KartInGrops> table{
        op("DropCandy", &KartInGrops::DropCandy),
    };
    return table;
}

void KartInGrops::start() {
    gameAll = ObjRef(scene().find("GameAll"));
    KartRules::collect(*this);
}

void KartInGrops::update() { KartRules::update(*this); }

void KartInGrops::begin_turn(bool ccw) {
    if (!Drop && !Movied) KartRules::start_turn(*this, ccw);
}

void KartInGrops::press_pivot() { KartRules::press_pivot(*this); }

// The match time ends at the drop and not at the landing, since EndTime is taken before the
// candies are released.
void KartInGrops::DropCandy() {
    if (Drop) return;
    Drop = true;
    if (auto* g = controller(gameAll)) {
        g->EndTime = static_cast<float>(engine().now());
        g->Stop = true;  // freezes the match countdown
    }
    KartRules::release<KartInGrops, CandyInGrops>(*this);
}

}  // namespace qt

namespace qt {

int quarter_turn(float z_degrees) {
    // Rounding picks the nearest quarter and the remainder folds full turns: 359 degrees gives 4
    // and then 0. The remainder keeps its sign in C++, so -90 gives -1, which the next line lifts
    // to 3.
    const int q = static_cast<int>(std::lround(z_degrees / 90.0f)) % 4;
    return q < 0 ? q + 4 : q;
}

// --- KartInCreate -----------------------------------------------------------------------------

namespace {

// Inside KartInCreate the name PlayGameInCreate means the reference field, which hides the
// component type, so the methods look the component up through this helper.
qt::PlayGameInCreate* create_board(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<qt::PlayGameInCreate>() : nullptr;
}

}  // namespace

void KartInCreate::fields(FieldVisitor& v) {
    v.field("CreateButton", CreateButton);
    v.field("TriggerHome", TriggerHome);
    v.field("PlayGameInCreate", PlayGameInCreate);
    v.field("Card", Card);
    v.field("Candy", Candy);
    v.field("CandyTest", CandyTest);
    v.field("iA", iA);
    v.field("handAnimationPlay", handAnimationPlay);
    v.field("okA", okA);
    v.field("play", play);
    v.field("CreateButtonTag", CreateButtonTag);
}

const Operations<KartInCreate>& KartInCreate::operations() {
    static const Operations<KartInCreate> table{
        op("DropCandy", &KartInCreate::DropCandy),
        op("returnCreate", &KartInCreate::returnCreate),
    };
    return table;
}

void KartInCreate::start() {
    gameAll = ObjRef(scene().find("GameAll"));
    // References already set by the scene data win; the search by name fills only those left
    // empty.
    if (!PlayGameInCreate) PlayGameInCreate = ObjRef(scene().find("PlayGameInCreate"));
    if (!CreateButton) CreateButton = ObjRef(scene().find("CreateButton"));
    Object* ga = gameAll.get();
    // Finding Edits on GameAll means the card is in the editor, where the hand, its hint and the
    // KartInCreateplay condition are not used.
    inEdit = ga && ga->get("Edits");
    if (!inEdit)
        if (auto* g = controller(gameAll)) hand = g->hand;
    KartRules::collect(*this);
    if (!inEdit)
        if (auto* g = controller(gameAll); g && g->CandyHand) {
            handAnimationPlay = true;
            start_sequence(playHand());
        }
}

bool KartInCreate::takes_input() const {
    // A passed card is kept as it is: from the pass to the save nothing edits or tests it.
    const auto* board = create_board(PlayGameInCreate);
    return !(board && board->ToTackScreenshot);
}

void KartInCreate::update() { KartRules::update(*this); }

void KartInCreate::begin_turn(bool ccw) {
    if (!Drop && !Movied && takes_input()) KartRules::start_turn(*this, ccw);
}

void KartInCreate::press_pivot() { KartRules::press_pivot(*this); }

void KartInCreate::turn_ended() {
    if (Object* b = PlayGameInCreate.get())
        if (auto* s = b->get<AudioSource>()) s->play();
    Object* c = Card.get();
    if (!c) return;
    const float z = c->local_rotation().z;
    // During a test the originals are inactive and the copies are on view, so the copies are set
    // upright. CandyTest[i] belongs to CandyCard[i] because DropCandy() fills it in that order;
    // the size check covers an inactive candy outside a test, when CandyTest is empty.
    for (std::size_t i = 0; i < CandyCard.size(); ++i) {
        Object& candy = CandyCard[i]->object();
        if (candy.active_self()) candy.set_local_rotation({0, 0, 360 - z});
        else if (i < CandyTest.size())
            if (Object* copy = CandyTest[i].get()) copy->set_local_rotation({0, 0, 360 - z});
    }
    if (auto* board = create_board(PlayGameInCreate)) board->KartAngles = quarter_turn(z);
}

void KartInCreate::on_tap() { DropCandy(); }

// Two stages share this entry, told apart by play. The first call swaps the candies for copies and
// returns with Drop still false, so the card can be turned; the next lets the copies fall.
// returnCreate() clears both flags for another test.
void KartInCreate::DropCandy() {
    auto* board = create_board(PlayGameInCreate);
    auto* g = controller(gameAll);
    Object* selector = CreateButton.get();
    if (!play) {
        // A paint that has not landed yet or a column still moving would change the card under
        // the test: the tap does nothing until the editor is still.
        if (!board || board->edits_pending() || board->ToTackScreenshot) return;
        board->begin_test();
        if (selector) {
            // The selector's own tag is saved because returnCreate() puts it back after the test.
            CreateButtonTag = selector->tag();
            selector->set_tag("No");
        }
        // Starting from an empty list keeps copy i matched to candy i. The original is only
        // deactivated, so the edited card survives the fall.
        CandyTest.clear();
        for (Body* body : CandyCard) {
            Object& candy = body->object();
            Object* copy = copy_object(candy, candy.position(), candy.rotation_z(), candy.parent());
            CandyTest.push_back(ObjRef(copy));
            candy.set_active(false);
        }
        if (selector)
            if (auto* buttons = selector->get<CreateButtons>()) buttons->Go = false;
        if (!inEdit && g) g->PlayAnimationTestBuild();
        board->AddAllC();
        // The card's drop animation fades the card away: it plays when the candies fall, not
        // here, where the card stays to be turned.
        play_source(&object());
        play = true;
        return;
    }
    if (Drop) return;
    // Outside the editor a drop needs KartInCreateplay and clears it at the end, so it has to be
    // set again before another drop.
    if (!inEdit && (!g || !g->KartInCreateplay)) return;
    Drop = true;
    Object* container = board ? board->CandyInCreateNew.get() : nullptr;
    if (container) {
        auto& watcher = container->add<CandyInCreate>();
        watcher.PlayGameInCreate = PlayGameInCreate;
    }
    if (board) {
        // Despite its name, the board's field gets a quarter number and not degrees: a card at 270
        // stores 3.
        board->KartEulerAngles = quarter_turn(Card ? Card->local_rotation().z : 0);
        board->Kart_Down = true;
    }
    const float y = object().position().y;
    for (const ObjRef& ref : CandyTest) {
        Object* candy = ref.get();
        if (!candy) continue;
        if (container) candy->set_parent(container);
        if (auto* box = candy->get<BoxCollider>()) box->set_enabled(true);
        if (auto* circle = candy->get<CircleCollider>()) circle->set_enabled(true);
        if (auto* body = candy->get<Body>()) {
            body->set_gravity_scale(2.0f - y / 10.0f);
            body->set_type(BodyType::dynamic);
        }
        if (Object* face = candy->child(0))
            if (auto* a = face->get<Animator>()) a->play("EyeDrop");
        // Added only where missing, so a copy that already has the component does not get a second
        // one.
        if (!candy->get<ALLCInCreate>()) candy->add<ALLCInCreate>();
    }
    if (Object* c = Card.get())
        if (auto* anim = c->get<Animation>()) anim->play();
    play_source(&object());
    if (Object* t = TriggerHome.get()) t->set_active(true);
    if (!inEdit && g) g->KartInCreateplay = false;
}

// Undoes the test from either stage: remaining copies are destroyed, the originals return, and the
// next tap opens a new test. Call it only after a test was entered, since the tag restored here is
// the one saved then.
void KartInCreate::returnCreate() {
    Object* c = Card.get();
    const float z = c ? c->local_rotation().z : 0;
    // The card comes back as it was before its drop animation faded it.
    if (c) {
        // The animation is stopped first so that it does not overwrite the alpha and scale set
        // next.
        if (auto* anim = c->get<Animation>()) anim->stop();
        if (auto* sprite = c->get<SpriteRenderer>()) sprite->color.a = 1;
        if (Object* pivot = c->find_child("Pivot")) pivot->set_local_scale({1, 1, 1});
    }
    for (Body* body : CandyCard) {
        Object& candy = body->object();
        candy.set_local_rotation({0, 0, 360 - z});
        candy.set_active(true);
    }
    for (const ObjRef& ref : CandyTest)
        if (Object* copy = ref.get()) scene().destroy(copy);  // copies that never fell
    CandyTest.clear();
    if (Object* t = TriggerHome.get()) t->set_active(false);
    if (Object* container = Candy.get()) container->set_active(true);
    Drop = false;
    play = false;
    auto* board = create_board(PlayGameInCreate);
    if (board) board->RestCandyBuild();
    if (Object* selector = CreateButton.get()) selector->set_tag(CreateButtonTag);
    if (board) board->Kart_Down = false;
}

// Restarts itself like KartInLevel::handAnimation(), but reads the card's present angle. At the
// wanted angle it only sets Kart_0 on the board; elsewhere it shows a turn gesture unless okA is
// set.
Sequence KartInCreate::playHand() {
    co_await wait(2.0);
    auto* g = controller(gameAll);
    if (!handAnimationPlay || !g || !g->HandPlay) co_return;
    auto* board = create_board(PlayGameInCreate);
    const float z = Card ? Card->local_rotation().z : 0;
    const int rc = static_cast<int>(std::nearbyint(delta_angle(static_cast<float>(iA) * 90.0f, z) / 90.0f));
    if (Object* h = hand.get()) {
        if (!h->active_self()) h->set_active(true);
        if (rc == 0) {
            if (board) board->Kart_0 = true;
        } else if (!okA) {
            if (board) board->Kart_0 = false;
            if (auto* rect = h->get<UiRect>()) rect->anchored_position = {0, 200};
            if (auto* anim = h->get<Animation>()) anim->play(rc == 1 ? "handLeft" : "handRight");
        }
    }
    start_sequence(playHand());
}

}  // namespace qt
