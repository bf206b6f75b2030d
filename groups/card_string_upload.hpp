#pragma once
// The one write of create mode: each stored card's string goes under
// "CardString" / locale key / level text / a new push key. Nobody in the game reads it back.

#include <string_view>

#include "platform/store/reference.hpp"

namespace qt::groups {

// `locale_text` is the device's language name followed by its time-zone text, as the platform
// gives them; it is turned into a safe key first (a note goes to the debug log when that changes
// it). `level_text` is the create level, "00". The completion is observed and nothing is done with
// it. Returns the reference written.
store::Reference CardStringUpload(const store::Reference& root, std::string_view locale_text, std::string_view card_string,
                                  std::string_view level_text);

}  // namespace qt::groups
