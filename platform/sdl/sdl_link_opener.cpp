/*
 * Passes an address to SDL_OpenURL and logs the outcome; SdlLinkOpener does this for the addresses
 * that reach open_checked(), and install_link_opener() places a new one in the engine's platform
 * services.
 */
#include "platform/sdl/sdl_link_opener.hpp"

#include <memory>

#include <SDL.h>

#include "platform/log.hpp"
#include "platform/services.hpp"

namespace qt {

bool sdl_open_url(const std::string& url) {
    if (SDL_OpenURL(url.c_str()) == 0) {
        log::info("links: opened " + url);
        return true;
    }
    log::warn(std::string("links: the desktop's opener could not be started (") + SDL_GetError() + "); address " + url);
    return false;
}

void SdlLinkOpener::open_checked(const std::string& address) { sdl_open_url(address); }

void install_link_opener(Engine& engine) { platform_services(engine).set_links(std::make_unique<SdlLinkOpener>()); }

}  // namespace qt
