// The embedded store's file: a write reported done survives a kill -9 of its process, a write
// that cannot be saved is reported and not kept, and a damaged file is moved aside, not lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/engine.hpp"
#include "platform/store/embedded_store.hpp"
#include "platform/store/game_store.hpp"

namespace fs = std::filesystem;
using namespace qt::store;

namespace {

// Each test gets a directory of its own, so a file left by one cannot be loaded by another. It is
// removed when the test's scope ends, also when an ASSERT returns early.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes over the six X's in this buffer and returns a pointer into it, so the
        // string must be mutable; path takes its copy before the string goes away.
        std::string t = (fs::temp_directory_path() / "qt-embedded-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        // The error_code overload reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Turns the callback into a blocking call: an empty result means the write succeeded. The callback
// uses the promise on this stack frame, which stays alive because get() waits for the value.
std::optional<Error> write_now(Client& c, const Path& path, nlohmann::json v) {
    std::promise<std::optional<Error>> p;
    c.write(path, WriteValue{std::move(v)}, [&](const std::optional<Error>& e) { p.set_value(e); });
    return p.get_future().get();
}

nlohmann::json file_tree(const fs::path& file) {
    std::ifstream in(file);
    // With exceptions off, a cut-short or missing file parses to a discarded value, for which
    // is_object() is false.
    return nlohmann::json::parse(in, nullptr, false);
}

}  // namespace

TEST(EmbeddedFile, KillNineLosesNoCompletedWrite) {
    TempDir dir;
    const fs::path file = dir.path / "store.json";
    // The rounds share one file, so each new writer starts from what the killed one left.
    for (int round = 0; round < 3; ++round) {
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        // The database is created after the fork and only in the child: fork copies just the
        // calling thread, and the parent must hold no copy of the tree.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            auto db = EmbeddedDatabase::create({}, file);
            auto c = db->connect();
            for (int i = 0;; ++i) {
                // _exit ends the child without running gtest's code or destructors. Codes 3 and 4
                // tell a failed write from a failed pipe.
                if (write_now(*c, {"Kill", "r" + std::to_string(round), "w" + std::to_string(i)}, i)) ::_exit(3);
                // Told only after the write has completed.
                if (::write(acks[1], &i, sizeof i) != sizeof i) ::_exit(4);
            }
        }
        ::close(acks[1]);
        // Reading stops after 20, 57 or 94 acknowledgements. The parent has closed its own write
        // end, so once the child is dead read returns 0 and the draining loop below ends.
        int last = -1, n = 0;
        // Kill at a different moment each round, mid-stream.
        const int kill_after = 20 + 37 * round;
        while (n < kill_after && ::read(acks[0], &last, sizeof last) == sizeof last) ++n;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that left through _exit was not signalled, so a failed write shows here and not
        // as a missing value later.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own: " << status;
        // Acknowledgements written before the kill but not read yet count as completed too.
        for (int more; ::read(acks[0], &more, sizeof more) == sizeof more;) last = more;
        ::close(acks[0]);

        const nlohmann::json tree = file_tree(file);
        ASSERT_TRUE(tree.is_object()) << "round " << round << ": the file is not a whole tree";
        const auto& mine = tree["Kill"]["r" + std::to_string(round)];
        // Checks nothing past last: the next write may have reached the file before the kill
        // without being acknowledged, and either outcome is allowed.
        for (int i = 0; i <= last; ++i)
            EXPECT_EQ(mine.value("w" + std::to_string(i), -1), i) << "round " << round << ": completed write " << i
                                                                  << " of " << last << " is lost";
        if (round > 0) {
            EXPECT_TRUE(tree["Kill"].contains("r" + std::to_string(round - 1))) << "an earlier round is lost";
        }
    }
}

TEST(EmbeddedFile, AWriteThatCannotBeSavedIsReportedAndNotKept) {
    TempDir dir;
    const fs::path file = dir.path / "store.json";
    auto db = EmbeddedDatabase::create({}, file);
    auto c = db->connect();
    // Puts a first value on disk, so there is a file to replace and Saved/a still exists when it
    // is read back.
    ASSERT_FALSE(write_now(*c, {"Saved", "a", "x"}, 1));
    // A folder where the file must go: the rename over it fails.
    fs::remove(file);
    fs::create_directories(file / "in-the-way");
    const auto error = write_now(*c, {"Saved", "a", "y"}, 2);
    ASSERT_TRUE(error.has_value()) << "a write that is not on disk was reported done";
    EXPECT_EQ(error->kind, ErrorKind::unavailable);
    std::promise<SnapshotResult> read;
    c->read({"Saved", "a"}, [&](const SnapshotResult& r) { read.set_value(r); });
    const auto snap = read.get_future().get();
    ASSERT_FALSE(snap.error);
    ASSERT_NE(snap.snapshot.json(), nullptr);
    // The sibling x keeps the parent non-null, so a missing y means that the failed write was
    // taken back.
    EXPECT_FALSE(snap.snapshot.json()->contains("y")) << "the unsaved write is still in the tree";
    c->close();
}

TEST(EmbeddedFile, ADamagedFileIsMovedAsideAndEveryCopyKept) {
    TempDir dir;
    const fs::path file = dir.path / "store.json";
    // The first text is cut-off JSON; the second is valid JSON whose root is not an object. Both
    // must count as damage.
    for (const char* damage : {"{\"Kill\": ", "[1, 2]"}) {
        std::ofstream(file) << damage;
        qt::Engine engine;
        qt::GameStore store(engine);
        store.open(qt::StoreAddress{}, {}, file);
        store.close();
    }
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir.path))
        if (e.path().filename().string().starts_with("store.json.damaged")) ++kept;
    // Two passes must leave two copies: a fixed name for the moved file would let the second
    // overwrite the first.
    EXPECT_EQ(kept, 2);
}

TEST(GameStoreSettings, ABadDurabilitySettingFromTheEnvironmentFallsBackToTheEmbeddedStore) {
    TempDir dir;
    ::setenv("QT_STORE_WAIT_REPLICAS", "one", 1);
    qt::Engine engine;
    qt::GameStore store(engine);
    store.open(qt::StoreAddress{qt::StoreAddress::Kind::redis, "redis://127.0.0.1:1"}, {}, dir.path / "store.json");
    ::unsetenv("QT_STORE_WAIT_REPLICAS");
    // The outer optional tells whether the callback has run, the inner one carries its error.
    // Hence done must be set while *done must be empty.
    std::optional<std::optional<Error>> done;
    store.root().child("Test").child("a").set_value(1, [&](const std::optional<Error>& e) { done = e; });
    // The game's completions come on its main loop.
    for (int i = 0; i < 500 && !done; ++i) {
        // The callback runs inside drain() on this thread, so done needs no lock. 500 turns of 2
        // ms bound the wait to about a second.
        engine.main_queue().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(done);
    EXPECT_FALSE(*done);
    // The address named Redis, so the file's existence shows that the embedded store took the
    // write.
    EXPECT_TRUE(fs::exists(dir.path / "store.json"));
    store.close();
}
