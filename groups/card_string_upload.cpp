/*
 * Turns the locale text into a usable store key and writes the card under a newly pushed child, so
 * a repeated upload adds an entry instead of replacing the earlier one.
 */
#include "groups/card_string_upload.hpp"

#include "groups/store_layout.hpp"
#include "platform/log.hpp"

namespace qt::groups {

store::Reference CardStringUpload(const store::Reference& root, std::string_view locale_text, std::string_view card_string,
                                  std::string_view level_text) {
    const auto key = layout::safe_key(locale_text);
    if (key.changed) log::debug("CardStringUpload: locale text changed to fit the key rules");
    auto ref = layout::card_strings(root, key.key, level_text).push();
    ref.set_value(card_string, [](const std::optional<store::Error>&) {});
    return ref;
}

}  // namespace qt::groups
