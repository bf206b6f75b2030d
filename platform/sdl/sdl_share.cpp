/*
 * Turns the picture's path into an address with file_url() and hands it to sdl_open_url(), whose
 * result is dropped because share_checked() returns nothing.
 */
#include "platform/sdl/sdl_share.hpp"

#include <memory>

#include "platform/sdl/sdl_link_opener.hpp"
#include "platform/services.hpp"

namespace qt {

void SdlShareService::share_checked(const std::filesystem::path& file) {
    sdl_open_url(file_url(file));
}

void install_desktop_share(Engine& engine, const std::filesystem::path& data_root) {
    platform_services(engine).set_share(std::make_unique<SdlShareService>(data_root));
}

}  // namespace qt
