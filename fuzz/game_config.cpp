// game.json's reader on any bytes: it never throws or crashes, and whatever it keeps is a value
// the game can use (web addresses, seconds in range, levels and seconds of at least their least).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "controller/game_config.hpp"
#include "platform/links.hpp"
#include "platform/log.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = (qt::log::set_stderr(false), true);
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const qt::GameConfig c = qt::parse_game_config(text, qt::GameConfig{}, "fuzz");
    for (const std::string* a : {&c.store_page, &c.other_game_page, &c.privacy_policy})
        if (!a->empty() && !qt::is_web_address(*a)) std::abort();
    for (double s : {c.ads.load_seconds, c.ads.show_seconds})
        if (!std::isfinite(s) || s < 0 || s > 600) std::abort();
    if (c.GoLevel && *c.GoLevel < 0) std::abort();
    if (c.TimeEndInGrop && *c.TimeEndInGrop < 1) std::abort();
    return 0;
}
