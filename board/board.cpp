/*
 * Turns a level string into a playable board. Both components end in build_cells, which walks the
 * cell list and the string side by side, dresses or destroys each cell and hands back the answer
 * digit; only then do they store the digit and show Kart. They differ in where the string comes
 * from: PlayGameInLevel picks a table row from saved progress or at random, while PlayGameInGrops
 * takes it from the controller. A refused string leaves the stored answer and Kart as they were.
 */
#include "board/board.hpp"

#include "board/card.hpp"
#include "board/level_string.hpp"
#include "board/level_table.hpp"
#include "controller/game_all.hpp"
#include "platform/analytics.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"

namespace qt {

int build_cells(Object& board, const std::vector<ObjRef>& cells, std::string_view level) {
    if (auto error = board::level_string_error(level)) {
        // Every string the game builds comes from its own table or a checked card; one that is
        // not well formed is refused whole rather than built half.
        log::error("refused to build a board: " + *error);
        return -1;
    }
    Engine& engine = board.engine();
    // Index 0 of the string holds the answer digit, so cell i takes letter i + 1: cell 0 reads
    // level[1]. An empty reference is skipped without shifting the later cells.
    for (std::size_t i = 0; i < cells.size() && i < static_cast<std::size_t>(board::kCellCount); ++i) {
        Object* cell = cells[i].get();
        if (!cell) continue;
        const char letter = level[i + 1];
        if (letter == 'D') {
            board.scene().destroy(cell);
            continue;
        }
        const std::string tag(1, letter);
        cell->set_tag(tag);
        if (auto* sprite = cell->get<SpriteRenderer>()) {
            sprite->sprite = "Sprites/" + tag;
            sprite->enabled = true;
        }
        cell->set_active(true);
        Object* face = engine.templates().instantiate("Prefab/" + tag, cell->position(), cell->rotation_z(), cell);
        Animator* eyes = face ? face->get<Animator>() : nullptr;
        // Cells from kFirstCardCell on belong to the card: their parent is switched on too, and
        // their face plays "EyeDown". A cell before that with letter B plays "EyeB".
        if (static_cast<int>(i) >= board::kFirstCardCell) {
            if (Object* place = cell->parent()) place->set_active(true);
            if (eyes) eyes->play("EyeDown");
        } else if (eyes) {
            eyes->play("Eye" + tag);
        }
    }
    return level[0] - '0';
}

// --- PlayGameInLevel --------------------------------------------------------------------------

void PlayGameInLevel::fields(FieldVisitor& v) {
    // GameAll and Level are not listed, since PlayLevelStart sets both on every run.
    v.field("Candy", Candy);
    v.field("AllC", AllC);
    v.field("Kart", Kart);
    v.field("thisisAnswer", thisisAnswer);
    v.field("LevelNum", LevelNum);
    v.field("SceneNum", SceneNum);
}

const Operations<PlayGameInLevel>& PlayGameInLevel::operations() {
    static const Operations<PlayGameInLevel> table{
        op("PlayLevelStart", &PlayGameInLevel::PlayLevelStart),
    };
    return table;
}

void PlayGameInLevel::PlayLevelStart() {
    ListList table;
    SettingsStore& prefs = engine().prefs();
    // A missing key leaves the field's present value in force, so the defaults here give way only
    // to saved progress.
    if (prefs.has("LevelNum")) LevelNum = prefs.get_int("LevelNum", 0);
    if (prefs.has("SceneNum")) SceneNum = prefs.get_int("SceneNum", 0);
    // Counts starts: the first run reads 0, stores 1 and later passes 1 to the controller.
    const int attempts = prefs.get_int("FirstOpenLevel", 0);
    prefs.set_int("FirstOpenLevel", attempts + 1);
    GameAll = ObjRef(scene().find("GameAll"));
    auto* g = GameAll ? GameAll->get<qt::GameAll>() : nullptr;
    Level = g ? g->levelupNum : 1;
    if (Level >= table.size()) {
        // Past the table: a random level from rows 5 to 50. Only levels proven to clear are
        // drawn (the table keeps one that cannot be cleared); a bounded number of draws keeps a
        // table without any proven level from hanging the game.
        for (int tries = 0; tries < 1000; ++tries) {
            // The draw replaces the saved numbers for this run only and is not written back. If
            // all 1000 tries fail, the last pair drawn is played.
            LevelNum = engine().random().between(5, 50);
            SceneNum = engine().random().between(0, 3);
            if (table.proven(LevelNum, SceneNum)) break;
        }
        // The key written below makes this event go out once per settings store.
        if (!prefs.has("LevelFinsh")) {
            engine().events().event("Level_Finsh", Level);
            prefs.set_int("LevelFinsh", Level);
        }
    }
    const std::string& level = table.ListScenes(LevelNum, SceneNum);
    if (g) g->FirstOpenLevel = attempts + 1;
    // The first three scenes of row 0 turn on the hand animation and give it the answer digit, '3'
    // becoming 3. This comes before Build, which activates Kart.
    if (SceneNum <= 2 && LevelNum == 0) {
        if (Object* k = Kart.get())
            if (auto* kart = k->get<KartInLevel>()) {
                kart->handAnimationPlay = true;
                kart->iA = level[0] - '0';
            }
    }
    Build(level);
}

void PlayGameInLevel::Build(const std::string& level) {
    const int answer = build_cells(object(), AllC, level);
    if (answer < 0) return;
    thisisAnswer = answer;
    if (Object* k = Kart.get()) k->set_active(true);
    // Build may run without PlayLevelStart, and GameAll is then still empty, so the controller is
    // looked up in the scene.
    if (auto* g = GameAll ? GameAll->get<qt::GameAll>() : qt::GameAll::find(scene()))
        g->StartTimeInLevel = static_cast<float>(engine().play_time());
}

// --- PlayGameInGrops --------------------------------------------------------------------------

void PlayGameInGrops::fields(FieldVisitor& v) {
    v.field("Candy", Candy);
    v.field("AllC", AllC);
    v.field("Kart", Kart);
    v.field("thisisAnswer", thisisAnswer);
}

const Operations<PlayGameInGrops>& PlayGameInGrops::operations() {
    static const Operations<PlayGameInGrops> table{
        op("PlayLevelStart", &PlayGameInGrops::PlayLevelStart),
    };
    return table;
}

void PlayGameInGrops::PlayLevelStart() {
    GameAll = ObjRef(scene().find("GameAll"));
    auto* g = GameAll ? GameAll->get<qt::GameAll>() : nullptr;
    if (g) {
        // The string is copied before the controller's is cleared, because build_cells reads it
        // afterwards.
        SS = g->Ss;
        g->Ss.clear();  // each handed card is built once
    }
    const int answer = build_cells(object(), AllC, SS);
    if (answer < 0) return;
    thisisAnswer = answer;
    if (Object* k = Kart.get()) k->set_active(true);
}

}  // namespace qt
