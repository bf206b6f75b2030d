#pragma once
// Sharing a picture of the game (the full-screen share writes SCORE.png into the data folder and
// hands it on). Only a regular file inside the data folder is ever handed to the system's share
// facility, so a damaged or hostile path cannot make the game hand out some other file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qt {

// The file `path` names, resolved through every symbolic link, when it is a regular file inside
// the folder `root` (resolved the same way); nullopt, with a log line saying why, otherwise. A
// relative `path` is taken from `root`; an absolute one must lead inside it.
std::optional<std::filesystem::path> shareable_file(const std::filesystem::path& root,
                                                    const std::filesystem::path& path);

// A path with every byte other than letters, digits, '/' and "-._~" percent-encoded, for a URL.
std::string percent_encoded(const std::filesystem::path& path);
// "file:///home/a/My%20Pictures/SCORE.png": an absolute path as a file URL.
std::string file_url(const std::filesystem::path& absolute);

class ShareService {
  public:
    // Shares files inside `data_root`; an empty root refuses everything.
    explicit ShareService(std::filesystem::path data_root) : root_(std::move(data_root)) {}
    virtual ~ShareService() = default;
    ShareService(const ShareService&) = delete;
    ShareService& operator=(const ShareService&) = delete;

    // Hands the picture on; the game reads no outcome beyond whether it was handed on. Refused
    // paths (see shareable_file) are logged and dropped.
    bool share_file(const std::filesystem::path& path);
    const std::filesystem::path& data_root() const { return root_; }

  protected:
    // Every request, before the check (a test double keeps them).
    virtual void requested(const std::filesystem::path& /*path*/) {}
    // `file`: the resolved regular file inside the data folder.
    virtual void share_checked(const std::filesystem::path& file) = 0;

  private:
    std::filesystem::path root_;
};

// Where nothing can show a shared picture (headless runs): the file goes to the log.
class LoggedShareService : public ShareService {
  public:
    using ShareService::ShareService;

  protected:
    void share_checked(const std::filesystem::path& file) override;
};

// Keeps what it was asked to share and what it handed on (tests).
class RecordingShareService : public ShareService {
  public:
    using ShareService::ShareService;
    std::vector<std::filesystem::path> asked;   // every request, as given
    std::vector<std::filesystem::path> shared;  // the resolved files that passed the check

  protected:
    void requested(const std::filesystem::path& path) override { asked.push_back(path); }
    void share_checked(const std::filesystem::path& file) override { shared.push_back(file); }
};

}  // namespace qt
