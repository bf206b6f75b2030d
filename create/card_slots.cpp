#include "create/card_slots.hpp"

#include <algorithm>

#include "platform/data_folder.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/settings_store.hpp"

namespace qt {

PictureSize card_picture_size(int screen_height) {
    const int h = static_cast<int>(screen_height / 3.2);
    return {h / 10 + h / 2, h};
}

std::string slot_key(int level, int slot) { return std::to_string(level) + "MyKart" + std::to_string(slot); }
std::string count_key(int level) { return std::to_string(level) + "MyKart"; }
std::string picture_file(int level, int slot) {
    return "Created/" + std::to_string(level) + "/" + std::to_string(slot) + ".jpg";
}

std::optional<std::string> slot_card(const SettingsStore& prefs, int level, int slot) {
    const std::string key = slot_key(level, slot);
    if (!prefs.has_string(key)) return std::nullopt;
    return prefs.get_string(key);
}

SlotSave save_card(Engine& engine, int level, int opened, const std::string& card,
                   const std::shared_ptr<Image>& picture) {
    SettingsStore& prefs = engine.prefs();
    SlotSave out;
    // The next free slot follows the highest slot that holds a card; a count that a damaged store
    // holds is not trusted.
    int used = 0;
    for (int k = 1; k <= kSlots; ++k)
        if (prefs.has_string(slot_key(level, k))) used = k;
    if (used < kSlots) {
        out.slot = used + 1;
        out.new_slot = true;
    } else {
        out.slot = std::clamp(opened, 1, kSlots);
    }
    if (picture && engine.data) {
        const auto bytes = encode_jpeg(*picture, 75);
        out.picture_written = !bytes.empty() && engine.data->write_all(picture_file(level, out.slot), bytes);
    }
    if (!out.picture_written) log::warn("create: no picture was kept for slot " + slot_key(level, out.slot));
    // The card and the count that names it are one commit: a kill never leaves a count past the
    // cards or a card the count does not reach.
    SettingsBatch batch(prefs);
    prefs.set_string(slot_key(level, out.slot), card);
    if (out.new_slot) prefs.set_int(count_key(level), out.slot);
    batch.commit();
    return out;
}

std::shared_ptr<Image> load_slot_picture(Engine& engine, int level, int slot) {
    if (!engine.data) return nullptr;
    const auto bytes = engine.data->read_all(picture_file(level, slot));
    if (!bytes) return nullptr;
    auto image = decode_image(*bytes);
    if (!image) {
        log::warn("create: the picture " + picture_file(level, slot) + " cannot be read");
        return nullptr;
    }
    return std::make_shared<Image>(std::move(*image));
}

}  // namespace qt
