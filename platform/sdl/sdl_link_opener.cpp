#include "platform/sdl/sdl_link_opener.hpp"

#include <memory>

#include <SDL.h>

#include "platform/log.hpp"
#include "platform/services.hpp"

namespace qt {

void SdlLinkOpener::open_checked(const std::string& address) {
    if (SDL_OpenURL(address.c_str()) == 0) {
        log::info("links: opened " + address);
        return;
    }
    log::warn(std::string("links: the browser could not be started (") + SDL_GetError() + "); address " + address);
}

void install_link_opener(Engine& engine) { platform_services(engine).set_links(std::make_unique<SdlLinkOpener>()); }

}  // namespace qt
