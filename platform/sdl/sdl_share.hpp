#pragma once
// The desktop's share: there is no share sheet, so the picture is opened with the desktop's
// opener (an image viewer, from which the player can pass it on), as a file:// address.

#include <filesystem>

#include "platform/share.hpp"

namespace qt {

class Engine;

class SdlShareService : public ShareService {
  public:
    using ShareService::ShareService;

  protected:
    void share_checked(const std::filesystem::path& file) override;
};

// Makes the engine's game share pictures of the data folder `data_root` through the desktop.
void install_desktop_share(Engine& engine, const std::filesystem::path& data_root);

}  // namespace qt
