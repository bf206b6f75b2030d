/*
 * Keeps files below one root folder, which the constructor makes absolute and creates. full_path
 * is the gate: the methods that test, create, read or write call it first and give up when it
 * returns nothing. File-system failures come back as false or nullopt, not as exceptions. A write
 * goes to a temporary file beside the target, which is synced, closed and then renamed over it, in
 * that order. Nothing but the root path is stored, and it does not change after construction.
 */
#include "platform/data_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/log.hpp"

namespace qt {
namespace fs = std::filesystem;
namespace {

constexpr const char* kAppFolder = "quarterturn";

// Closes on every return path, so error branches cannot leak descriptors.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        // A negative value means that the open failed or that close() has already run.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, and by then its number might belong to another
    // file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result: close can be where a delayed write error shows up.
    bool close() {
        const int fd = fd_;
        // Cleared before closing so that the destructor does not close the number again.
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

// write may take fewer bytes than asked: if it takes 60 of 100, data moves on by 60 and the loop
// goes round for the other 40. A signal that interrupts it before any byte is written only causes
// a retry. Size 0 succeeds at once.
bool write_fully(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The rename only survives a power cut once the folder's entry list is on disk too.
void sync_folder(const fs::path& folder) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

// HOME wins when it is set and not empty; otherwise the user's entry in the password database
// answers. An empty result means neither had a folder, and default_root tests for that.
std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    const passwd* entry = ::getpwuid(::getuid());
    if (entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
    return {};
}

}  // namespace

DataFolder::DataFolder(fs::path root) {
    std::error_code ec;
    // Making the path absolute here ties a relative root to the working folder of this moment, so
    // a later change of folder does not move it.
    root_ = fs::absolute(root, ec).lexically_normal();
    if (ec) root_ = root.lexically_normal();
    // "/data/qt/" normalises with its trailing separator; drop it so root() compares equal to joins.
    if (!root_.has_filename() && root_ != root_.root_path()) root_ = root_.parent_path();
    fs::create_directories(root_, ec);
    // A root that already exists is no error. A failure is logged and not thrown, so the object is
    // built either way.
    if (ec || !fs::is_directory(root_, ec))
        log::error("data folder: cannot create the data folder; saving will fail");
}

fs::path DataFolder::default_root() {
    // A relative XDG_DATA_HOME is invalid and would move with the working folder, so it is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        return fs::path(xdg) / kAppFolder;
    const std::string home = home_folder();
    if (!home.empty()) return fs::path(home) / ".local" / "share" / kAppFolder;
    log::warn("data folder: no home folder; using the working folder");
    std::error_code ec;
    // If the working folder cannot be read, current_path gives an empty path and the result is the
    // bare relative folder name.
    return fs::current_path(ec) / kAppFolder;
}

fs::path DataFolder::root_from_args(int argc, const char* const argv[]) {
    constexpr std::string_view kFlag = "--data-dir";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
        std::string_view value;
        if (arg == kFlag && i + 1 < argc && argv[i + 1] != nullptr) {
            value = argv[i + 1];
        } else if (arg.starts_with(kFlag) && arg.size() > kFlag.size() && arg[kFlag.size()] == '=') {
            // The '=' must stand right after the flag, at index 10, so a longer option that merely
            // begins the same is not taken. "--data-dir=/tmp/q" gives "/tmp/q", from index 11 on.
            value = arg.substr(kFlag.size() + 1);
        } else {
            continue;
        }
        // An empty value ends the search and gives the default root, even if the flag appears
        // again later.
        if (value.empty()) break;
        std::error_code ec;
        const fs::path chosen = fs::absolute(fs::path(value), ec);
        return ec ? fs::path(value) : chosen;
    }
    return default_root();
}

std::optional<fs::path> DataFolder::full_path(const fs::path& rel) const {
    const std::string& text = rel.native();
    // The OS stops at a NUL, so "a.txt\0/../../x" would name a different file than was checked.
    if (text.find('\0') != std::string::npos) {
        log::warn("data folder: refused a path containing a NUL byte");
        return std::nullopt;
    }
    // Joining with an absolute path replaces the left side: root_ / "/etc/x" would be "/etc/x".
    if (rel.has_root_path()) {
        log::warn("data folder: refused an absolute path; paths are relative to the data folder");
        return std::nullopt;
    }
    // Normalising leaves unresolved ".." parts at the front, so looking at the first part is
    // enough: "a/../../x" becomes "../x" and is refused, while "a/../b" becomes "b" and is
    // accepted.
    const fs::path normal = rel.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..") {
        log::warn("data folder: refused a path that climbs out of the data folder with '..'");
        return std::nullopt;
    }
    if (normal.empty() || normal == ".") return root_;
    return root_ / normal;
}

bool DataFolder::exists(const fs::path& rel) const {
    const auto path = full_path(rel);
    std::error_code ec;
    return path && fs::is_regular_file(*path, ec);
}

bool DataFolder::folder_exists(const fs::path& rel) const {
    const auto path = full_path(rel);
    std::error_code ec;
    return path && fs::is_directory(*path, ec);
}

bool DataFolder::create_folder(const fs::path& rel) const {
    const auto path = full_path(rel);
    if (!path) return false;
    std::error_code ec;
    fs::create_directories(*path, ec);
    // create_directories returns false for a folder that was already there as well as for a
    // failure, so the folder itself is asked instead.
    if (fs::is_directory(*path, ec)) return true;
    log::warn("data folder: cannot create a folder");
    return false;
}

std::optional<std::vector<std::uint8_t>> DataFolder::read_all(const fs::path& rel) const {
    const auto path = full_path(rel);
    if (!path) return std::nullopt;
    Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A missing file is an ordinary answer and stays out of the log.
        if (errno != ENOENT) log::warn("data folder: cannot open a file for reading");
        return std::nullopt;
    }
    struct stat info {};
    // Opening a folder for reading succeeds, so the type must be checked. Asking the open
    // descriptor, not the path, means the thing checked is the thing read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        log::warn("data folder: refused to read something that is not a regular file");
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    // Read to the end rather than trusting st_size: the file may grow or shrink meanwhile.
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            log::warn("data folder: a read failed");
            // The bytes read so far are dropped, so a caller does not mistake part of a file for
            // the whole. An empty file gives an empty vector, not nullopt.
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

bool DataFolder::write_all(const fs::path& rel, std::span<const std::uint8_t> bytes) const {
    const auto path = full_path(rel);
    if (!path) return false;
    // A path such as "shots/" ends in a separator and has no file name to rename onto.
    if (*path == root_ || !path->has_filename()) {
        log::warn("data folder: refused a write to a folder path");
        return false;
    }
    const fs::path folder = path->parent_path();
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, creating the temporary file fails
    // next.
    fs::create_directories(folder, ec);

    // Same folder as the target, so the rename never crosses file systems and stays atomic.
    std::string temp = (folder / ("." + path->filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp overwrites the six X's in temp with the name it chose, which the rename and unlink
    // below rely on. It creates the file readable and writable by its owner alone, and the renamed
    // file keeps that mode.
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        log::warn("data folder: cannot create a temporary file; the old file is kept");
        return false;
    }
    // The bytes must reach the disk before the rename, or a power cut could leave the new name on
    // a file without its contents.
    const bool written = write_fully(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0;
    const bool closed = fd.close();
    if (!written || !closed || ::rename(temp.c_str(), path->c_str()) != 0) {
        ::unlink(temp.c_str());
        log::warn("data folder: a write failed; the old file is kept");
        return false;
    }
    sync_folder(folder);
    return true;
}

}  // namespace qt
