/*
 * Filters addresses ahead of every opener: open() passes on only what is_web_address() accepts, so
 * open_checked() overrides need no check of their own.
 */
#include "platform/links.hpp"

#include "platform/log.hpp"

namespace qt {

bool is_web_address(std::string_view address) {
    const bool scheme = address.starts_with("https://") || address.starts_with("http://");
    if (!scheme) return false;
    const std::size_t rest = address.find("://") + 3;
    if (address.size() <= rest) return false;
    // Unsigned, so bytes from 0x80 up (UTF-8) pass rather than compare as negative.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

void LinkOpener::open(std::string_view address) {
    if (!is_web_address(address)) {
        log::warn(address.empty() ? "links: no address is set" : "links: refused an address that is not http(s)");
        return;
    }
    open_checked(std::string(address));
}

void LoggedLinkOpener::open_checked(const std::string& address) { log::info("links: open " + address); }

}  // namespace qt
