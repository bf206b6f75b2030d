#pragma once
// Opening a web address in the browser or the store. Addresses come from the game's settings;
// only http and https addresses are ever handed on, so a damaged setting cannot start some other
// program through the system's opener.

#include <string>
#include <string_view>
#include <vector>

namespace qt {

// True for "http://..." or "https://..." with no spaces or control characters.
bool is_web_address(std::string_view address);

class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // Opens the address; the game reads no result. Refused addresses are logged and dropped.
    void open(std::string_view address);

protected:
    virtual void open_checked(const std::string& address) = 0;
};

// Fallback where no browser can be reached (headless runs): the address goes to the log.
class LoggedLinkOpener : public LinkOpener {
protected:
    void open_checked(const std::string& address) override;
};

// Keeps every address it was asked to open (tests).
class RecordingLinkOpener : public LinkOpener {
public:
    std::vector<std::string> opened;

protected:
    void open_checked(const std::string& address) override { opened.push_back(address); }
};

}  // namespace qt
