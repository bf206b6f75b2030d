/*
 * Steps a designer through the campaign's levels in the card editor, and saves or shares pictures
 * of the screen. A step through the levels ends in go(), which removes the old board and restarts
 * tostart(); that sequence waits, clears the home panels away and starts the editor's board, which
 * reads the level back from the tool. The two picture tools share a pattern: they ask the screen
 * for a capture, get the image in a callback, encode it and write it through the engine's data
 * folder. Without a data folder neither writes anything.
 */
#include "create/edits.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "board/level_table.hpp"
#include "controller/game_all.hpp"
#include "controller/game_config.hpp"
#include "platform/links.hpp"
#include "platform/services.hpp"
#include "platform/share.hpp"
#include "create/play_game_in_create.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/scene.hpp"
#include "platform/templates.hpp"

namespace qt {

const Operations<Edits>& Edits::operations() {
    static const Operations<Edits> table{
        op("Next", &Edits::Next),
        op("Next10", &Edits::Next10),
        op("Back", &Edits::Back),
        op("Back10", &Edits::Back10),
    };
    return table;
}

void Edits::fields(FieldVisitor& v) {
    v.field("Level", Level);
    v.field("Ss", Ss);
    v.field("CandyHome", CandyHome);
    v.field("CandyCardHome", CandyCardHome);
    v.field("PlayGameInCreate", PlayGameInCreate);
    v.field("touch", touch);
    // PlayGameInCreate::PlayLevelStart finds the level to load by visiting these fields and
    // matching the name "TheLevel", so the name must be the same in both places; with no match it
    // would load level 0.
    v.field("TheLevel", TheLevel);
    v.field("AllLevel", AllLevel);
}

void Edits::start() {
    AllLevel = ListList().size();
    if (auto* g = object().get<GameAll>()) {
        if (!CandyHome) CandyHome = g->CandyHome;
        if (!CandyCardHome) CandyCardHome = g->CandyCardHome;
        if (Object* canvas = g->object().find_child("Canvas"))
            if (Object* strip = engine().templates().instantiate("Prefab/EditsPanel", canvas))
                if (!Level) Level = ObjRef(strip->find_child("Level"));
    }
    // The starting level is brought into 0..AllLevel - 1 before anything is loaded; clamp needs at
    // least one level in the table.
    TheLevel = std::clamp(TheLevel, 0, AllLevel - 1);
    start_sequence(tostart());
}

Sequence Edits::tostart() {
    // Each call takes a ticket. Two steps within a second take, say, tickets 2 and 3; when the
    // first wakes it finds loads_ at 3 and ends, so only the later one places a board.
    const int load = ++loads_;
    co_await wait(1.0);
    if (load != loads_) co_return;  // a quicker step asked for another level
    // The designer's screen: the editor's board with the tool's strip, nothing of home (once the
    // start-up clips have shown it).
    while (auto* a = object().get<Animation>()) {
        if (!a->is_playing()) break;
        co_await next_frame();
    }
    if (Object* canvas = object().find_child("Canvas"))
        for (const char* panel : {"Home", "TopBar", "Loading"})
            if (Object* p = canvas->find_child(panel)) p->set_active(false);
    if (Object* l = Level.get())
        if (auto* t = l->get<UiText>()) t->text = GameAll::format_number(TheLevel + 1, 2);
    // Placed as the controller places the editor's board (the same anchors: Edits keeps its own
    // copies of them only as the tool's fields).
    auto* g = object().get<GameAll>();
    Object* board = g ? g->place_create_board(true) : nullptr;
    if (!board) co_return;
    PlayGameInCreate = ObjRef(board);
    if (auto* b = board->get<qt::PlayGameInCreate>()) {
        b->touch = touch;
        b->PlayLevelStart();
    }
}

void Edits::go(int level) {
    if (level == TheLevel) return;
    TheLevel = level;
    // The old board and card go after 0.28 s at the latest, well inside the second that tostart
    // waits, so they are gone before the new board is placed.
    if (Object* home = CandyHome.get())
        if (Object* board = home->child(0)) scene().destroy(board, 0.28);
    if (Object* cards = CandyCardHome.get()) {
        if (Object* second = cards->child(1)) scene().destroy(second, 0.1);
        if (Object* first = cards->child(0)) scene().destroy(first, 0.2);
    }
    start_sequence(tostart());
}

void Edits::Next() {
    if (TheLevel < AllLevel - 1) go(TheLevel + 1);
}
void Edits::Next10() {
    // TheLevel counts from 0. With 100 levels, 88 goes to 98, while 89 and above land on 99, the
    // last one.
    if (TheLevel < AllLevel - 1) go(TheLevel < AllLevel - 11 ? TheLevel + 10 : AllLevel - 1);
}
void Edits::Back() {
    if (TheLevel > 0) go(TheLevel - 1);
}
void Edits::Back10() {
    // Levels below 10 stop at 0 instead of going negative: 7 goes to 0, 12 to 2.
    if (TheLevel > 0) go(TheLevel < 10 ? 0 : TheLevel - 10);
}

// --- ToShare --------------------------------------------------------------------------------

const Operations<ToShare>& ToShare::operations() {
    static const Operations<ToShare> table{
        op("toShare", &ToShare::toShare),
        op_do<ToShare>("takeScreenShotAndShare", [](ToShare& s) { s.start_sequence(s.takeScreenShotAndShare()); }),
    };
    return table;
}

void ToShare::toShare() { platform_services(engine()).links().open(game_config(engine()).store_page); }

Sequence ToShare::takeScreenShotAndShare() {
    // Cleared first, so an exit at a later point leaves the flags telling how far this run got,
    // not the one before.
    written = shared = false;
    const Screen& s = screen(engine());
    // The slot is shared with the callback, which may still run after this sequence has given up
    // waiting and ended; a plain local would be gone by then.
    auto shot = std::make_shared<std::shared_ptr<Image>>();
    screen(engine()).capture({0, 0, s.width, s.height}, [shot](std::shared_ptr<Image> image) { *shot = std::move(image); });
    // The capture is served at the end of the frame it was asked in (asked between frames, at the
    // end of the next one).
    for (int i = 0; i < 2 && !*shot; ++i) co_await next_frame();
    DataFolder* data = engine().data;
    if (!*shot || !data) {
        log::warn("share: no picture of the screen could be taken");
        co_return;
    }
    const auto bytes = encode_png(**shot);
    written = !bytes.empty() && data->write_all("SCORE.png", bytes);
    if (!written) {
        log::warn("share: SCORE.png could not be written");
        co_return;
    }
    shared = platform_services(engine()).share().share_file(data->root() / "SCORE.png");
}

// --- tack -------------------------------------------------------------------------------------

void tack::on_active_changed(bool active) {
    if (active) start_sequence(shoot());
}

Sequence tack::shoot() {
    co_await end_of_frame();
    DataFolder* data = engine().data;
    if (!data) co_return;
    if (!numbered_) {
        // Numbers go on after the highest file already there, so no earlier shot is overwritten.
        numbered_ = true;
        if (auto dir = data->full_path("screenShot"); dir && std::filesystem::is_directory(*dir)) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(*dir, ec)) {
                const std::string stem = entry.path().stem().string();
                int n = 0;
                const auto [end, err] = std::from_chars(stem.data(), stem.data() + stem.size(), n);
                // Only a stem that is a number to its last character counts: 12.jpg raises MyKart
                // to 13, while 12a.jpg and 12.png are passed over. A higher MyKart is kept.
                if (err == std::errc() && end == stem.data() + stem.size() && entry.path().extension() == ".jpg")
                    MyKart = std::max(MyKart, n + 1);
            }
        }
    }
    const Screen& s = screen(engine());
    const ObjRef self(&object());
    // The number is taken when the shot is asked for, so a second request gets another one even if
    // the first is not yet written; a failed write leaves a gap. The callback holds copies of the
    // folder pointer and the number, since it may run after this sequence has ended.
    const int number = MyKart++;
    log::debug("screenshot recorder: next is " + std::to_string(MyKart));
    DataFolder* folder = data;
    screen(engine()).capture({0, 0, s.width, s.height}, [folder, number](std::shared_ptr<Image> image) {
        if (!image) return;
        const auto bytes = encode_jpeg(*image, 75);
        if (bytes.empty() || !folder->write_all("screenShot/" + std::to_string(number) + ".jpg", bytes))
            log::warn("screenshot recorder: shot " + std::to_string(number) + " was not written");
    });
}

}  // namespace qt
