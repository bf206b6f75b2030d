/*
 * Checks the store's behaviour through its client interface, running each case once per backend
 * named in the instantiation at the end. A case takes one or more clients from the fixture, writes
 * through one and reads back through the same or another, so that ordering, rules and concurrency
 * are tested as callers meet them. The set helpers hand back an optional error, so
 * ASSERT_FALSE(set(...)) means the write was accepted and ASSERT_TRUE means it was refused.
 * Transactions and listeners answer through callbacks: a case waits on a promise for the first and
 * pumps a MainQueue for the second before it looks at the outcome.
 */
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "groups/new_player.hpp"
#include "groups/store_layout.hpp"
#include "platform/store/push_key.hpp"
#include "store_fixture.hpp"

namespace qt::store::testing {
namespace {

using nlohmann::json;

// A card of 85 characters that the rules accept. The refusal cases below derive their bad cards
// from it by position, so a change to its length or layout must be carried over to the cuts at 80
// and 74.
const std::string kCard = "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";

// Builds a player record by serialising a NewPlayer and parsing the text again, so it has exactly
// the members the game code writes. The number is put in front of the name, so record(0, "Ann") is
// named "0Ann", and it also decides the opponent list the record starts with.
json record(int number, const std::string& name) {
    return json::parse(groups::to_json(groups::NewPlayer(std::to_string(number) + name, kCard, 0, 0, 0, "",
                                                         groups::opponent_list_at_join(number))));
}

// The keys are compared by position: the list is read back in the store's child order and must
// match the order in which the keys were made.
TEST_P(StoreTest, PushKeysSortInCreationOrderAcrossClients) {
    auto a = client(), b = client(), c = client();
    std::vector<std::shared_ptr<Client>> three{a, b, c};
    std::vector<std::string> made;
    for (int i = 0; i < 90; ++i) {
        // The clients take turns, so neighbouring keys come from different ones: 0 from a, 1 from
        // b, 2 from c, 3 from a again. An order kept only within one client would fail here.
        auto ref = three[static_cast<std::size_t>(i % 3)]->at("Test/push/list").push();
        ASSERT_EQ(ref.key().size(), kPushKeyLength);
        ASSERT_FALSE(set(ref, i));
        made.push_back(ref.key());
    }
    auto snap = get(a->at("Test/push/list")).snapshot;
    ASSERT_EQ(snap.child_count(), 90);
    int i = 0;
    for (const auto& child : snap.children()) {
        EXPECT_EQ(child.key(), made[static_cast<std::size_t>(i)]);
        // The value is the loop number at creation, which ties each key to its own write as well
        // as to its place.
        EXPECT_EQ(child.value_text(), std::to_string(i));
        ++i;
    }
}

TEST_P(StoreTest, ListenerHearsChangesBelowAndAboveAndStopsAfterRemoval) {
    MainQueue queue;
    auto c = client(&queue);
    std::vector<SnapshotResult> calls;
    auto node = c->at("Test/listen");
    const ListenerId id = node.add_value_listener([&](const SnapshotResult& r) { calls.push_back(r); });
    // A new listener is first told the present state, here a missing node. Waiting for that call
    // keeps it apart from the calls caused by the writes that follow.
    ASSERT_TRUE(pump_until(queue, [&] { return calls.size() == 1; }));
    EXPECT_FALSE(calls[0].snapshot.exists());

    // Three levels below the listened node.
    auto other = client();
    ASSERT_FALSE(set(other->at("Test/listen/a/b/c"), "deep"));
    // The wait accepts two or more calls and looks at the newest, so it does not depend on how
    // many calls one write below the node causes.
    ASSERT_TRUE(pump_until(queue, [&] { return calls.size() >= 2 && calls.back().snapshot.child("a").child("b").child("c").exists(); }));
    EXPECT_EQ(calls.back().snapshot.child("a").child("b").child("c").value_text(), "deep");

    // A deep listener hears a write that replaces an ancestor.
    std::vector<SnapshotResult> deep;
    auto deep_ref = c->at("Test/listen/a/b/c");
    const ListenerId deep_id = deep_ref.add_value_listener([&](const SnapshotResult& r) { deep.push_back(r); });
    ASSERT_TRUE(pump_until(queue, [&] { return deep.size() == 1; }));
    // The write goes to "a", two levels above the deep listener, and brings a new value for c
    // along. The listener must get the value at its own node, 7, not the object that was written.
    ASSERT_FALSE(set(other->at("Test/listen/a"), json{{"b", {{"c", 7}}}}));
    ASSERT_TRUE(pump_until(queue, [&] { return deep.size() == 2; }));
    EXPECT_EQ(deep.back().snapshot.value_text(), "7");

    node.remove_value_listener(id);
    deep_ref.remove_value_listener(deep_id);
    // The count is taken after removal and compared after the next write, because the outer
    // listener's exact number of calls was not fixed above.
    const auto heard = calls.size();
    ASSERT_FALSE(set(other->at("Test/listen/a/b/c"), "after"));
    // The condition never holds, so this pumps for the full 300 ms and gives an unwanted call time
    // to arrive. Without the wait the counts would match simply because nothing had been delivered
    // yet.
    pump_until(queue, [] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(calls.size(), heard);
    // Two calls are the first state and the replaced ancestor; the write after removal adds none.
    EXPECT_EQ(deep.size(), 2u);

    // Listeners above the partitions (a top-level node, the root) hear a write deep below.
    std::vector<SnapshotResult> top, root;
    const ListenerId top_id = c->at("Test").add_value_listener([&](const SnapshotResult& r) { top.push_back(r); });
    const ListenerId root_id = c->root().add_value_listener([&](const SnapshotResult& r) { root.push_back(r); });
    ASSERT_TRUE(pump_until(queue, [&] { return top.size() == 1 && root.size() == 1; }));
    ASSERT_FALSE(set(other->at("Test/listen/a/b/c"), "deeper"));
    // Exactly two calls each: the first state and this one write. The full path is followed in
    // both snapshots, since the root's starts one level higher, at "Test".
    ASSERT_TRUE(pump_until(queue, [&] {
        return top.size() == 2 && root.size() == 2 &&
               top.back().snapshot.child("listen").child("a").child("b").child("c").value_text() == "deeper" &&
               root.back().snapshot.child("Test").child("listen").child("a").child("b").child("c").value_text() == "deeper";
    }));
    c->at("Test").remove_value_listener(top_id);
    c->root().remove_value_listener(root_id);

    // A key from outside that is no key names no channel or pattern: its listener hears once that
    // the node is missing, and nothing after.
    std::vector<SnapshotResult> bad;
    // Read as a pattern, "li*" would match "listen", so the write below would wrongly reach this
    // listener.
    c->at("Test").child("li*").add_value_listener([&](const SnapshotResult& r) { bad.push_back(r); });
    ASSERT_TRUE(pump_until(queue, [&] { return bad.size() == 1; }));
    EXPECT_FALSE(bad[0].snapshot.exists());
    ASSERT_FALSE(set(other->at("Test/listen/a/b/c"), "last"));
    pump_until(queue, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(bad.size(), 1u);
}

TEST_P(StoreTest, PlayerRecordReadsBackMemberByMember) {
    auto c = client();
    // The name holds what JSON must escape or pass through unharmed: quotes, backslashes, a
    // backslash before a quote, a two-byte UTF-8 letter and a tab. It starts with a digit because
    // display_name drops the first character.
    const std::string name = "3Q\"uo\\te\\\"d \xc3\xa9 \t name";
    groups::NewPlayer p(name, kCard, 0, 0, 0, "", "012456789");
    auto ref = groups::layout::player(c->root(), "per", "5key", c->root().push().key());
    // The text from to_json is sent as it is, so the game's own serialiser is tested and not the
    // JSON library's.
    ASSERT_FALSE(set_raw(ref, groups::to_json(p)));
    auto back = groups::read_new_player(get(ref).snapshot);
    EXPECT_EQ(back.Name, name);
    EXPECT_EQ(groups::display_name(back.Name), name.substr(1));
    EXPECT_EQ(back.Card, kCard);
    EXPECT_EQ(back.Play, "012456789");
    EXPECT_EQ(back.Scores, 0);

    // Single members are set after the join, each of its type; a total alone never changes.
    ASSERT_FALSE(set(ref.child("Play"), "0124"));
    // This write has the right type and is still refused, because Scores may not change by itself.
    // The read below proves that it stayed 0 and that the accepted Play was kept.
    EXPECT_TRUE(set(ref.child("Scores"), 270));
    back = groups::read_new_player(get(ref).snapshot);
    EXPECT_EQ(back.Play, "0124");
    EXPECT_EQ(back.Scores, 0);
    EXPECT_EQ(back.Name, name);
}

TEST_P(StoreTest, ServerTimePlaceholderTakesTheStoresClock) {
    auto c = client();
    // Taken before the write, as the local time to measure the store's answer against.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::promise<std::optional<Error>> done;
    groups::layout::timestamp(c->root()).set_value(ServerTime{}, [&](const std::optional<Error>& e) { done.set_value(e); });
    ASSERT_FALSE(done.get_future().get());
    const auto raw = get(groups::layout::timestamp(c->root())).snapshot.raw_json();
    ASSERT_TRUE(raw);
    // A count of milliseconds since 1970 has 13 digits for present dates; seconds would have 10.
    // The check also shows that a plain number was stored and not the placeholder.
    ASSERT_EQ(raw->size(), 13u) << *raw;
    // Five seconds either way leave room for the trip to the store and for a small difference
    // between the two clocks.
    EXPECT_NEAR(static_cast<double>(std::stoll(*raw)), static_cast<double>(before), 5000.0);
}

// Twenty threads make fifty transactions each on one group node. An update lost between a read and
// a commit would leave the sums too low.
TEST_P(StoreTest, ThousandSimultaneousResultsKeepEveryTotal) {
    auto setup = client();
    // Totals without match records: outside the group layout, where the group rules would refuse them.
    auto group = setup->at("Test/per/7grp");
    std::vector<std::string> keys;
    json g = json::object();
    for (int i = 0; i < 10; ++i) {
        keys.push_back(make_push_key());
        g[keys.back()] = record(i, "P");
    }
    g["Events"] = "0j";
    ASSERT_FALSE(set(group, g));

    constexpr int kThreads = 20, kEach = 50;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // The client is made in the capture list, so on the main thread before the new thread starts,
    // and each thread owns its own. t is copied because the loop goes on changing it. The long
    // timeout allows for transactions that must run again many times while twenty writers compete
    // for one node.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t, c = client(nullptr, std::chrono::milliseconds(60000))] {
            auto my_group = c->at("Test/per/7grp");
            for (int i = 0; i < kEach; ++i) {
                // Ten players for twenty threads: threads 0 and 10 both write for player 0, so
                // even one player's totals are contended.
                const std::string me = keys[static_cast<std::size_t>(t % 10)];
                // The offset 1 + i % 9 runs from 1 to 9, so the opponent is never the player
                // itself. For t = 3 and i = 8 it is (3 + 1 + 8) % 10 = 2.
                const std::string other = keys[static_cast<std::size_t>((t + 1 + i % 9) % 10)];
                std::promise<void> finished;
                my_group.run_transaction(
                    [&](const Snapshot& s) {
                        // The new state is computed from the snapshot passed in, never from
                        // anything kept outside, because the function may run more than once for
                        // one commit.
                        json next = *s.json();
                        next[me]["Scores"] = next[me]["Scores"].get<int>() + 3;
                        next[me]["Win"] = next[me]["Win"].get<int>() + 1;
                        next[other]["Scores"] = next[other]["Scores"].get<int>() + 1;
                        next[other]["Lose"] = next[other]["Lose"].get<int>() + 1;
                        return TransactionStep::write(std::move(next));
                    },
                    [&](const TransactionResult& r) {
                        if (!r.committed) ++failed;
                        finished.set_value();
                    });
                // Waiting here keeps one transaction per thread in flight, and keeps alive the
                // locals that the callbacks hold by reference.
                finished.get_future().wait();
            }
        });
    for (auto& t : threads) t.join();
    ASSERT_EQ(failed.load(), 0);
    auto snap = get(group).snapshot;
    int scores = 0, wins = 0, losses = 0;
    for (const auto& k : keys) {
        auto p = groups::read_new_player(snap.child(k));
        scores += p.Scores;
        wins += p.Win;
        losses += p.Lose;
    }
    EXPECT_EQ(wins, kThreads * kEach);
    EXPECT_EQ(losses, kThreads * kEach);
    // Each result adds 3 points to the winner and 1 to the loser, so 1000 results give 4000.
    EXPECT_EQ(scores, kThreads * kEach * 4);
    // Every player wrote its own results: its wins are exactly its share.
    EXPECT_EQ(groups::read_new_player(snap.child(keys[0])).Win, 2 * kEach);
}

TEST_P(StoreTest, RefusedWritesChangeNothing) {
    auto c = client();
    auto player = groups::layout::player(c->root(), "per", "3grp", "-Nkey");
    ASSERT_FALSE(set(player, record(0, "Ann")));
    ASSERT_FALSE(set(c->at("CardString/EnglishUTC/03").push(), kCard));
    // The text of the whole tree, taken once the valid player and card are in. One comparison at
    // the end then covers every refused write, wherever it was aimed.
    auto before = get(c->root()).snapshot.raw_json();

    json missing = record(1, "Bo");
    missing.erase("Play");
    json extra = record(1, "Bo");
    extra["Extra"] = 1;
    json bad_card = record(1, "Bo");
    bad_card["Card"] = kCard.substr(0, 80);
    // 70 * 1024 is 71680 characters, above the limit of 65536.
    const std::string big(70 * 1024, 'x');

    struct Case {
        const char* what;
        Reference ref;
        json value;
    };
    // The cases cover keys, places, value types, size, and the rules for records, groups and
    // cards. Those on player aim at the record stored above, so the refusal is about the change
    // and not about a missing node. The last card keeps 74 characters and adds 11, which makes 85
    // again: its length is right and only its content can be refused.
    const std::vector<Case> cases = {
        {"key with a slash", c->at("Test").child("a/b"), 1},
        {"key of 65 characters", c->at("Test/x").child(std::string(65, 'k')), 1},
        {"key with a space", c->at("Test/x").child("a b"), 1},
        {"root", c->root(), json{{"Test", 1}}},
        {"object at the top level", c->at("Test"), json{{"a", 1}}},
        {"array", c->at("Test/x/y"), json::array({1, 2})},
        {"null", c->at("Test/x/y"), nullptr},
        {"empty object", c->at("Test/x/y"), json::object()},
        {"fraction", c->at("Test/x/y"), 1.5},
        {"value over 64 KiB", c->at("Test/x/y"), big},
        {"record without Play", groups::layout::player(c->root(), "per", "3grp", "-Nnew"), missing},
        {"record with an extra member", groups::layout::player(c->root(), "per", "3grp", "-Nnew"), extra},
        {"record with a short card", groups::layout::player(c->root(), "per", "3grp", "-Nnew"), bad_card},
        {"Scores as text", player.child("Scores"), "12"},
        {"Win beyond 32 bits", player.child("Win"), 3'000'000'000LL},
        {"new member in a record", player.child("Nick"), "x"},
        {"Events as a number", groups::layout::group_events(c->root(), "per", "3grp"), 5},
        {"group replaced by text", groups::layout::group(c->root(), "per", "3grp"), "x"},
        {"invalid card upload", c->at("CardString/EnglishUTC/03").push(), "4" + kCard.substr(1)},
        {"card upload without candy", c->at("CardString/EnglishUTC/03").push(), kCard.substr(0, 74) + std::string(11, 'D')},
    };
    for (const auto& k : cases) {
        auto e = set(k.ref, k.value);
        // Must stop the test when there is no error, because the next line reads through the
        // optional.
        ASSERT_TRUE(e) << k.what;
        EXPECT_EQ(e->kind, ErrorKind::refused) << k.what;
    }
    // Text that does not parse must fail too; only the presence of an error is checked here, not
    // its kind.
    EXPECT_TRUE(set_raw(c->at("Test/x/y"), "{not json"));
    EXPECT_EQ(get(c->root()).snapshot.raw_json(), before);
}

TEST_P(StoreTest, NodesAtDepthTwoHoldAPlainValueOrUnits) {
    // A day (Groups/PERIOD) is written unit by unit: each unit is a slot of its own on a cluster.
    auto c = client();
    auto day = c->at("Test/two");
    ASSERT_FALSE(set(day, 5));
    EXPECT_EQ(get(day).snapshot.value_text(), "5");
    // An object is refused at this depth even where nothing is stored yet; its children have to be
    // written one by one below it.
    const auto whole = set(c->at("Test/other"), json{{"u", 1}});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->kind, ErrorKind::refused);
    ASSERT_FALSE(set(day.child("u"), 1));  // a unit below replaces the plain value
    ASSERT_FALSE(set(day.child("v").child("w"), 2));
    EXPECT_EQ(get(day).snapshot.raw_json(), R"({"u":1,"v":{"w":2}})");
    // Once units exist, a plain value can no longer take their place, although the opposite step
    // was allowed above.
    const auto over = set(day, 6);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->kind, ErrorKind::refused);
    std::promise<TransactionResult> done;
    // The same overwrite through a transaction, which must be refused with the same kind of error
    // as the plain write.
    day.run_transaction([](const Snapshot&) { return TransactionStep::write(7); },
                        [&](const TransactionResult& r) { done.set_value(r); });
    const auto t = done.get_future().get();
    EXPECT_FALSE(t.committed);
    ASSERT_TRUE(t.error);
    EXPECT_EQ(t.error->kind, ErrorKind::refused);
    EXPECT_EQ(get(day).snapshot.raw_json(), R"({"u":1,"v":{"w":2}})");
}

TEST_P(StoreTest, TransactionsSeeEveryWriteAroundTheirNode) {
    // A write above the node, made between the transaction's read and its commit, must make it
    // run again rather than be overwritten.
    auto a = client(), b = client();
    auto node = a->at("Test/tx/n/leaf");
    ASSERT_FALSE(set(node, 1));
    // Counts how often the function is called, which shows whether the commit noticed the other
    // write.
    int runs = 0;
    std::promise<TransactionResult> done;
    node.run_transaction(
        [&](const Snapshot& s) {
            // The embedded store runs the function under its lock, where no write can come between.
            if (runs++ == 0 && redis()) {
                EXPECT_FALSE(set(b->at("Test/tx/n"), json{{"leaf", 10}}));
            }
            return TransactionStep::write(std::stoi(s.value_text()) + 1);
        },
        [&](const TransactionResult& r) { done.set_value(r); });
    auto r = done.get_future().get();
    EXPECT_TRUE(r.committed);
    // On Redis the first run reads 1 and offers 2, but the other client has stored 10 meanwhile,
    // so the second run reads 10 and commits 11. Embedded, the only run turns 1 into 2.
    EXPECT_EQ(get(node).snapshot.value_text(), redis() ? "11" : "2");
    EXPECT_EQ(runs, redis() ? 2 : 1);
}

TEST_P(StoreTest, TransactionChangingHundredsOfChildrenKeepsThemAll) {
    // A transaction on a unit sends only what changed; hundreds of changed and dropped children
    // in one commit (more than one batch of the server's hash writes) must all land.
    auto c = client();
    auto unit = c->at("Test/many/unit");
    json start = json::object();
    for (int i = 0; i < 10; ++i) start["k" + std::to_string(i)] = i;
    ASSERT_FALSE(set(unit, start));
    // Runs one transaction that applies change to the unit's current value. A failed assertion in
    // here leaves only the lambda, not the test.
    auto commit = [&](auto change) {
        ASSERT_TRUE(get(unit).snapshot.exists());  // the client now holds the unit and its stamp
        std::promise<TransactionResult> done;
        unit.run_transaction([&](const Snapshot& s) { return TransactionStep::write(change(*s.json())); },
                             [&](const TransactionResult& r) { done.set_value(r); });
        const auto r = done.get_future().get();
        ASSERT_TRUE(r.committed) << (r.error ? r.error->message : "aborted");
    };
    json expected;
    commit([&](json v) {
        // Starting from k0 to k9, this adds 440 children and doubles the old ones; k0 stays 0 and
        // so does not change.
        for (int i = 0; i < 450; ++i) v["k" + std::to_string(i)] = i * 2;
        // Stored on each run, so after a repeated run it holds the value that was committed last.
        expected = v;
        return v;
    });
    EXPECT_EQ(*get(unit).snapshot.json(), expected);
    commit([&](json v) {
        // Rewrites k0 to k299 and, below, k449. The 149 children from k300 to k448 are left alone
        // and must survive a commit that sends only the changes.
        for (int i = 0; i < 300; ++i) v["k" + std::to_string(i)] = "again";
        v["k449"] = "last";
        expected = v;
        return v;
    });
    EXPECT_EQ(*get(unit).snapshot.json(), expected);
    // Nothing is deleted: a commit that drops children is refused and changes nothing.
    std::promise<TransactionResult> dropped;
    unit.run_transaction(
        [&](const Snapshot& s) {
            json v = *s.json();
            for (int i = 0; i < 300; ++i) v.erase("k" + std::to_string(i));
            return TransactionStep::write(std::move(v));
        },
        [&](const TransactionResult& r) { dropped.set_value(r); });
    const auto r = dropped.get_future().get();
    EXPECT_FALSE(r.committed);
    EXPECT_TRUE(r.error && r.error->kind == ErrorKind::refused);
    // All of k0 to k449 are still there, so the refused commit did not drop part of the 300.
    EXPECT_EQ(get(unit).snapshot.child_count(), 450);
}

TEST_P(StoreTest, TransactionNeverGivesUpOnAnOldValue) {
    // A result is written only by a player already in the group. Its client last saw the group
    // before the join landed (from another device): the transaction must not abort on that view.
    auto mine = client(), other = client();
    auto group = groups::layout::group(mine->root(), "per", "4grp");
    ASSERT_FALSE(set(group.child("Events"), "0j"));
    // This read gives the first client a view of the group without the player, which the join from
    // the other client then makes old.
    ASSERT_TRUE(get(group).snapshot.exists());
    const std::string me = make_push_key();
    ASSERT_FALSE(set(groups::layout::player(other->root(), "per", "4grp", me), record(0, "Me")));

    std::promise<TransactionResult> done;
    group.run_transaction(
        [&](const Snapshot& s) {
            // On the old view this cancels. The cancel may only count once the view is known to be
            // current, so the function has to be asked again with the player present.
            if (!s.child(me).exists()) return TransactionStep::cancel();
            json next = *s.json();
            next[me]["Play"] = "5";
            return TransactionStep::write(std::move(next));
        },
        [&](const TransactionResult& r) { done.set_value(r); });
    const auto r = done.get_future().get();
    ASSERT_FALSE(r.error) << r.error->message;
    EXPECT_TRUE(r.committed);
    EXPECT_EQ(groups::read_new_player(get(group).snapshot.child(me)).Play, "5");

    // The same for a refusal: a write computed on an old view is not reported as refused.
    ASSERT_FALSE(set(group.child("Events"), "0j1j"));
    std::promise<TransactionResult> checked;
    auto events = other->at("Groups/per/4grp/Events");
    // Now the roles are swapped: the second client reads "0j1j" and the first then writes a newer
    // value behind its back.
    ASSERT_EQ(get(events).snapshot.value_text(), "0j1j");
    ASSERT_FALSE(set(group.child("Events"), "0j1j2j"));
    events.run_transaction(
        [](const Snapshot& s) {
            // Any Events other than the newest is answered with a number, which the rules refuse.
            return s.value_text() == "0j1j2j" ? TransactionStep::write("0j1j2j3j") : TransactionStep::write(5);
        },
        [&](const TransactionResult& res) { checked.set_value(res); });
    const auto res = checked.get_future().get();
    EXPECT_FALSE(res.error) << res.error->message;
    EXPECT_TRUE(res.committed);
    EXPECT_EQ(get(events).snapshot.value_text(), "0j1j2j3j");
}

// Rules that refuse a write putting more than one child into a unit at once: they tell which
// children of a unit the store shows them (only what a write puts there).
class OneChildAtATime final : public Rules {
public:
    // Returns the reason for a refusal, or nothing to allow the write. Writes at another depth and
    // units that are not objects pass.
    std::optional<std::string> check(const WriteCheck& w) const override {
        if (w.unit_path.size() == kUnitDepth && w.unit_after.is_object() && w.unit_after.size() > 1)
            return std::string("one child at a time");
        return std::nullopt;
    }
    // The same rule in Lua, for the store that runs inside the Redis server. It must agree with
    // check above, or the backends would give different answers to the same case. The children are
    // counted in a loop because Lua's # does not count entries with text keys.
    std::string lua_source() const override {
        return R"LUA(
local function qt_rules(path, value, value_bytes, unit_path, unit_after, unit_before, unit_children)
  if #unit_path ~= 3 or type(unit_after) ~= 'table' then return nil end
  local n = 0
  for _ in pairs(unit_after) do n = n + 1 end
  if n > 1 then return 'one child at a time' end
  return nil
end
)LUA";
    }
};

TEST_P(StoreTest, RulesSeeOnlyTheChildrenAWritePuts) {
    ClientOptions o = options();
    o.rules = std::make_shared<OneChildAtATime>();
    // The rules have to be on the server before a client that relies on them connects.
    if (redis()) setup(*o.rules);
    auto db = EmbeddedDatabase::create(o.rules);
    auto c = redis() ? connect(url_, o) : db->connect(o);
    // This client is not made by the fixture's client(), so it is added to the fixture's list by
    // hand.
    clients_.push_back(c);
    auto unit = c->at("Test/rules/u");
    ASSERT_FALSE(set(unit.child("a"), 1));

    // Applies change to a copy of the unit inside a transaction and waits for the result.
    auto run = [&](std::function<void(json&)> change) {
        std::promise<TransactionResult> done;
        unit.run_transaction(
            [&](const Snapshot& s) {
                json next = *s.json();
                change(next);
                return TransactionStep::write(std::move(next));
            },
            [&](const TransactionResult& r) { done.set_value(r); });
        return done.get_future().get();
    };
    struct Case {
        const char* what;
        std::function<void(json&)> change;
        bool allowed;
    };
    // The order matters, as each case starts from what the last one left: {"a":1} becomes
    // {"a":1,"b":2}, then {"a":5,"b":2}, and the remaining three must leave it so. The first case
    // is allowed although the unit ends up with two children, because the write puts only one.
    const std::vector<Case> cases = {
        {"adds one child beside the others", [](json& v) { v["b"] = 2; }, true},
        {"changes one and keeps the rest", [](json& v) { v["a"] = 5; }, true},
        {"changes nothing", [](json&) {}, true},
        {"adds two children", [](json& v) { v["c"] = 3, v["d"] = 4; }, false},
        {"removes one child (nothing is deleted)", [](json& v) { v.erase("a"); }, false},
    };
    for (const auto& k : cases) {
        const auto r = run(k.change);
        EXPECT_EQ(r.committed, k.allowed) << k.what;
        if (!k.allowed) {
            EXPECT_TRUE(r.error && r.error->kind == ErrorKind::refused) << k.what;
        }
    }
    EXPECT_EQ(get(unit).snapshot.raw_json(), R"({"a":5,"b":2})");
    // A plain write of the unit puts all of its children.
    auto e = set(unit, json{{"a", 1}, {"b", 2}, {"y", 2}});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->kind, ErrorKind::refused);
    EXPECT_EQ(get(unit).snapshot.raw_json(), R"({"a":5,"b":2})");
}

TEST_P(StoreTest, GroupTransactionThatBreaksARecordChangesNothing) {
    auto c = client();
    auto group = groups::layout::group(c->root(), "per", "6grp");
    json g = {{"-Na", record(0, "Ann")}, {"-Nb", record(1, "Bo")}, {"Events", "0j1j"}};
    ASSERT_FALSE(set(group, g));
    ASSERT_TRUE(get(group).snapshot.exists());
    // One wrong type and one invalid card, each in a transaction on the whole group, to show that
    // the rules for a record also hold when it is changed from above.
    for (const char* member : {"Scores", "Card"}) {
        std::promise<TransactionResult> done;
        group.run_transaction(
            [&](const Snapshot& s) {
                json next = *s.json();
                // Only the second record is damaged; the first and Events go along unchanged.
                next["-Nb"][member] = std::string(member) == "Card" ? json("short") : json("12");
                return TransactionStep::write(std::move(next));
            },
            [&](const TransactionResult& r) { done.set_value(r); });
        const auto r = done.get_future().get();
        EXPECT_FALSE(r.committed) << member;
        ASSERT_TRUE(r.error) << member;
        EXPECT_EQ(r.error->kind, ErrorKind::refused) << member;
    }
    // Compared as parsed JSON, so the order of members does not matter. Since both refused commits
    // are behind it, it shows that neither left a trace.
    EXPECT_EQ(*get(group).snapshot.json(), g);
}

#ifdef QT_STORE_ON_CLUSTER
// The cluster program (tests/store_cluster) runs the same cases on its shared cluster.
INSTANTIATE_TEST_SUITE_P(Cluster, StoreTest, ::testing::Values(Backend::cluster), backend_name);
#else
// In the ordinary build each case runs twice, once embedded and once on Redis, and backend_name
// supplies the suffix that tells the two apart in the test's name.
INSTANTIATE_TEST_SUITE_P(Both, StoreTest, ::testing::Values(Backend::embedded, Backend::redis), backend_name);
#endif

}  // namespace
}  // namespace qt::store::testing
