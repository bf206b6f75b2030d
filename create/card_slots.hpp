#pragma once
// The six card slots of each create level: a slot holds a card when its card string key
// (level + "MyKart" + slot, slots 1 to 6) exists; its picture is "Created/<level>/<slot>.jpg" in
// the data folder. A save writes the picture first, then the card string, then the count, so a
// crash between two writes never leaves a count pointing at a slot without a card.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/present/image.hpp"

namespace qt {

class Engine;
class SettingsStore;

inline constexpr int kSlots = 6;

struct PictureSize {
    int width = 0, height = 0;
};
// A card's picture for a screen `screen_height` pixels high: h = height / 3.2, w = h/10 + h/2.
PictureSize card_picture_size(int screen_height);

std::string slot_key(int level, int slot);   // "7MyKart3"
std::string count_key(int level);            // "7MyKart"
std::string picture_file(int level, int slot);  // "Created/7/3.jpg"

// The card string saved in a slot, or none.
std::optional<std::string> slot_card(const SettingsStore& prefs, int level, int slot);

struct SlotSave {
    int slot = 0;
    bool new_slot = false;        // it took a free slot (not a replacement)
    bool picture_written = false;
};
// Keeps `card` in the next free slot of `level`, or, with all six taken, in `opened` (the slot
// the editor was opened on, 1 to 6).
SlotSave save_card(Engine& engine, int level, int opened, const std::string& card,
                   const std::shared_ptr<Image>& picture);

// The slot's picture decoded, or none (missing or unreadable file).
std::shared_ptr<Image> load_slot_picture(Engine& engine, int level, int slot);

}  // namespace qt
