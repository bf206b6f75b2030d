#pragma once
// Opens web addresses with the desktop's browser through SDL; falls back to the log when SDL
// cannot (no desktop session, headless runs).

#include "platform/links.hpp"

namespace qt {

class Engine;

class SdlLinkOpener : public LinkOpener {
protected:
    void open_checked(const std::string& address) override;
};

// Makes the engine's game open web addresses through SDL.
void install_link_opener(Engine& engine);

}  // namespace qt
