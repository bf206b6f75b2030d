/*
 * Runs the card editor's board: it builds the cells and column handles, lets fingers drag the
 * columns, and judges from tests in four directions whether the card makes a level. PlayLevelStart
 * fills the board and sets okActive, without which update() ignores touches. A test goes through
 * begin_test, AddAllC and ConfirmFourTests; RestCandyBuild then reopens the editor or finishes the
 * card. Cards travel as strings of a digit and 84 cell letters, so cell b is character b + 1 and
 * 'D' means no candy. The same strings tell whether two tests played the same card and steer the
 * guiding hand in playHand.
 */
#include "create/play_game_in_create.hpp"

#include <chrono>
#include <cmath>

#include "board/candy.hpp"
#include "board/card.hpp"
#include "board/level_string.hpp"
#include "board/level_table.hpp"
#include "controller/game_all.hpp"
#include "create/create_list.hpp"
#include "create/editor_parts.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/color.hpp"
#include "platform/present/input.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/templates.hpp"

namespace qt {

namespace {

constexpr float kCanvasPerWorld = 64;  // the interface's units per world unit (camera size 10)
constexpr Color kLampGreen{0.35f, 1, 0.4f, 1};
constexpr Color kLampRed{1, 0.3f, 0.3f, 1};

// Gives null both for an empty reference and for an object without the component. The class is
// written qt::GameAll because inside PlayGameInCreate the field GameAll hides it.
qt::GameAll* controller_of(const ObjRef& ref) {
    Object* o = ref.get();
    return o ? o->get<qt::GameAll>() : nullptr;
}

bool is_colour(char c) { return c == 'B' || c == 'R' || c == 'G' || c == 'O' || c == 'P' || c == 'Y'; }

}  // namespace

std::optional<std::string> card_misfit(std::string_view card, std::string_view templ) {
    // Both lengths are checked first because every index below relies on 85 characters. The result
    // is the first misfit found, as text for the log, or nothing when the card fits.
    if (card.size() != 85) return "a card has 85 characters, not " + std::to_string(card.size());
    if (templ.size() != 85) return "the template is not 85 characters long";
    if (card[0] < '0' || card[0] > '3') return "the answer digit is not 0 to 3";
    for (int b = 0; b < 84; ++b) {
        const char c = card[b + 1], t = templ[b + 1];
        if (c != 'D' && !is_colour(c)) return "cell " + std::to_string(b) + " holds '" + std::string(1, c) + "'";
        if (c != 'D' && t == 'D') return "cell " + std::to_string(b) + " is not available in this create level";
        // Cells from 73 on are the card's own places: where the template has one, the card must
        // fill it, while a board cell may be left empty.
        if (b >= 73 && t != 'D' && c == 'D') return "card place " + std::to_string(b) + " is empty";
    }
    if (card[73] != 'D') return "cell 72 is filled";
    for (int col = 0; col < 9; ++col) {
        bool gap = false;
        // Rows run from the bottom up, and candies must stand on each other. Column 2 starts at
        // character 17; "RB" followed by 'D' to the top passes, while "RDB" is refused at its
        // third row, because a filled cell follows an empty one.
        for (int row = 0; row < 8; ++row) {
            const bool filled = card[1 + col * 8 + row] != 'D';
            if (filled && gap) return "column " + std::to_string(col) + " has a gap";
            if (!filled) gap = true;
        }
    }
    return std::nullopt;
}

const Operations<PlayGameInCreate>& PlayGameInCreate::operations() {
    static const Operations<PlayGameInCreate> table{
        op("PlayLevelStart", &PlayGameInCreate::PlayLevelStart),
        op("AddAllC", &PlayGameInCreate::AddAllC),
        op("RestCandyBuild", &PlayGameInCreate::RestCandyBuild),
        op("ConfirmFourTests", &PlayGameInCreate::ConfirmFourTests),
        op_do<PlayGameInCreate>("playHand", [](PlayGameInCreate& b) { b.start_sequence(b.playHand()); }),
        op_do<PlayGameInCreate>("TakeScreenshot", [](PlayGameInCreate& b) { b.start_sequence(b.TakeScreenshot()); }),
    };
    return table;
}

void PlayGameInCreate::fields(FieldVisitor& v) {
    v.field("CreateButton", CreateButton);
    v.field("CandyInCreateNew", CandyInCreateNew);
    v.field("Card", Card);
    v.field("KartEulerAngles", KartEulerAngles);
    v.field("KartAngles", KartAngles);
    v.field("NoChange", NoChange);
    v.field("ThisIsAnswer", ThisIsAnswer);
    v.field("Candy", Candy);
    v.field("AllC", AllC);
    v.field("Kart", Kart);
    v.field("CandyBuild", CandyBuild);
    v.field("ToTackScreenshot", ToTackScreenshot);
    v.field("LevelCreate", LevelCreate);
    v.field("CardString", CardString);
    v.field("Light", Light);
    v.field("N", N);
    v.field("touch", touch);
    v.field("okActive", okActive);
    v.field("inEdit", inEdit);
    v.field("TheLevel", TheLevel);
}

// --- Building ---------------------------------------------------------------------------------

void PlayGameInCreate::PlayLevelStart() {
    // Two strings drive the build: N says which cells are available, start says which of them hold
    // a candy at first. An Edits component on the controller's object selects the designer's mode,
    // with a campaign level as start; otherwise both come from the create level, and a fitting
    // card in the controller's Ss replaces start.
    GameAll = ObjRef(scene().find("GameAll"));
    qt::GameAll* g = controller_of(GameAll);
    Object* ga = GameAll.get();
    Component* edits = ga ? ga->get("Edits") : nullptr;
    const CreateList list;
    std::string start;
    KartInCreate* kart = Kart ? Kart->get<KartInCreate>() : nullptr;
    if (edits) {
        inEdit = true;
        int level = 0;
        // Reads one int out of the component through its own fields(), so this file needs no
        // knowledge of the Edits class. Fields of other types go to the base visitor.
        struct LevelField final : FieldVisitor {
            int* out;
            explicit LevelField(int* o) : out(o) {}
            void field(std::string_view name, int& v) override {
                if (name == "TheLevel") *out = v;
            }
        } reader(&level);
        edits->fields(reader);
        const ListList table;
        TheLevel = std::clamp(level, 0, table.size() - 1);
        // The table is addressed by group of four and place in the group: level 10 is
        // ListScenes(2, 2).
        start = table.ListScenes(TheLevel / 4, TheLevel % 4);
        N = list.CreateEdits[0];
        // Characters 73 to 84 are cells 72 to 83. Taking them from the level makes exactly its own
        // card places available, while the board part stays that of the editing template.
        N.replace(73, 12, start.substr(73, 12));
        // Every cell is available here, so columns reach the colour row: it moves below the floor.
        if (Object* row = CreateButton.get(); row && !AllC.empty() && AllC[0] && row->child(0)) {
            const Vec3 p = row->position();
            // Brings the first button to 1.05 below the bottom cell. With that cell at -3 and the
            // button at -3.5, the target is -4.05 and the whole row moves by -0.55. The buttons
            // must be measured again, as their press areas were read at the old place.
            const float shift = AllC[0]->position().y - 1.05f - row->child(0)->position().y;
            row->set_position({p.x, p.y + shift, p.z});
            if (auto* buttons = row->get<CreateButtons>()) buttons->measure();
        }
    } else {
        if (g) hand = g->hand;
        LevelCreate = g ? g->LevelCreate : 1;
        if (LevelCreate < 0 || LevelCreate >= CreateList::kLevels) {
            log::error("create board: create level " + std::to_string(LevelCreate) + " does not exist; level 1 is used");
            LevelCreate = 1;
        }
        N = list.CreateScenes[LevelCreate];
        // With the template itself as start, every available cell begins with a candy in it.
        start = N;
        if (g && !g->Ss.empty()) {
            if (auto misfit = card_misfit(g->Ss, N))
                log::error("create board: the start card does not fit create level " + std::to_string(LevelCreate) +
                           " (" + *misfit + "); the bare template is used");
            else
                start = g->Ss;
        }
    }
    if (kart) kart->iA = N[0] - '0';

    // Nine handles above the columns, left to right.
    CandyBuild.clear();
    std::vector<Candybuild*> handles;
    // Column k stands at x = k - 4, from -4 to 4. Both lists get an entry even when a handle could
    // not be made, so that an index remains the column's number.
    for (int k = 0; k < 9; ++k) {
        Object* h = engine().templates().instantiate("Prefab/Candybuild", {static_cast<float>(k - 4), 3, 0}, 0, &object());
        CandyBuild.push_back(ObjRef(h));
        auto* cb = h ? h->get<Candybuild>() : nullptr;
        // All three heights begin at the bottom cell, so a column without available cells leaves
        // its handle no room to move. The loop over the cells raises YUp and VUp.
        handles.push_back(cb);
        // The bottom cell's height: a handle there shows no candy.
        if (cb && k * 8 < static_cast<int>(AllC.size()))
            if (Object* bottom = AllC[k * 8].get()) cb->YDown = cb->VUp = cb->YUp = bottom->position().y;
    }
    for (int b = 0; b < board::kCellCount && b < static_cast<int>(AllC.size()); ++b) {
        Object* cell = AllC[b].get();
        if (!cell) continue;
        const char c = start[b + 1], t = N[b + 1];
        if (c == 'D' && t == 'D') continue;  // never available: stays hidden
        // An available but empty cell still gets the template's colour: with 'D' in start and 'B'
        // in N it carries the sprite and face of B, ready for when the column is pulled up. Only
        // its tag is set to "D" further down.
        const std::string letter(1, c != 'D' ? c : t);
        set_cell_colour(*cell, letter);
        if (auto* box = cell->get<BoxCollider>()) box->set_size({0.75f, 0.75f});
        if (auto* sprite = cell->get<SpriteRenderer>()) sprite->enabled = true;
        Object* face = engine().templates().instantiate("Prefab/" + letter, cell->position(), cell->rotation_z(), cell);
        if (face)
            if (auto* eyes = face->get<Animator>()) eyes->play(b >= board::kFirstCardCell ? "EyeDown" : "Eye" + letter);
        // Card cells belong to no column and must leave the loop here: b / 8 is 9 for cell 73,
        // past the last handle.
        if (b >= board::kFirstCardCell) {
            cell->set_active(true);
            if (Object* place = cell->parent()) place->set_active(true);
            continue;
        }
        Candybuild* handle = handles[b / 8];
        if (!handle) continue;
        // Cells come bottom first, so the last assignment is the highest. With available cells at
        // -3 to 1 and candies up to -1, YUp ends at 2 and VUp at 0.
        const float y = cell->position().y;
        handle->UnderCandy.push_back(ObjRef(cell));
        // Every available cell can be shown: the handle goes up to the place above the top one.
        handle->YUp = y + 1;
        if (c != 'D') {
            cell->set_active(true);
            handle->VUp = y + 1;
        } else {
            cell->set_tag("D");
        }
    }
    CandyCard.clear();
    if (Object* c = Card.get()) c->get_in_children(CandyCard, true);
    if (Object* k = Kart.get()) k->set_active(true);
    if (!inEdit && g && g->CandyHand) {
        handAnimationPlay = true;
        g->HandPlay = true;
        start_sequence(playHand());
    }
    okActive = true;
    SettingsStore& prefs = engine().prefs();
    // The count includes this opening: 1 the first time, then one more than the stored value.
    const int views = prefs.has_int("Create_Game_View") ? prefs.get_int("Create_Game_View") + 1 : 1;
    engine().events().event("Create_Game_View", views);
    prefs.set_int("Create_Game_View", views);
}

// --- Column dragging --------------------------------------------------------------------------

void PlayGameInCreate::update() {
    // Each finger has its own slot in v1, v2 and CandyBuildHit, so several columns can be dragged
    // at once. v1 is the point the drag is measured from, not always the point of the press.
    if (!okActive) return;
    Camera* camera = Camera::main_camera(scene());
    if (!camera) return;
    const auto& touches = input(engine()).touches();
    for (const Touch& t : touches) {
        if (t.index < 0 || t.index >= 9) continue;  // a tenth finger drags nothing
        const auto i = static_cast<std::size_t>(t.index);
        if (t.phase == TouchPhase::began) {
            v1[i] = camera->screen_to_world(t.position);
            CandyBuildHit[i] = ObjRef();
            if (Collider* hit = engine().physics().probe(v1[i]))
                for (const ObjRef& h : CandyBuild)
                    if (h.get() == &hit->object()) CandyBuildHit[i] = h;
            if (CandyBuildHit[i]) return;
        } else if (t.phase == TouchPhase::moved) {
            Object* h = CandyBuildHit[i].get();
            auto* handle = h ? h->get<Candybuild>() : nullptr;
            if (!handle) continue;
            v2[i] = camera->screen_to_world(t.position);
            // A column moves one cell for each world unit the finger travels beyond v1, and v1
            // follows by that unit. Pressed at 3 and now at 1.8, the finger drags one cell down
            // and v1 becomes 2; the next step comes below 1. A fast move takes one cell per touch
            // event, and the remainder stays in v1 for the next.
            if (v1[i].y > v2[i].y + 1) {
                handle->Drag(-1);
                v1[i].y -= 1;
            }
            if (v1[i].y < v2[i].y - 1) {
                handle->Drag(+1);
                v1[i].y += 1;
            }
        } else if (t.phase == TouchPhase::ended) {
            CandyBuildHit[i] = ObjRef();
        }
    }
}

// --- Edits and the test -----------------------------------------------------------------------

std::string PlayGameInCreate::card_string_now(int digit) const {
    // Reads the card as it is shown, in the form card_misfit checks. A card cell counts only if
    // its parent place is active too, and cell 72 is always written as 'D', since card_misfit
    // refuses it filled. The letter comes from the sprite, not from the tag.
    std::string s(1, static_cast<char>('0' + std::clamp(digit, 0, 3)));
    for (int b = 0; b < board::kCellCount; ++b) {
        Object* cell = b < static_cast<int>(AllC.size()) ? AllC[b].get() : nullptr;
        Object* place = cell ? cell->parent() : nullptr;
        const bool shown = cell && cell->active_self() && (b < board::kFirstCardCell || (place && place->active_self()));
        s += shown && b != 72 ? sprite_letter(*cell) : std::string("D");
    }
    return s;
}

bool PlayGameInCreate::edits_pending() const {
    // While a handle is still travelling, cells may yet appear or vanish, so a string from
    // card_string_now could differ from the card the player ends up with.
    if (pending_paints_ > 0) return true;
    for (const ObjRef& ref : CandyBuild)
        if (Object* h = ref.get())
            if (auto* cb = h->get<Candybuild>(); cb && cb->moving()) return true;
    return false;
}

// The digit is fixed at 0 so that strings of two tests differ only by their cells; RestCandyBuild
// writes the real answer digit. This has to run before the test's result reaches ConfirmFourTests,
// which compares the string.
void PlayGameInCreate::begin_test() { test_string_ = card_string_now(0); }

void PlayGameInCreate::edited() {
    // With NoChange false the next result opens a new series, even if the card has been changed
    // back to what it was.
    NoChange = false;
    lamps_off();
}

void PlayGameInCreate::lamps_off() {
    for (const ObjRef& l : Light)
        if (Object* o = l.get())
            if (auto* s = o->get<SpriteRenderer>()) s->enabled = false;
}

void PlayGameInCreate::set_lamp(int d, bool cleared) {
    if (d < 0 || d >= static_cast<int>(Light.size())) return;
    if (Object* o = Light[d].get())
        if (auto* s = o->get<SpriteRenderer>()) {
            s->color = cleared ? kLampGreen : kLampRed;
            s->enabled = true;
        }
}

void PlayGameInCreate::show_handles(bool shown) {
    for (const ObjRef& h : CandyBuild)
        if (Object* o = h.get()) o->set_active(shown);
}

void PlayGameInCreate::AddAllC() {
    // Editing stops before anything else, even if there is no container to copy. The test plays on
    // the copy, so the built card survives untouched in the hidden original.
    show_handles(false);
    okActive = false;
    Object* container = Candy.get();
    if (!container) return;
    Object* copy = copy_object(*container, container->position(), container->rotation_z(), container->parent());
    CandyInCreateNew = ObjRef(copy);
    container->set_active(false);
    if (!copy) return;
    copy->set_name("Candy");
    // Walks a copy of the child list, because destroying a child may change the list itself. Only
    // cells that are shown take part in the test; the hidden ones are removed from the copy.
    for (Object* child : std::vector<Object*>(copy->children())) {
        if (child->active_self()) {
            if (!child->get<ALLCInCreate>()) child->add<ALLCInCreate>();
        } else {
            scene().destroy(child);
        }
    }
}

void PlayGameInCreate::ConfirmFourTests(int ChildCount) {
    // ChildCount is the number of candies left over, so 0 means this direction clears the card.
    const int d = std::clamp(KartEulerAngles, 0, 3);
    // A result belongs to the series only when the test played the very card the series began
    // with; anything else starts a new series.
    const bool same_series = NoChange && test_string_ == series_string_;
    if (!same_series) {
        FourDirections = {};
        Answer = {};
        lamps_off();
        series_string_ = test_string_;
        NoChange = true;
    }
    // Answer[d] is set, not counted up, so clearing the same direction twice still adds 1 to the
    // sum below.
    if (ChildCount == 0) {
        ThisIsAnswer = d;
        Answer[d] = 1;
    }
    set_lamp(d, ChildCount == 0);
    FourDirections[d] = true;
    // A finished card has been tried in all four directions and is cleared by exactly one. If 0, 1
    // and 2 fail and 3 clears, the sum is 1 and ThisIsAnswer is 3; if two directions clear, the
    // sum is 2 and the card does not qualify.
    if (same_series && FourDirections[0] && FourDirections[1] && FourDirections[2] && FourDirections[3] &&
        Answer[0] + Answer[1] + Answer[2] + Answer[3] == 1)
        ToTackScreenshot = true;
}

void PlayGameInCreate::RestCandyBuild() {
    if (inEdit && ToTackScreenshot) {
        // The string kept for the series has digit 0; its first character becomes the one
        // direction that cleared, so answer 3 turns "0..." into "3...". Editing stays closed after
        // this return.
        CardString = series_string_;
        CardString[0] = static_cast<char>('0' + ThisIsAnswer);
        log::info("level string: " + CardString);
        return;
    }
    if (!inEdit && ToTackScreenshot) {
        // saving_ keeps a repeated call from starting a second TakeScreenshot.
        if (!saving_) {
            saving_ = true;
            start_sequence(TakeScreenshot());
        }
        return;
    }
    show_handles(true);
    okActive = true;
    if (!inEdit)
        if (auto* g = controller_of(GameAll)) g->PlayAnimationReturnBuild();
    if (Object* s = CreateButton.get())
        if (auto* buttons = s->get<CreateButtons>()) buttons->Go = true;
}

// --- The guided first card --------------------------------------------------------------------

Sequence PlayGameInCreate::playHand() {
    // Looks at the board once a second and places at most one hint. Each pass ends by starting the
    // next as a new sequence; the chain stops when handAnimationPlay or the controller's HandPlay
    // is off, or the controller is gone.
    co_await wait(1.0);
    qt::GameAll* g = controller_of(GameAll);
    if (!handAnimationPlay || !g || !g->HandPlay) co_return;
    KartInCreate* kart = Kart ? Kart->get<KartInCreate>() : nullptr;
    Object* h = hand.get();
    auto place = [&](Vec2 canvas, std::string_view clip) {
        if (!h) return;
        if (!h->active_self()) h->set_active(true);
        if (auto* rect = h->get<UiRect>()) rect->anchored_position = canvas;
        if (auto* anim = h->get<Animation>()) anim->play(clip);
    };
    const int tested = FourDirections[0] + FourDirections[1] + FourDirections[2] + FourDirections[3];
    // The results in FourDirections outlive an edit until the next test, so they count only while
    // NoChange says that the series still stands.
    const bool series = NoChange;
    if (kart) kart->okA = series && tested > 0;
    iAll = series ? tested : 0;
    if (kart && kart->play) {
        // Testing: the card's own candies are copies now; the one hint is to drop them.
        if (!Kart_Down) place({0, 5 * kCanvasPerWorld}, "HandClick");
        start_sequence(playHand());
        co_return;
    }
    const std::string_view demo = kDemonstrationCard;
    Object* selector = CreateButton.get();
    auto* buttons = selector ? selector->get<CreateButtons>() : nullptr;
    const std::string now = card_string_now(0);
    for (int a = 0; a < board::kCellCount; ++a) {
        const char want = demo[a + 1];
        const char have = now[a + 1];
        // The first cell that differs gets the hint and ends the loop. Reaching the last cell with
        // a match while Kart_0 is set therefore means that all cells match. Without Kart_0 the
        // loop gives no hint.
        if (have == want || !Kart_0) {
            if (have == want && a == board::kCellCount - 1 && Kart_0 && !Kart_Down) {
                // The card is built: tap it to test this direction, or turn it on to the next.
                const int d = std::clamp(KartAngles, 0, 3);
                // A direction not yet tested asks for a tap on the card; one already tested asks
                // for a turn, unless all four are done.
                if (!(series && FourDirections[d])) place({0, 5 * kCanvasPerWorld}, "HandClick");
                else if (iAll <= 3) place({0, 200}, "handLeft");
            }
            continue;
        }
        Object* cell = a < static_cast<int>(AllC.size()) ? AllC[a].get() : nullptr;
        const Vec2 at = cell ? cell->position().xy() * kCanvasPerWorld : Vec2{};
        // A wrong colour takes two steps: if 'R' is wanted and the selector's tag is another
        // letter, the hand points at the R button, and on a later pass at the cell itself.
        if (have != 'D' && want != 'D') {
            if (selector && selector->tag() != std::string(1, want)) {
                const auto c = buttons ? buttons->button_center(std::string(1, want)) : std::nullopt;
                if (c) place(*c * kCanvasPerWorld, "HandClick");
            } else {
                place(at, "HandClick");
            }
        } else if (have != 'D' && want == 'D') {
            // A candy too many is dragged down, with the hand one cell higher: a cell at (-4, 1)
            // is (-256, 64) on the canvas and the hand goes to (-256, 128). A missing candy is
            // pulled up from the cell's own place.
            place(at + Vec2{0, kCanvasPerWorld}, "handDown");
        } else {
            place(at, "handUp");
        }
        break;
    }
    start_sequence(playHand());
}

}  // namespace qt
