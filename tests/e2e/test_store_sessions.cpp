// The game's store connection: sessions that share one embedded store, results on the main loop,
// and the embedded store kept in the data folder across restarts.
#include <fstream>
#include <thread>

#include "game_session.hpp"

namespace qt::e2e {
namespace {

// Both sessions hold the same database but have their own data folders, and the test steps their
// frames one at a time. That separation shows where a callback runs: a result or a change reaches
// a session only while that session's own frames() is running.
TEST(GameStore, TwoSessionsOnOneEmbeddedStoreSeeEachOthersWritesOnTheirMainLoops) {
    DataDir dir;  // one data folder each below it
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    const auto db = store::EmbeddedDatabase::create(std::make_shared<groups::GroupStoreRules>());
    GameSession a(dir.path() / "a", SessionOptions{.store = db});
    GameSession b(dir.path() / "b", SessionOptions{.store = db});
    ASSERT_TRUE(a.store().is_open() && b.store().is_open());
    const std::thread::id main = std::this_thread::get_id();

    std::vector<std::string> seen;
    // The callbacks combine into this with &&, so a single call on another thread keeps it false
    // until the check at the end.
    bool on_main = true;
    const store::Reference slot_b = b.store().root().child("Secretary").child("p").child("s1");
    slot_b.add_value_listener([&](const store::SnapshotResult& r) {
        on_main = on_main && std::this_thread::get_id() == main;
        seen.push_back(r.ok() && r.snapshot.exists() ? r.snapshot.value_text() : "<none>");
    });
    // A new listener is first told the current state, even when nothing is stored there, and that
    // first answer is read after one frame of B.
    b.frames(1);
    EXPECT_EQ(seen, std::vector<std::string>{"<none>"});

    // A's write completes inside A's frame loop, not inside the call.
    int completions = 0;
    // An empty optional means success and is also the starting value, so it is the completions
    // count that proves the callback ran.
    std::optional<store::Error> error;
    a.store()
        .root()
        .child("Secretary")
        .child("p")
        .child("s1")
        .set_value("-Ngroup1", [&](const std::optional<store::Error>& e) {
            on_main = on_main && std::this_thread::get_id() == main;
            error = e;
            ++completions;
        });
    EXPECT_EQ(completions, 0);
    a.frames(1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(error);
    EXPECT_EQ(seen.size(), 1u) << "B hears of it only in its own frame";
    b.frames(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"<none>", "-Ngroup1"}));

    // The game's rules hold for its client: a card upload that is no card string is refused.
    std::optional<store::Error> refused;
    // The refusal arrives through the completion callback in A's next frame, just as a success
    // does. Because refused starts out empty, a callback that never ran would fail the check too.
    a.store()
        .root()
        .child("CardString")
        .child("EnglishUTC")
        .child("03")
        .push()
        .set_value("not a card", [&](const std::optional<store::Error>& e) { refused = e; });
    a.frames(1);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(on_main);
}

TEST(GameStore, TheEmbeddedStoreInTheDataFolderSurvivesARestartAndADamagedFileIsSetAside) {
    DataDir dir;
    const auto file = dir.path() / "store.json";
    auto rules = std::make_shared<groups::GroupStoreRules>();
    // The engine lives only inside the lambda, so it is destroyed before the same file is opened
    // again. The one frame is needed to deliver the completion that sets done.
    auto write_then_close = [&](const std::string& value) {
        Engine engine;
        GameStore& s = game_store(engine);
        s.open(StoreAddress{}, rules, file);
        bool done = false;
        s.root().child("Secretary").child("p").child("s1").set_value(value, [&](auto&&) { done = true; });
        engine.frame(1.0 / 60);
        EXPECT_TRUE(done);
    };
    // A new engine for each read means the value has to come from the file. The starting text "<no
    // answer>" keeps a callback that never ran apart from a store that answered without a value.
    auto read_back = [&]() {
        Engine engine;
        GameStore& s = game_store(engine);
        s.open(StoreAddress{}, rules, file);
        std::string text = "<no answer>";
        s.root().child("Secretary").child("p").child("s1").get([&](const store::SnapshotResult& r) {
            text = r.ok() && r.snapshot.exists() ? r.snapshot.value_text() : "<none>";
        });
        engine.frame(1.0 / 60);
        return text;
    };
    write_then_close("-Ngroup1");
    EXPECT_EQ(read_back(), "-Ngroup1");

    // The temporary stream closes at the end of this statement, so the broken text is in the file
    // before read_back opens it.
    std::ofstream(file, std::ios::trunc) << "{ not a tree";
    // The damaged file does not stop the store from opening: it answers, but as an empty one.
    EXPECT_EQ(read_back(), "<none>");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "store.json.damaged"));
}

TEST(GameStore, StoreAddressesAreEmbeddedOrRedisHostAndPort) {
    EXPECT_EQ(parse_store_address("embedded").kind, StoreAddress::Kind::embedded);
    const StoreAddress r = parse_store_address("redis://127.0.0.1:6390");
    EXPECT_EQ(r.kind, StoreAddress::Kind::redis);
    EXPECT_EQ(r.url, "redis://127.0.0.1:6390");
    // The second node has no port and is given 6379, so url holds a completed address and not
    // simply the text passed in.
    const StoreAddress cluster = parse_store_address("redis-cluster://127.0.0.1:7000,10.0.0.2");
    EXPECT_EQ(cluster.kind, StoreAddress::Kind::redis);
    EXPECT_EQ(cluster.url, "redis-cluster://127.0.0.1:7000,10.0.0.2:6379");
    // Case matters in the scheme word, a port must be a whole number within range (0, 70000 and
    // 12x all fail), user and password are refused, and a cluster list may not have a gap between
    // its commas.
    for (const char* bad :
         {"", "Embedded", "memory:", "embedded:/tmp/x", "redis://", "redis://:6379", "redis://h:0",
          "redis://h:70000", "redis://h:12x", "redis://user:pw@h:1", "http://h:1", "redis-cluster://", "redis-cluster://h:1,,h:2", "redis-cluster://u:pw@h:1"})
        EXPECT_THROW(parse_store_address(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace qt::e2e
