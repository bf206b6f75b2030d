/*
 * Turns drags, touches and pointer events into edits of a card's cells, whose tags carry their
 * letters, and tells the board of them through edited(). Candybuild moves between two heights and
 * switches the cells under it on or off. CreateButtons keeps the chosen colour as the tag of its
 * own object; ChangeColorsCandy and ChangeColorsCandyCard read that tag when they are painted. The
 * parts reach each other through objects that start() looks up by scene name.
 */
#include "create/editor_parts.hpp"

#include <cmath>
#include <utility>

#include "create/play_game_in_create.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/input.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/scene.hpp"

namespace qt {

namespace {

PlayGameInCreate* board_of(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<PlayGameInCreate>() : nullptr;
}

// A source that is still playing is left alone, so sweeping over several candies does not restart
// the sound at each one.
void play_once(Object* source_object, const std::string& clip) {
    if (auto* s = source_object ? source_object->get<AudioSource>() : nullptr; s && !s->is_playing()) {
        if (!clip.empty()) s->play_clip(clip);
        else s->play();
    }
}

}  // namespace

// Tag and sprite change together because sprite_letter() later recovers the letter from the sprite
// name.
void set_cell_colour(Object& cell, std::string_view letter) {
    cell.set_tag(std::string(letter));
    if (auto* sprite = cell.get<SpriteRenderer>()) sprite->sprite = "Sprites/" + std::string(letter);
}

std::string sprite_letter(const Object& cell) {
    const auto* sprite = cell.get<SpriteRenderer>();
    // The prefix has 8 characters, so a length of 9 means exactly one letter: "Sprites/R" gives
    // "R". Other names, or no sprite, count as "D".
    if (!sprite || !sprite->sprite.starts_with("Sprites/") || sprite->sprite.size() != 9) return "D";
    return sprite->sprite.substr(8);
}

// --- Candybuild -------------------------------------------------------------------------------

void Candybuild::fields(FieldVisitor& v) {
    v.field("v21", v21);
    v.field("v23", v23);
    v.field("ok", ok);
    v.field("YDown", YDown);
    v.field("YUp", YUp);
    v.field("VUp", VUp);
    v.field("UnderCandy", UnderCandy);
}

void Candybuild::start() {
    PlayGameInCreate = ObjRef(scene().find("PlayGameInCreate"));
    CreateButton = ObjRef(scene().find("CreateButton"));
    GameAll = ObjRef(scene().find("GameAll"));
    const Vec3 p = object().position();
    v23 = {p.x, p.y};
    object().set_position({p.x, VUp, 0});
    // At rest where it starts: a drag that cannot move it changes nothing.
    v21 = {p.x, VUp};
    v23 = v21;
}

// Sets a target only; update() does the moving. The target is rounded to a whole height before the
// limits apply: from height 3, a drag of 1.4 gives 4.4 and so 4.
void Candybuild::Drag(float y) {
    float target = round_half_even(object().position().y + y);
    if (target > YUp) target = YUp;
    if (target < YDown) target = YDown;
    v23.y = target;
    ok = true;
}

// Compares the target with the last resting place in v21, not with the present height, so it stays
// true during the whole slide. The squared distance needs no square root.
bool Candybuild::moving() const {
    const Vec2 d = v23 - v21;
    return ok && d.x * d.x + d.y * d.y >= 1e-10f;
}

void Candybuild::apply_height() {
    const float h = object().position().y;
    for (const ObjRef& ref : UnderCandy) {
        Object* cell = ref.get();
        if (!cell) continue;
        // A cell shows once this object is a full unit above it: a cell at height 2 is off at 2.5
        // and on at 3. The small tolerance keeps float error from hiding it at exactly 3.
        if (h < cell->position().y + 1 - 1e-4f) {
            cell->set_active(false);
            cell->set_tag("D");
        } else {
            cell->set_active(true);
            // Hiding a cell overwrites its tag but not its sprite, so the colour it had comes back
            // from the sprite name.
            cell->set_tag(sprite_letter(*cell));
        }
    }
}

void Candybuild::update() {
    if (!ok || !moving()) return;
    Object& o = object();
    const Vec3 p = o.position();
    const float dy = v23.y - p.y;
    const float step = kSpeed * static_cast<float>(engine().dt());
    // A step longer than the distance left ends on the target instead of swinging past it.
    const float ny = std::abs(dy) <= step ? v23.y : p.y + (dy > 0 ? step : -step);
    o.set_position({v23.x, ny, 0});
    // The last 0.1 is closed at once, so the object rests exactly on its target. Setting v21 to
    // v23 makes this the new resting place for moving().
    if (std::abs(v23.y - ny) < 0.1f) {
        if (auto* s = o.get<AudioSource>()) s->play();
        ok = false;
        o.set_position({v23.x, v23.y, 0});
        v21 = v23;
    }
    // Runs on each frame of the slide and after the snap, so the cells follow the final height;
    // the tags must be current before edited() is called.
    apply_height();
    if (auto* board = board_of(PlayGameInCreate)) board->edited();
}

// --- CreateButtons ----------------------------------------------------------------------------

void CreateButtons::fields(FieldVisitor& v) {
    v.field("Children", Children);
    v.field("Go", Go);
}

void CreateButtons::start() {
    gameAll = ObjRef(scene().find("GameAll"));
    measure();
}

void CreateButtons::measure() {
    // The band and the buttons' edges come from where the buttons stand, so the editor's touch
    // areas and the hint hand follow the board's layout.
    f1 = -1e9f;
    // These start values form an empty band: with no buttons present, press() rejects every point.
    f2 = 1e9f;
    for (std::size_t i = 0; i < Children.size() && i < fx.size(); ++i) {
        Object* b = Children[i].get();
        if (!b) continue;
        const Vec3 p = b->position();
        const float half = 0.75f;  // each button owns 1.5 units of the row
        fx[i] = p.x - half;
        f1 = std::max(f1, p.y + half);
        f2 = std::min(f2, p.y - half);
        // An untagged button keeps the letter already in tags. This comes before the size is
        // chosen, which compares that letter with the selected one.
        if (b->tag() != "Untagged") tags[i] = b->tag();
        if (auto* s = b->get<SpriteRenderer>()) s->size = tags[i] == object().tag() ? Vec2{1.4f, 1.4f} : Vec2{1, 1};
    }
}

std::optional<Vec2> CreateButtons::button_center(std::string_view letter) const {
    for (std::size_t i = 0; i < Children.size() && i < tags.size(); ++i)
        if (tags[i] == letter)
            if (Object* b = Children[i].get()) return b->position().xy();
    return std::nullopt;
}

void CreateButtons::press(Vec2 p) {
    v2 = p;
    // Points above or below the row leave the selection and the button sizes as they are.
    if (!(f2 < p.y && p.y < f1)) return;
    for (std::size_t i = 0; i < Children.size() && i < fx.size(); ++i) {
        Object* b = Children[i].get();
        auto* s = b ? b->get<SpriteRenderer>() : nullptr;
        if (s) s->size = {1, 1};
        // A button at x = 3 has its left edge at 2.25 and takes points between 2.25 and 3.75.
        if (fx[i] < p.x && p.x < fx[i] + 1.5f) {
            if (s) s->size = {1.4f, 1.4f};
            object().set_tag(tags[i]);
            if (auto* a = object().get<AudioSource>()) a->play();
        }
    }
}

void CreateButtons::update() {
    if (!Go) return;
    Camera* camera = Camera::main_camera(scene());
    if (!camera) return;
    // Only a touch that began counts, so a finger sliding along the row does not change the
    // colour.
    for (const Touch& t : input(engine()).touches())
        if (t.phase == TouchPhase::began) press(camera->screen_to_world(t.position));
}

// --- ChangeColorsCandy ------------------------------------------------------------------------

void ChangeColorsCandy::fields(FieldVisitor& v) {
    v.field("NoChange", NoChange);
    v.field("ChangeColors", ChangeColors);
}

void ChangeColorsCandy::start() {
    GameAll = ObjRef(scene().find("GameAll"));
    CreateButton = ObjRef(scene().find("CreateButton"));
    PlayGameInCreate = ObjRef(scene().find("PlayGameInCreate"));
}

PlayGameInCreate* ChangeColorsCandy::board() const { return board_of(PlayGameInCreate); }

void ChangeColorsCandy::start_paint() {
    Object* selector = CreateButton.get();
    if (NoChange || !selector || selector->tag() == "No") return;
    auto* b = board();
    if (b && b->ToTackScreenshot) return;
    // The colour is the one chosen when the pointer reached the candy.
    start_sequence(paint(selector->tag()));
}

void ChangeColorsCandy::on_pointer_down() {
    // The flag lives on the board, not on this candy, so the other candies see it in
    // on_pointer_enter() and are painted as the held pointer crosses them.
    if (auto* b = board()) b->okching = true;
    start_paint();
}

void ChangeColorsCandy::on_pointer_enter() {
    auto* b = board();
    if (b && b->okching) start_paint();
}

void ChangeColorsCandy::on_pointer_up() {
    if (auto* b = board()) b->okching = false;
}

// The colour is passed by value because the sequence outlives the call that started it.
Sequence ChangeColorsCandy::paint(std::string colour) {
    const ObjRef board_ref = PlayGameInCreate;
    if (auto* b = board()) b->paint_pending(+1);
    co_await wait(kPaintDelay);
    // Looked up again because the board may have gone during the wait, which would leave an
    // earlier pointer dangling.
    auto* b = board_of(board_ref);
    // Balances the +1 before the early return below, so an abandoned paint does not stay pending.
    if (b) b->paint_pending(-1);
    // start_paint() tested this too, but the flag can be raised during the wait.
    if (b && b->ToTackScreenshot) co_return;
    play_once(object().parent(), ChangeColors);
    set_cell_colour(object(), colour);
    if (b) b->edited();
}

// --- ChangeColorsCandyCard --------------------------------------------------------------------

void ChangeColorsCandyCard::fields(FieldVisitor& v) {
    v.field("ChangeColors", ChangeColors);
    v.field("Candy", Candy);
}

void ChangeColorsCandyCard::start() {
    GameAll = ObjRef(scene().find("GameAll"));
    CreateButton = ObjRef(scene().find("CreateButton"));
    PlayGameInCreate = ObjRef(scene().find("PlayGameInCreate"));
    if (!Candy)
        if (auto* b = board_of(PlayGameInCreate)) Candy = b->Candy;
}

void ChangeColorsCandyCard::on_pointer_down() { pressed_ = true; }

void ChangeColorsCandyCard::on_pointer_up() {
    // Clears the press as it tests it: a release counts only after a press that began on this
    // object, and only once. The colour is then set at once, with no delay or pending count.
    if (!std::exchange(pressed_, false)) return;
    Object* selector = CreateButton.get();
    if (!selector || selector->tag() == "No") return;
    auto* b = board_of(PlayGameInCreate);
    if (b && b->ToTackScreenshot) return;
    play_once(Candy.get(), ChangeColors);
    set_cell_colour(object(), selector->tag());
    if (b) b->edited();
}

}  // namespace qt
