// The runtime's settings store: typed values, reopening, kills mid-write, damaged and emptied files,
// batches, and folders or files it cannot write.

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/services_test.hpp"
#include "platform/settings_store.hpp"

namespace qt {
namespace {

using SettingsTest = ServicesTest;

// The same rules for a store asked for in memory (a plain map) and one in a file.
void check_typed_values(SettingsStore& store) {
    EXPECT_FALSE(store.has("level"));
    EXPECT_EQ(store.get_int("level", 4), 4);

    EXPECT_TRUE(store.set_int("int", -7));
    EXPECT_TRUE(store.set_float("float", 1.0f));  // whole-valued floats must stay floats
    EXPECT_TRUE(store.set_string("string", "12"));

    EXPECT_EQ(store.get_int("int", 0), -7);
    EXPECT_EQ(store.get_float("float", 0.0f), 1.0f);
    EXPECT_EQ(store.get_string("string", ""), "12");
    for (const char* key : {"int", "float", "string"}) {
        const std::string k = key;
        SCOPED_TRACE(k);
        EXPECT_TRUE(store.has(k));
        EXPECT_EQ(store.has_int(k), k == "int");
        EXPECT_EQ(store.has_float(k), k == "float");
        EXPECT_EQ(store.has_string(k), k == "string");
        EXPECT_EQ(store.get_int(k, 99) == 99, k != "int");
        EXPECT_EQ(store.get_float(k, 2.5f) == 2.5f, k != "float");
        EXPECT_EQ(store.get_string(k, "none") == "none", k != "string");
    }

    // A set replaces the value and its type.
    EXPECT_TRUE(store.set_string("int", "now text"));
    EXPECT_FALSE(store.has_int("int"));
    EXPECT_EQ(store.get_string("int"), "now text");

    // Edges: extreme values, empty key and value, bytes SQL would care about.
    const std::string awkward = std::string("it's \"quoted\"; DROP TABLE settings; --\0tail", 44);
    EXPECT_TRUE(store.set_int("min", INT32_MIN));
    EXPECT_TRUE(store.set_int("max", INT32_MAX));
    EXPECT_TRUE(store.set_float("inf", std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(store.set_string("", ""));
    EXPECT_TRUE(store.set_string(awkward, awkward));
    EXPECT_EQ(store.get_int("min"), INT32_MIN);
    EXPECT_EQ(store.get_int("max"), INT32_MAX);
    EXPECT_EQ(store.get_float("inf"), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(store.has_string(""));
    EXPECT_EQ(store.get_string("", "default"), "");
    EXPECT_EQ(store.get_string(awkward), awkward);
    EXPECT_EQ(store.get_int("int" + std::string(1, '\0')), 0) << "keys must not be cut at a NUL";

    // NaN cannot be stored; the old value stays.
    EXPECT_FALSE(store.set_float("float", std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(store.get_float("float"), 1.0f);

    EXPECT_TRUE(store.erase("min"));
    EXPECT_TRUE(store.erase("never there"));
    EXPECT_FALSE(store.has("min"));
    EXPECT_TRUE(store.has("max"));
}

TEST_F(SettingsTest, TypedValuesReadAsMissingUnderAnotherType) {
    SettingsStore memory = SettingsStore::in_memory();
    SettingsStore file(dir_ / "typed.db");
    EXPECT_FALSE(memory.persistent());
    EXPECT_TRUE(file.persistent());
    {
        SCOPED_TRACE("in memory");
        check_typed_values(memory);
    }
    {
        SCOPED_TRACE("in a file");
        check_typed_values(file);
    }
    EXPECT_EQ(memory.keys(), file.keys());
    EXPECT_EQ(memory.keys().size(), 7u);
    for (SettingsStore* store : {&memory, &file}) {
        {
            SettingsBatch batch(*store);
            store->set_int("a", 1);
            store->set_string("b", "2");
            EXPECT_TRUE(batch.commit());
        }
        EXPECT_EQ(store->get_int("a"), 1);
        EXPECT_TRUE(store->clear());
        EXPECT_FALSE(store->has("max"));
        EXPECT_TRUE(store->keys().empty());
    }
}

TEST_F(SettingsTest, ReopenKeepsValuesAndTheirTypes) {
    const fs::path file = dir_ / "settings.db";
    {
        SettingsStore store(file);
        EXPECT_TRUE(store.persistent());
        EXPECT_TRUE(store.set_int("levelupNum", 12));
        EXPECT_TRUE(store.set_float("music", 2.0f));
        EXPECT_TRUE(store.set_float("sound", 0.25f));
        EXPECT_TRUE(store.set_string("name", "Ada"));
        EXPECT_TRUE(store.set_int("gone", 1));
        EXPECT_TRUE(store.erase("gone"));
    }
    SettingsStore store(file);
    EXPECT_TRUE(store.persistent());
    EXPECT_EQ(store.get_int("levelupNum"), 12);
    EXPECT_EQ(store.get_float("music"), 2.0f);
    EXPECT_FALSE(store.has_int("music"));
    EXPECT_EQ(store.get_float("sound"), 0.25f);
    EXPECT_EQ(store.get_string("name"), "Ada");
    EXPECT_FALSE(store.has("gone"));
    EXPECT_TRUE(files_starting(dir_, "settings.db.corrupt").empty());
}

// A child process saves in a loop and reports each set that returned; it is killed with SIGKILL
// mid-run, several times over the same file. Every reported write must be there afterwards.
TEST_F(SettingsTest, KillNineKeepsEveryWriteThatReturned) {
    const fs::path file = dir_ / "settings.db";
    std::int32_t next = 0;
    std::vector<std::int32_t> reported;  // over all rounds
    // Enough writes in total that some kills land near a WAL checkpoint.
    for (const int reports_before_kill : {37, 400, 900}) {
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            SettingsStore store(file);
            for (std::int32_t i = next;; ++i) {
                const bool saved =
                    store.set_int("k" + std::to_string(i), i) && store.set_string("last", std::to_string(i));
                if (!saved) ::_exit(2);
                if (::write(pipe_fds[1], &i, sizeof i) != static_cast<ssize_t>(sizeof i)) ::_exit(3);
            }
        }
        ::close(pipe_fds[1]);
        std::int32_t value = 0;
        std::int32_t last_reported = -1;
        int reports = 0;
        // After the kill, drain what was reported before it; EOF comes when the child is gone.
        while (::read(pipe_fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) {
            reported.push_back(value);
            last_reported = value;
            if (++reports == reports_before_kill) ::kill(child, SIGKILL);
        }
        ::close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "child stopped by itself: " << status;
        ASSERT_GE(last_reported, next);

        SettingsStore store(file);
        ASSERT_TRUE(store.persistent());
        for (const std::int32_t i : reported) ASSERT_EQ(store.get_int("k" + std::to_string(i), -1), i);
        // The write in flight at the kill may or may not have landed.
        const int last_saved = std::stoi(store.get_string("last", "-1"));
        EXPECT_GE(last_saved, last_reported);
        EXPECT_LE(last_saved, last_reported + 1);
        next = last_reported + 2;
    }
    EXPECT_TRUE(files_starting(dir_, "settings.db.corrupt").empty()) << "a killed writer is not damage";
}

// Builds a valid SQLite file from `sql`.
void make_database(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST_F(SettingsTest, DamagedFileIsMovedAsideKeptAndReplacedByAFreshStore) {
    const fs::path file = dir_ / "settings.db";
    Bytes noise(4096);
    std::mt19937 bytes_from(7);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(bytes_from());

    struct Case {
        const char* name;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"random bytes", [&] { write_bytes(file, noise); }},
        {"settings table of the wrong shape",
         [&] {
             make_database(
                 file,
                 "CREATE TABLE settings (name TEXT, number INTEGER); INSERT INTO settings VALUES ('a', 1)");
         }},
        {"another program's database",
         [&] { make_database(file, "CREATE TABLE scores (who TEXT, points INTEGER)"); }},
        {"a settings file cut short",
         [&] {
             {
                 SettingsStore store(file);
                 for (int i = 0; i < 400; ++i)
                     store.set_string("key" + std::to_string(i), std::string(200, 'v'));
             }
             fs::resize_file(file, fs::file_size(file) / 2);
         }},
    };
    std::size_t moved = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        const Bytes damaged = read_bytes(file);
        {
            SettingsStore store(file);
            EXPECT_TRUE(store.persistent());
            EXPECT_TRUE(store.lost_saved_values());
            EXPECT_FALSE(store.has("a"));
            EXPECT_TRUE(store.set_int("fresh", 1));
        }
        // Each damaged file is kept byte for byte under its own name; earlier copies are not overwritten,
        // even when two are set aside within the same second.
        const auto aside = files_starting(dir_, "settings.db.corrupt-");
        ASSERT_EQ(aside.size(), ++moved);
        bool found = false;
        for (const auto& path : aside) found = found || read_bytes(path) == damaged;
        EXPECT_TRUE(found) << "the damaged bytes are kept";
        EXPECT_NE(log_text().find("moved it aside"), std::string::npos);

        {
            SettingsStore reopened(file);
            EXPECT_EQ(reopened.get_int("fresh"), 1);
            EXPECT_FALSE(reopened.lost_saved_values());
        }
        EXPECT_EQ(files_starting(dir_, "settings.db.corrupt-").size(), moved) << "a sound file stays put";
        fs::remove(file);
    }
}

// A 0-byte file held progress once (the game never leaves one behind): it is reported as lost, and
// the store goes on with it as a fresh file. A new file is not a loss.
TEST_F(SettingsTest, AnEmptiedFileIsReportedAsLostProgress) {
    const fs::path file = dir_ / "settings.db";
    {
        SettingsStore fresh(file);
        EXPECT_FALSE(fresh.lost_saved_values());
    }
    fs::resize_file(file, 0);
    fs::remove(dir_ / "settings.db-wal");
    fs::remove(dir_ / "settings.db-shm");
    {
        SettingsStore store(file);
        EXPECT_TRUE(store.lost_saved_values());
        EXPECT_TRUE(store.persistent());
        EXPECT_TRUE(store.set_int("level", 2));
    }
    EXPECT_NE(log_text().find("settings file is empty"), std::string::npos);
    SettingsStore reopened(file);
    EXPECT_FALSE(reopened.lost_saved_values());
    EXPECT_EQ(reopened.get_int("level"), 2);
}

// A batch with one set that is not saved saves none of it: the earlier sets are rolled back (on disk
// and in what later reads see), commit() says so, and the store goes on taking single sets.
TEST_F(SettingsTest, ABatchWithAFailedSetRollsBackWhole) {
    const fs::path file = dir_ / "settings.db";
    {
        SettingsStore store(file);
        store.set_int("levelupNum", 4);
        store.set_int("coins", 10);
        {
            SettingsBatch win(store);
            EXPECT_TRUE(store.set_int("levelupNum", 5));
            EXPECT_EQ(store.get_int("levelupNum"), 5) << "a batch reads its own sets";
            {
                SettingsBatch inner(store);  // nested: only the outer one commits
                EXPECT_TRUE(store.set_string("name", "ANNA"));
                EXPECT_TRUE(inner.commit());
            }
            EXPECT_FALSE(store.set_float("volume", std::nanf("")));
            store.set_int("coins", 40);
            EXPECT_FALSE(win.commit());
            EXPECT_TRUE(win.commit()) << "a second commit does nothing";
        }
        EXPECT_NE(log_text().find("none of it was"), std::string::npos);
        EXPECT_EQ(store.get_int("levelupNum"), 4);
        EXPECT_EQ(store.get_int("coins"), 10);
        EXPECT_FALSE(store.has("name"));
        EXPECT_TRUE(store.set_int("coins", 11));
        SettingsBatch next(store);
        store.set_int("levelupNum", 6);
        EXPECT_TRUE(next.commit()) << "the failure does not stick to the next batch";
    }
    SettingsStore reopened(file);
    EXPECT_EQ(reopened.get_int("levelupNum"), 6);
    EXPECT_EQ(reopened.get_int("coins"), 11);
    EXPECT_FALSE(reopened.has("name"));
    EXPECT_FALSE(reopened.has("volume"));
}

TEST_F(SettingsTest, UnwritableLocationKeepsValuesInMemory) {
    SettingsStore store(dir_ / "no such folder" / "settings.db");
    EXPECT_FALSE(store.persistent());
    EXPECT_FALSE(store.set_int("coins", 30)) << "false: not on disk";
    EXPECT_EQ(store.get_int("coins"), 30);
    EXPECT_NE(log_text().find("kept in memory"), std::string::npos);
}

// The store of a player who cannot write the file: saved values still load, new ones live in memory,
// and the file is neither changed nor moved aside. Returns the first failure, empty when all hold.
std::string check_read_only_store(const fs::path& file) {
    SettingsStore store(file);
    if (store.persistent()) return "claims to be persistent";
    if (store.get_int("level") != 7) return "saved value not loaded";
    if (store.set_int("level", 8)) return "set claims to be on disk";
    if (store.get_int("level") != 8) return "new value not kept in memory";
    return {};
}

TEST_F(SettingsTest, ReadOnlyFileLoadsAndIsLeftUntouched) {
    const fs::path folder = dir_ / "data";
    const fs::path file = folder / "settings.db";
    fs::create_directory(folder);
    {
        SettingsStore store(file);
        ASSERT_TRUE(store.set_int("level", 7));
    }
    const Bytes before = read_bytes(file);
    std::string failure;
    if (::geteuid() != 0) {
        fs::permissions(file, fs::perms::owner_read);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        failure = check_read_only_store(file);
        fs::permissions(folder, fs::perms::owner_all);
    } else {
        // Root writes anywhere; check as an unprivileged user in a child process instead.
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) GTEST_SKIP() << "no unprivileged user to run as";
        fs::permissions(dir_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        fs::permissions(folder, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
        int pipe_fds[2];
        ASSERT_EQ(::pipe(pipe_fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_fds[0]);
            std::string result = "cannot drop privileges";
            if (::setgid(nobody->pw_gid) == 0 && ::setuid(nobody->pw_uid) == 0)
                result = check_read_only_store(file);
            ::write(pipe_fds[1], result.data(), result.size());
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        char buffer[256];
        ssize_t n;
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            failure.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe_fds[0]);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_TRUE(files_starting(folder, "settings.db.corrupt").empty());
}

}  // namespace
}  // namespace qt
