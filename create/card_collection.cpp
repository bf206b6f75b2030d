// Keeping a passed card: its proof on the group board, its picture, its slot and its upload.
#include <chrono>
#include <future>
#include <utility>
#include <vector>

#include "board/card.hpp"
#include "controller/game_all.hpp"
#include "create/card_slots.hpp"
#include "create/editor_parts.hpp"
#include "create/play_game_in_create.hpp"
#include "groups/card_string_upload.hpp"
#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/screen.hpp"
#include "platform/present/ui.hpp"
#include "platform/scene.hpp"
#include "platform/settings_store.hpp"
#include "platform/device_locale.hpp"
#include "platform/store/game_store.hpp"

namespace qt {

namespace {

constexpr float kPictureCameraSize = 25;  // the whole board, small, around the screen's centre
constexpr float kPlayCameraSize = 10;

}  // namespace

void PlayGameInCreate::on_detach() {
    if (undo_picture_) std::exchange(undo_picture_, {})();
}

void PlayGameInCreate::refuse_proof(const CardProof& proof) {
    save_report.proof_failed = true;
    for (int t = 0; t < 4; ++t) save_report.proof_cleared[t] = proof.clears_at(t);
    std::string turns;
    for (int t = 0; t < 4; ++t)
        for (std::size_t r = 0; r < kProofRates.size(); ++r)
            if (proof.cleared[t][r]) {
                if (!turns.empty()) turns += ", ";
                turns += std::to_string(t * 90) + "\xC2\xB0 at " + std::to_string(static_cast<int>(kProofRates[r])) + " fps";
            }
    log::warn("create: a passed card failed its proof on the group board" +
              (proof.error.empty() ? std::string() : " (" + proof.error + ")") + "; cleared: " +
              (turns.empty() ? "none" : turns));
    // The player hears the turns in which an opponent's board empties.
    std::string where;
    for (int t = 0; t < 4; ++t)
        if (proof.cleared[t][0] || proof.cleared[t][1] || proof.cleared[t][2])
            where += (where.empty() ? "" : ", ") + std::to_string(t * 90) + "\xC2\xB0";
    if (auto* g = GameAll ? GameAll->get<qt::GameAll>() : nullptr)
        g->ShowCreateNotice("Opponents' boards clear it " + (where.empty() ? std::string("at no turn") : "at " + where) +
                            ",\nnot at one turn alone. Edit it and test again.");
    // Back to editing: the series must be made again on an edited card.
    ToTackScreenshot = false;
    saving_ = false;
    NoChange = false;
    lamps_off();
    show_handles(true);
    okActive = true;
    if (Object* s = CreateButton.get())
        if (auto* buttons = s->get<CreateButtons>()) buttons->Go = true;
}

Sequence PlayGameInCreate::TakeScreenshot() {
    save_report = {};
    save_report.pass_time = engine().now();
    co_await wait(0.1);
    qt::GameAll* g = GameAll ? GameAll->get<qt::GameAll>() : nullptr;
    // The card every test of the series played, with the direction that cleared it.
    std::string card = series_string_;
    card[0] = static_cast<char>('0' + ThisIsAnswer);
    CardString = card;

    // The proof runs beside the frame loop; each of its rounds has an engine of its own.
    auto proof_job = std::async(std::launch::async, [card] { return prove_card(card); });
    while (proof_job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) co_await next_frame();
    const CardProof proof = proof_job.get();
    save_report.proof_ms = proof.milliseconds;
    if (!proof.passed) {
        refuse_proof(proof);
        co_return;
    }

    // The picture: the card in its answer direction with upright candies, the board small at the
    // screen's centre, nothing of the interface, the lamps, the colour buttons or the hand.
    if (Object* c = Card.get()) {
        c->set_local_rotation({0, 0, static_cast<float>(ThisIsAnswer) * 90.0f});
        for (Body* body : CandyCard)
            body->object().set_local_rotation({0, 0, 360.0f - static_cast<float>(ThisIsAnswer) * 90.0f});
    }
    // What the picture leaves out, and how it comes back: in the next frame, or when the board
    // goes before that (on_detach), so the camera and the interface never stay as the picture had
    // them.
    struct Hidden {
        ObjRef object;
        bool was = false;
    };
    std::vector<Hidden> hidden;
    Object* canvas = g ? g->object().find_child("Canvas") : nullptr;
    Object* lamps = Light.empty() || !Light[0] ? nullptr : Light[0]->parent();
    for (Object* o : {canvas, lamps, CreateButton.get()})
        if (o) {
            hidden.push_back({ObjRef(o), o->active_self()});
            o->set_active(false);
        }
    Scene* in = &scene();
    if (Camera* camera = Camera::main_camera(scene())) camera->ortho_size = kPictureCameraSize;
    undo_picture_ = [hidden, in] {
        if (Camera* camera = Camera::main_camera(*in)) camera->ortho_size = kPlayCameraSize;
        for (const Hidden& h : hidden)
            if (Object* o = h.object.get(); o && h.was) o->set_active(true);
    };
    const Screen& s = screen(engine());
    const PictureSize size = card_picture_size(s.height);
    auto picture = std::make_shared<std::shared_ptr<Image>>();
    screen(engine()).capture({s.width / 2 - size.width / 2, s.height / 2 - size.height / 2, size.width, size.height},
                             [picture](std::shared_ptr<Image> image) { *picture = std::move(image); });
    // The capture is served at the end of this frame; the next frame shows the editor again,
    // whether or not a picture came.
    co_await next_frame();
    std::exchange(undo_picture_, {})();
    show_handles(true);
    okActive = false;  // a kept card takes no more edits

    // Kept once: the upload, the guided card's bookkeeping, the slot.
    if (!inEdit) {
        if (g) g->CardString = card;
        // Sent without waiting; a store that cannot be reached logs the failure.
        if (GameStore& store = game_store(engine()); store.is_open())
            groups::CardStringUpload(store.root(), system_language_name() + time_zone_text(), card,
                                     qt::GameAll::format_number(LevelCreate, 2));
    }
    SettingsStore& prefs = engine().prefs();
    if (LevelCreate <= 0) {
        LevelCreate = 1;
        if (g) g->LevelCreate = 1;
        prefs.set_int("LevelCreate", 1);
        prefs.set_int("OpenButton", 2);
        if (g) {
            g->OpenButton();
            g->CandyHand = false;
            g->HandPlay = true;
        }
        handAnimationPlay = false;
        if (auto* kart = Kart ? Kart->get<KartInCreate>() : nullptr) kart->handAnimationPlay = false;
        if (Object* h = hand.get()) h->set_active(false);
    }
    const int opened = g ? g->KartNamper : 1;
    const SlotSave saved = save_card(engine(), LevelCreate, opened, card, *picture);
    if (saved.new_slot && g) {
        g->MyKartNew = true;
        g->note_new_card();
    }
    if (!prefs.has("LevelCreate")) prefs.set_int("LevelCreate", LevelCreate);
    save_report.saved = true;
    save_report.level = LevelCreate;
    save_report.slot = saved.slot;
    save_report.picture_written = saved.picture_written;
    save_report.picture_time = engine().now();
    log::info("create: card kept in " + slot_key(LevelCreate, saved.slot) + "; proof " +
              std::to_string(static_cast<int>(proof.milliseconds)) + " ms, pass to picture " +
              std::to_string(save_report.picture_time - save_report.pass_time) + " s");
    if (g) {
        g->TextureWinCreateCard = *picture;
        g->PlayAnimationWinCreateCard(false);
    }
}

}  // namespace qt
