#pragma once
// The app's data folder: saved settings, analytics, screenshots to share. Every path the game passes
// is relative to the root and must stay inside it; anything else is refused and logged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace qt {

class DataFolder {
  public:
    // Creates the root (with parents) if missing; a failure is logged and later writes fail.
    explicit DataFolder(std::filesystem::path root);

    // $XDG_DATA_HOME/quarterturn, else $HOME/.local/share/quarterturn.
    static std::filesystem::path default_root();
    // The folder after "--data-dir DIR" or "--data-dir=DIR" (made absolute), else default_root().
    static std::filesystem::path root_from_args(int argc, const char* const argv[]);

    const std::filesystem::path& root() const { return root_; }

    // True for a regular file (not a folder).
    bool exists(const std::filesystem::path& rel) const;
    bool folder_exists(const std::filesystem::path& rel) const;
    // Creates the folder and its parents; true when it exists afterwards.
    bool create_folder(const std::filesystem::path& rel) const;

    // nullopt when missing, unreadable or refused.
    std::optional<std::vector<std::uint8_t>> read_all(const std::filesystem::path& rel) const;
    // Replaces the file as a whole: readers see the old bytes or the new ones, never a mix, and a
    // failed write (disk full, crash) leaves the old file intact. Creates missing parent folders.
    // True once the new bytes are on disk.
    bool write_all(const std::filesystem::path& rel, std::span<const std::uint8_t> bytes) const;

    // The absolute path inside the root, or nullopt when the path is refused.
    std::optional<std::filesystem::path> full_path(const std::filesystem::path& rel) const;

  private:
    std::filesystem::path root_;
};

}  // namespace qt
