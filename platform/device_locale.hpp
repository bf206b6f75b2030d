#pragma once
// What the device says about its language and clock, as text for the card uploads' locale key
// (groups/store_layout.hpp makes it safe as a key; nothing in the game reads it back).

#include <ctime>
#include <string>
#include <string_view>

namespace qt {

// The English name of the language of a locale text: "en_US.UTF-8" gives "English", "de_DE"
// gives "German", "pt_BR@x" gives "Portuguese". "English" for "C", "POSIX", an empty text and
// any language the table does not know.
std::string language_name(std::string_view locale);

// The language of the device's messages: the first set of LC_ALL, LC_MESSAGES and LANG (the
// order in which the C library chooses), named as above.
std::string system_language_name();

// The local time zone's abbreviation at `when` ("UTC", "CET", "CEST"; "+03" where the zone has
// no letters), from the C library's local time; "UTC" when it gives none.
std::string time_zone_text(std::time_t when);
// The same now.
std::string time_zone_text();

}  // namespace qt
