// Sharing a picture: only regular files inside the data folder are handed on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/log.hpp"
#include "platform/share.hpp"

namespace qt {
namespace {
namespace fs = std::filesystem;

// Each test gets a fresh folder tree: a data folder with two pictures and, beside it, a picture
// and a folder data-old that must stay out of reach. Of the three links in the data folder, one
// leads to the outside picture, one to the whole base folder and one back to a file inside, so the
// path text alone cannot tell what may be shared.
class Share : public ::testing::Test {
  protected:
    Share() {
        log::set_stderr(false);
        // The process id keeps runs at the same time apart. Leftovers under a reused id are
        // removed first, since creating a link that already exists throws.
        base = fs::temp_directory_path() / ("qt-share-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "data";
        fs::create_directories(root / "Created" / "3");
        fs::create_directories(base / "data-old");
        touch(root / "SCORE.png");
        touch(root / "Created" / "3" / "1.jpg");
        touch(base / "outside.png");
        touch(base / "data-old" / "SCORE.png");
        fs::create_symlink(base / "outside.png", root / "link-out.png");
        fs::create_directory_symlink(base, root / "up");
        fs::create_symlink(root / "SCORE.png", root / "link-in.png");
    }
    ~Share() override { fs::remove_all(base); }
    static void touch(const fs::path& p) { std::ofstream(p) << "png"; }

    fs::path base, root;
};

TEST_F(Share, HandsOnRegularFilesInsideTheDataFolderOnly) {
    RecordingShareService share(root);
    struct Case {
        fs::path path;
        fs::path shared;  // empty: refused
    };
    // Relative paths start at the data folder: "Created/../SCORE.png" ends inside it, while
    // "Created/../../outside.png" climbs one level more and ends in base.
    const std::vector<Case> cases = {
        {"SCORE.png", root / "SCORE.png"},
        {root / "Created/3/1.jpg", root / "Created/3/1.jpg"},
        {"Created/../SCORE.png", root / "SCORE.png"},
        {"link-in.png", root / "SCORE.png"},  // a link that stays inside is shared as its file
        {"../outside.png", {}},
        {"Created/../../outside.png", {}},
        {base / "outside.png", {}},
        {root / "../data-old/SCORE.png", {}},  // a neighbour whose name starts like the folder
        {"link-out.png", {}},
        {"up/outside.png", {}},  // through a linked folder
        {"Created", {}},
        {".", {}},
        {"missing.png", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // Only the shared list is emptied, so each case sees its own result while asked keeps
        // growing.
        share.shared.clear();
        EXPECT_EQ(share.share_file(c.path), !c.shared.empty());
        if (c.shared.empty())
            EXPECT_TRUE(share.shared.empty());
        else
            EXPECT_EQ(share.shared, std::vector<fs::path>{fs::canonical(c.shared)});
    }
    // Refused paths are recorded too, as they were given: 14 cases, 14 entries.
    EXPECT_EQ(share.asked.size(), cases.size());
    EXPECT_EQ(share.asked.front(), "SCORE.png");

    // Without a data folder nothing is shared.
    RecordingShareService none{fs::path()};
    EXPECT_FALSE(none.share_file(root / "SCORE.png"));
    EXPECT_TRUE(none.shared.empty());
}

TEST(FileUrl, EncodesEverythingButPlainPathCharacters) {
    EXPECT_EQ(file_url("/home/a/qt/SCORE.png"), "file:///home/a/qt/SCORE.png");
    // The percent sign is itself encoded, as %25, or decoding would misread it.
    EXPECT_EQ(file_url("/home/a b/100%/x#?.png"), "file:///home/a%20b/100%25/x%23%3F.png");
    EXPECT_EQ(file_url("/d/\xC3\xA9.png"), "file:///d/%C3%A9.png");
}

}  // namespace
}  // namespace qt
