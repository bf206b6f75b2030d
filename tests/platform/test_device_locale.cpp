// The device's language name and time-zone text, for the card uploads' locale key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/device_locale.hpp"

namespace qt {
namespace {

// The language code ends at an underscore, dot or at sign, and its case does not matter. Whatever
// yields no known code falls back to English, including "de-DE", as a hyphen does not end the
// code.
TEST(DeviceLocale, LanguageNamesFromLocaleTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "English"},
        {"de_DE", "German"},
        {"fr_FR.UTF-8@euro", "French"},
        {"pt_BR", "Portuguese"},
        {"ja_JP.eucJP", "Japanese"},
        {"sr_RS@latin", "Serbian"},
        {"RU_ru", "Russian"},
        {"fil_PH", "Filipino"},
        {"nl", "Dutch"},
        {"C", "English"},
        {"POSIX", "English"},
        {"C.UTF-8", "English"},
        {"", "English"},
        {"xx_YY", "English"},
        {"e1_US", "English"},
        {"english", "English"},
        {"de-DE", "English"},
    };
    for (const auto& [locale, name] : cases) EXPECT_EQ(language_name(locale), name) << locale;
}

// Sets an environment variable for the test's length.
class ScopedEnv {
  public:
    // A null value unsets the variable, which differs from setting it to "". The old value is
    // copied because setenv may invalidate the pointer getenv returned, and tzset makes the C
    // library take up a changed TZ.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
        ::tzset();
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }

  private:
    // Kept as a pointer, so the name must outlive this object; string literals do.
    const char* name_;
    // Empty optional means the variable was not set, so the destructor removes it instead of
    // leaving an empty one.
    std::optional<std::string> old_;
};

TEST(DeviceLocale, SystemLanguageTakesLcAllThenLcMessagesThenLang) {
    // Clears the machine's own settings first. The plain setenv calls below are undone too, since
    // these three restore their variables when the test ends.
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
    EXPECT_EQ(system_language_name(), "English");
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(system_language_name(), "German");
    ::setenv("LC_MESSAGES", "es_ES", 1);
    EXPECT_EQ(system_language_name(), "Spanish");
    ::setenv("LC_ALL", "it_IT", 1);
    EXPECT_EQ(system_language_name(), "Italian");
    ::setenv("LC_ALL", "", 1);  // set but empty counts as not set
    EXPECT_EQ(system_language_name(), "Spanish");
}

// The abbreviation depends on the date as well as the zone, so fixed moments are passed in. Each
// block restores TZ before the next one sets it.
TEST(DeviceLocale, TimeZoneTextIsTheLocalAbbreviation) {
    const std::time_t january = 1767225600;  // 2026-01-01 00:00 UTC
    const std::time_t july = 1782864000;     // 2026-07-01 00:00 UTC
    {
        ScopedEnv tz("TZ", "UTC0");
        EXPECT_EQ(time_zone_text(january), "UTC");
    }
    {
        // POSIX offsets count westward, so -1 is one hour ahead of UTC. Summer time runs from the
        // last Sunday of March to the last Sunday of October, which puts July in CEST.
        ScopedEnv tz("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(time_zone_text(january), "CET");
        EXPECT_EQ(time_zone_text(july), "CEST");
    }
    {
        // Angle brackets let a zone name contain digits and signs; they are not part of the
        // abbreviation.
        ScopedEnv tz("TZ", "<+03>-3");
        EXPECT_EQ(time_zone_text(january), "+03");
    }
}

}  // namespace
}  // namespace qt
