#pragma once
// Opens web addresses with the desktop's browser through SDL; falls back to the log when SDL
// cannot (no desktop session, headless runs).

#include <string>

#include "platform/links.hpp"

namespace qt {

class Engine;

class SdlLinkOpener : public LinkOpener {
protected:
    void open_checked(const std::string& address) override;
};

// Hands `url` to the desktop's opener; false (logged) when SDL cannot start it. No check of the
// address: callers pass only what they checked themselves.
bool sdl_open_url(const std::string& url);

// Makes the engine's game open web addresses through SDL.
void install_link_opener(Engine& engine);

}  // namespace qt
