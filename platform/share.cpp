/*
 * Decides whether a path may be shared and hands it on only when it resolves to a regular file
 * strictly inside the data folder. ShareService::share_file runs the check, then passes the
 * resolved path, not the caller's, to share_checked. Refusals are logged and come back as nullopt
 * or false. Separate helpers turn a path into a percent-encoded file URL.
 */
#include "platform/share.hpp"

#include <system_error>

#include "platform/log.hpp"

namespace qt {

namespace fs = std::filesystem;

namespace {

// Whether `file` lies strictly below `folder`; both resolved, so a comparison of their parts is
// enough ("/data/qt-old" is not inside "/data/qt").
bool inside(const fs::path& folder, const fs::path& file) {
    auto f = folder.begin(), p = file.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == file.end() || *f != *p) return false;
    }
    // The folder itself uses up all its parts here and is refused.
    return p != file.end();
}

}  // namespace

std::optional<fs::path> shareable_file(const fs::path& root, const fs::path& path) {
    if (root.empty()) {
        log::warn("share: refused: there is no data folder to share from");
        return std::nullopt;
    }
    // System calls end a path at its first NUL, so "a.txt\0.png" would resolve as "a.txt".
    if (path.empty() || path.native().find('\0') != std::string::npos) {
        log::warn("share: refused an empty or malformed path");
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path folder = fs::canonical(root, ec);
    if (ec) {
        log::warn("share: refused: the data folder cannot be resolved (" + ec.message() + ")");
        return std::nullopt;
    }
    // canonical() follows every link, so a link inside the folder that points out resolves out.
    const fs::path file = fs::canonical(path.is_absolute() ? path : folder / path, ec);
    // A missing file ends here too, since canonical() needs the whole path to exist.
    if (ec) {
        log::warn("share: refused " + path.string() + ": " + ec.message());
        return std::nullopt;
    }
    if (!inside(folder, file)) {
        log::warn("share: refused " + path.string() + ": it is not inside the data folder");
        return std::nullopt;
    }
    if (!fs::is_regular_file(file, ec)) {
        log::warn("share: refused " + path.string() + ": not a regular file");
        return std::nullopt;
    }
    return file;
}

std::string percent_encoded(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path.string()) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex;
        // unsigned, it gives 12 and 3, so "%C3".
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string file_url(const fs::path& absolute) {
    return "file://" + percent_encoded(absolute);
}

// requested() sees the raw path before any check, even one refused afterwards. True means the path
// passed the checks.
bool ShareService::share_file(const fs::path& path) {
    requested(path);
    const auto file = shareable_file(root_, path);
    if (!file) return false;
    share_checked(*file);
    return true;
}

void LoggedShareService::share_checked(const fs::path& file) {
    log::info("share: " + file.string());
}

}  // namespace qt
