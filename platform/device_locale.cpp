/*
 * Reduces the environment's locale setting to a language name and asks the C library for the time
 * zone's abbreviation. system_language_name picks one variable and hands its text to
 * language_name, which cuts out the language code and looks it up in a fixed table. Unknown
 * answers become "English" or "UTC", so callers need no error branch.
 */
#include "platform/device_locale.hpp"

#include <array>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace qt {

namespace {

// ISO 639 codes of the languages players are most likely to have, with their English names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kLanguages{{
    {"ar", "Arabic"},     {"bg", "Bulgarian"}, {"bn", "Bengali"},  {"ca", "Catalan"},    {"cs", "Czech"},
    {"da", "Danish"},     {"de", "German"},    {"el", "Greek"},    {"en", "English"},    {"es", "Spanish"},
    {"et", "Estonian"},   {"fa", "Persian"},   {"fi", "Finnish"},  {"fil", "Filipino"},  {"fr", "French"},
    {"he", "Hebrew"},     {"hi", "Hindi"},     {"hr", "Croatian"}, {"hu", "Hungarian"},  {"id", "Indonesian"},
    {"it", "Italian"},    {"ja", "Japanese"},  {"ko", "Korean"},   {"lt", "Lithuanian"}, {"lv", "Latvian"},
    {"ms", "Malay"},      {"nb", "Norwegian"}, {"nl", "Dutch"},    {"no", "Norwegian"},  {"pl", "Polish"},
    {"pt", "Portuguese"}, {"ro", "Romanian"},  {"ru", "Russian"},  {"sk", "Slovak"},     {"sr", "Serbian"},
    {"sv", "Swedish"},    {"th", "Thai"},      {"tr", "Turkish"},  {"uk", "Ukrainian"},  {"vi", "Vietnamese"},
}};

}  // namespace

std::string language_name(std::string_view locale) {
    // "ll_CC.charset@modifier": the language is what comes before the first of "_.@".
    const std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
    // The table's codes have two or three letters, so "C" and "POSIX" stop here.
    if (code.size() < 2 || code.size() > 3) return "English";
    std::string lower;
    for (char c : code) {
        // The cast matters because isalpha is undefined for negative values, which bytes beyond
        // ASCII have where char is signed.
        if (!std::isalpha(static_cast<unsigned char>(c))) return "English";
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Whole codes are compared, so "fil" does not match "fi".
    for (const auto& [iso, name] : kLanguages)
        if (iso == lower) return std::string(name);
    return "English";
}

std::string system_language_name() {
    // The first variable that is not empty decides, even if its language is unknown: LC_ALL=C with
    // LANG=de_DE gives "English".
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(var); value && *value) return language_name(value);
    return "English";
}

std::string time_zone_text(std::time_t when) {
    std::tm local{};
    if (!localtime_r(&when, &local)) return "UTC";
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Z", &local);
    // strftime returns 0 for an empty result or one that does not fit, and the buffer is then not
    // used.
    return n > 0 ? std::string(text, n) : "UTC";
}

std::string time_zone_text() {
    return time_zone_text(std::time(nullptr));
}

}  // namespace qt
