// The runtime's local services: debug log, data folder, random. The settings store's tests are in
// test_settings_store.cpp.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/data_folder.hpp"
#include "platform/log.hpp"
#include "platform/random.hpp"
#include "platform/services_test.hpp"

namespace qt {
namespace {

// ---------------------------------------------------------------------------------------------------
// Debug log

using LogTest = ServicesTest;

// An exact comparison of the whole log checks the threshold, the level tags and the line breaks at
// once. The second half then has several threads write to one file.
TEST_F(LogTest, WritesLevelledLinesAboveThresholdAndKeepsEachLineWhole) {
    log::set_threshold(log::Level::info);
    log::debug("dropped below the threshold");
    log::info("board loaded");
    // The line break inside the message comes out as '?', so one call makes one line. The per-line
    // checks further down count on that.
    log::warn("two\nlines");
    log::set_threshold(log::Level::error);
    log::warn("dropped too");
    log::error("out of memory");
    EXPECT_EQ(log_text(), "[info] board loaded\n[warn] two?lines\n[error] out of memory\n");

    // Lines from many threads arrive whole, none lost or spliced into another.
    log::set_file({});
    // Removed while the log points elsewhere, so the second half starts on an empty file. The
    // three lines above would otherwise fail its length check.
    fs::remove(log_file_);
    log::set_file(log_file_);
    log::set_threshold(log::Level::info);
    constexpr int kThreads = 8;
    constexpr int kLines = 500;
    const std::string payload(100, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The payload
        // can be shared by reference, as it outlives the threads joined below.
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i) log::info(std::to_string(t) + payload);
        });
    }
    // All writers must be done before the log is read, or the counts would come up short.
    for (auto& thread : threads) thread.join();
    std::istringstream lines(log_text());
    std::string line;
    std::array<int, kThreads> per_thread{};
    while (std::getline(lines, line)) {
        // "[info] 0" is 8 characters, so each line must be 108 long. The payload starts at index 8
        // and the thread's digit sits at index 7, which holds only while kThreads is at most 10.
        ASSERT_EQ(line.size(), std::string("[info] 0").size() + payload.size()) << line;
        ASSERT_EQ(line.substr(8), payload);
        ++per_thread[static_cast<std::size_t>(line[7] - '0')];
    }
    for (const int count : per_thread) EXPECT_EQ(count, kLines);
}

// ---------------------------------------------------------------------------------------------------
// Data folder

using DataFolderTest = ServicesTest;

TEST_F(DataFolderTest, CreatesRootAndRoundTripsFiles) {
    DataFolder folder(dir_ / "data" / "quarterturn");
    EXPECT_TRUE(fs::is_directory(dir_ / "data" / "quarterturn"));
    EXPECT_TRUE(folder.folder_exists("."));

    // Zero bytes, 0xff and a newline would show up any handling of the content as text or as a
    // NUL-terminated string.
    const Bytes png = {0x89, 'P', 'N', 'G', 0, 0, 0xff, '\n'};
    // Nothing has made "shots" yet: the read finds no file, and the write that follows has to
    // create the folder itself.
    EXPECT_FALSE(folder.read_all("shots/a.png").has_value());
    EXPECT_TRUE(folder.write_all("shots/a.png", png));
    EXPECT_EQ(folder.read_all("shots/a.png"), png);
    EXPECT_EQ(folder.full_path("shots/a.png"), dir_ / "data" / "quarterturn" / "shots" / "a.png");
    EXPECT_TRUE(folder.exists("shots/a.png"));
    EXPECT_FALSE(folder.exists("shots")) << "a folder is not a file";
    EXPECT_TRUE(folder.folder_exists("shots"));
    EXPECT_FALSE(folder.read_all("shots").has_value());

    EXPECT_TRUE(folder.write_all("empty", {}));
    // An empty file reads back as a value holding no bytes, unlike a missing file or a folder,
    // which give no value at all.
    EXPECT_EQ(folder.read_all("empty"), Bytes{});

    EXPECT_TRUE(folder.create_folder("packs/mine"));
    EXPECT_TRUE(folder.folder_exists("packs/mine"));
    EXPECT_TRUE(folder.write_all("packs/../inside.txt", png)) << "'..' that stays inside is fine";
    EXPECT_TRUE(folder.exists("inside.txt"));
    EXPECT_FALSE(folder.write_all("packs", png)) << "cannot replace a folder";
    EXPECT_TRUE(folder.folder_exists("packs/mine"));
}

// The first overwrite succeeds and the second is made to fail partway, after which the 5000 bytes
// of the first must still be there in full.
TEST_F(DataFolderTest, OverwriteIsAtomicAndAFailedWriteKeepsTheOldFile) {
    DataFolder folder(dir_);
    const Bytes first(100, 'a');
    const Bytes second(5000, 'b');
    ASSERT_TRUE(folder.write_all("save.json", first));
    ASSERT_TRUE(folder.write_all("save.json", second));
    EXPECT_EQ(folder.read_all("save.json"), second);

    // A write cut off halfway (here by a file size limit, as a full disk would) must fail cleanly.
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // SIGXFSZ ends the process by default. With it ignored, a write past the limit returns an
    // error that the code under test can handle.
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without privileges.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after the limit and the handler are restored, since both
    // apply to the whole process and would affect the log and later tests.
    const bool written = folder.write_all("save.json", Bytes(100000, 'c'));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(written);
    EXPECT_EQ(folder.read_all("save.json"), second);
    EXPECT_EQ(files_starting(dir_, ".save.json").size(), 0u) << "temporary file left behind";
    EXPECT_NE(log_text().find("old file is kept"), std::string::npos);
}

TEST_F(DataFolderTest, RefusesPathsThatLeaveTheFolder) {
    const fs::path root = dir_ / "root";
    DataFolder folder(root);
    // "a/../../x" goes down one level and up two, ending outside. The last path is given its
    // length of 11 so that the bytes after the NUL stay in the string; cut at the NUL it would be
    // "ok", a path inside the folder.
    const std::string outside[] = {"../x", "/etc/passwd", "a/../../x", "..", std::string("ok\0/../../x", 11)};
    for (const std::string& rel : outside) {
        SCOPED_TRACE(rel);
        EXPECT_FALSE(folder.full_path(rel).has_value());
        EXPECT_FALSE(folder.write_all(rel, Bytes{'x'}));
        EXPECT_FALSE(folder.read_all(rel).has_value());
        EXPECT_FALSE(folder.exists(rel));
        EXPECT_FALSE(folder.create_folder(rel));
    }
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    // A file named "ok" would mean that the path had been cut at its NUL before it was used.
    EXPECT_FALSE(fs::exists(root / "ok"));
    const std::string log = log_text();
    EXPECT_NE(log.find("refused an absolute path"), std::string::npos);
    EXPECT_NE(log.find("climbs out of the data folder"), std::string::npos);
}

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
  public:
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned. A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    // Empty means the variable was not set before, which is different from set to an empty string.
    std::optional<std::string> old_;
};

TEST_F(DataFolderTest, ChoosesRootFromCommandLineThenEnvironment) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(DataFolder::default_root(), fs::path("/xdg/data/quarterturn"));
    }
    ScopedEnv home("HOME", "/home/player");
    // Unset, empty and relative values must all fall back to the folder under HOME. The cast gives
    // the list one element type, which a bare nullptr beside string literals would not.
    for (const char* xdg_value : {static_cast<const char*>(nullptr), "", "relative/data"}) {
        ScopedEnv xdg("XDG_DATA_HOME", xdg_value);
        EXPECT_EQ(DataFolder::default_root(), fs::path("/home/player/.local/share/quarterturn"));
    }
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    const char* separate[] = {"quarterturn", "--headless", "--data-dir", "/tmp/d"};
    const char* joined[] = {"quarterturn", "--data-dir=/tmp/e"};
    // "--data-dirt" only begins like the option, so a match on the prefix alone would wrongly take
    // "/tmp/f" as the root.
    const char* none[] = {"quarterturn", "--data-dirt", "/tmp/f"};
    EXPECT_EQ(DataFolder::root_from_args(4, separate), fs::path("/tmp/d"));
    EXPECT_EQ(DataFolder::root_from_args(2, joined), fs::path("/tmp/e"));
    EXPECT_EQ(DataFolder::root_from_args(3, none), DataFolder::default_root());
}

// ---------------------------------------------------------------------------------------------------
// Random

TEST(RandomTest, SameSeedSameSequenceOnEveryPlatform) {
    // Recorded once; a change here means seeded runs and replays no longer repeat.
    const std::vector<int> expected_range = {500, 523, 633, 607, 982, 961, 115, 884};
    Random random(20240607);
    std::vector<int> drawn;
    for (std::size_t i = 0; i < expected_range.size(); ++i) drawn.push_back(random.range(0, 1000));
    EXPECT_EQ(drawn, expected_range);
    // This is the ninth draw, so it also depends on how much of the generator's sequence the eight
    // ranges used up. The hexadecimal literal allows an exact comparison.
    EXPECT_EQ(random.value(), 0x1.756caep-1f);

    Random again(0);
    // Seeding again restarts the sequence, so the first draw is 500 once more, whatever seed the
    // object was made with.
    again.seed(20240607);
    EXPECT_EQ(again.range(0, 1000), expected_range[0]);
    EXPECT_EQ(again.current_seed(), 20240607u);

    Random a, b;  // clock seeds, even when made back to back
    EXPECT_NE(a.current_seed(), b.current_seed());
}

TEST(RandomTest, ResultsStayInRange) {
    struct Case {
        // range leaves out hi and between includes it: for -3 and 3 they end at 2 and 3.
        int lo, hi;  // range(lo, hi) and between(lo, hi)
        int range_min, range_max, between_min, between_max;
    };
    // The rows at INT_MIN and INT_MAX catch overflow in the span. In the last one between covers
    // 2^32 values, one more than a 32-bit unsigned number can hold.
    const Case cases[] = {
        {0, 1, 0, 0, 0, 1},
        {5, 5, 5, 5, 5, 5},
        {7, 3, 7, 7, 7, 7},  // reversed: the low end comes back
        {-3, 3, -3, 2, -3, 3},
        {INT_MIN, INT_MIN + 2, INT_MIN, INT_MIN + 1, INT_MIN, INT_MIN + 2},
        {INT_MAX - 2, INT_MAX, INT_MAX - 2, INT_MAX - 1, INT_MAX - 2, INT_MAX},
        {INT_MIN, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN, INT_MAX},
    };
    Random random(99);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lo << ", " << c.hi);
        // The lows start at the top and the highs at the bottom, so the first draw replaces both.
        int range_low = INT_MAX, range_high = INT_MIN, between_low = INT_MAX, between_high = INT_MIN;
        for (int i = 0; i < 2000; ++i) {
            const int r = random.range(c.lo, c.hi);
            const int b = random.between(c.lo, c.hi);
            ASSERT_TRUE(r >= c.range_min && r <= c.range_max) << r;
            ASSERT_TRUE(b >= c.between_min && b <= c.between_max) << b;
            range_low = std::min(range_low, r), range_high = std::max(range_high, r);
            between_low = std::min(between_low, b), between_high = std::max(between_high, b);
        }
        // Small spans must reach both ends (an off-by-one would miss one).
        if (static_cast<std::int64_t>(c.between_max) - c.between_min < 10) {
            // Wide spans are left out, as 2000 draws cannot be expected to hit both ends. The span
            // is taken in 64 bits because INT_MAX - INT_MIN does not fit an int.
            EXPECT_EQ(range_low, c.range_min);
            EXPECT_EQ(range_high, c.range_max);
            EXPECT_EQ(between_low, c.between_min);
            EXPECT_EQ(between_high, c.between_max);
        }
    }
    for (int i = 0; i < 10000; ++i) {
        const float v = random.value();
        ASSERT_TRUE(v >= 0.0f && v < 1.0f) << v;
    }
}

TEST(RandomTest, RoughlyUniform) {
    Random random(4);
    constexpr int kDraws = 120000;
    std::array<int, 6> die{};
    std::array<int, 10> tenths{};
    for (int i = 0; i < kDraws; ++i) {
        ++die[static_cast<std::size_t>(random.between(1, 6) - 1)];
        // The largest float below 1 times 10 still rounds to less than 10, so the index is at most
        // 9. A value of exactly 1 would write past the array.
        ++tenths[static_cast<std::size_t>(random.value() * 10.0f)];
    }
    // Generous: 5% either way, where the spread expected is well under 1%.
    for (const int count : die) EXPECT_NEAR(count, kDraws / 6, kDraws / 6 / 20);
    // Each tenth expects 12000 draws and may be off by 600; each face of the die expects 20000 and
    // may be off by 1000. The fixed seed makes the outcome repeatable.
    for (const int count : tenths) EXPECT_NEAR(count, kDraws / 10, kDraws / 10 / 20);
}

}  // namespace
}  // namespace qt
