// The group mode's writes on both store back ends: the join, the result write and the register,
// under contention and on data other clients wrote.

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "groups/card_string.hpp"
#include "groups/group_join.hpp"
#include "groups/group_register.hpp"
#include "groups/group_view.hpp"
#include "groups/match_result.hpp"
#include "groups/new_player.hpp"
#include "groups/store_layout.hpp"
#include "platform/store/push_key.hpp"
#include "store_fixture.hpp"

namespace qt::store::testing {
namespace {

using groups::JoinStatus;
using groups::ResultStatus;
using nlohmann::json;

// A valid card of 85 characters. The card test at the end derives its bad cards from this one, so
// a change here must keep their offsets meaningful.
const std::string kCard =
    "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";

// Waits for the join's callback, so the caller gets the outcome as a plain return value and may
// run on any thread.
groups::JoinOutcome join(const Reference& group, const std::string& key, const std::string& name = "P") {
    std::promise<groups::JoinOutcome> p;
    groups::join_group(group, {key, name, kCard}, [&](const groups::JoinOutcome& o) { p.set_value(o); });
    return p.get_future().get();
}

// Same blocking pattern for a match result. With cleared left true, these figures give the player
// 270 points and the opponent 90, which the result test checks.
groups::ResultOutcome result(const Reference& group, const std::string& key, int opponent,
                             bool cleared = true) {
    std::promise<groups::ResultOutcome> p;
    groups::write_match_result(group, key, opponent, groups::match_points({cleared, 0, 30, false, 120}),
                               [&](const groups::ResultOutcome& o) { p.set_value(o); });
    return p.get_future().get();
}

// A push key as a device whose clock is `skew_ms` off would make it.
std::string key_at(std::int64_t skew_ms) {
    // The first eight characters are the time in milliseconds as base-64 digits, highest first.
    // They are read into t, shifted and written back; the characters after them stay, so keys of
    // the same millisecond still differ.
    const std::string now = make_push_key();
    std::int64_t t = 0;
    for (int i = 0; i < 8; ++i)
        t = t * 64 +
            static_cast<std::int64_t>(std::string_view(kPushAlphabet).find(now[static_cast<std::size_t>(i)]));
    t += skew_ms;
    std::string key = now;
    // Writes the lowest six bits first, from the right. If the last three digits are 20, 50, 40
    // (85160), a skew of -60000 leaves 25160, written as 6, 9, 8.
    for (int i = 7; i >= 0; --i, t >>= 6) key[static_cast<std::size_t>(i)] = kPushAlphabet[t & 63];
    return key;
}

// Every reader's view of the group: each number held once, and the log's joins naming exactly the
// players shown, in number order.
void expect_readers_agree_with_log(const std::vector<std::shared_ptr<Client>>& readers,
                                   const std::string& node, int players) {
    const groups::FilterEn filter;
    std::vector<std::array<std::string, groups::kMaxPlayers>> seen;
    for (const auto& c : readers) {
        const auto view =
            groups::read_group(get(groups::layout::group(c->root(), "per", node)).snapshot, filter);
        EXPECT_EQ(view.player_count, players);
        std::array<std::string, groups::kMaxPlayers> keys;
        // Collected in the log's own order, so the comparison below checks the order of joins as
        // well as who joined.
        std::vector<int> joins;
        for (const auto& e : view.log)
            if (e.joined) joins.push_back(e.player);
        // A number without a player keeps an empty string, so readers must also agree on which
        // places are free.
        for (int n = 0; n < groups::kMaxPlayers; ++n)
            if (view.players[static_cast<std::size_t>(n)])
                keys[static_cast<std::size_t>(n)] = view.players[static_cast<std::size_t>(n)]->key;
        // For six players this is 0 to 5: a gap, a repeat or a swapped pair in the log fails.
        std::vector<int> expected(static_cast<std::size_t>(players));
        for (int n = 0; n < players; ++n) expected[static_cast<std::size_t>(n)] = n;
        EXPECT_EQ(joins, expected);
        seen.push_back(keys);
    }
    // Comparing with the first reader is enough: if each equals it, they equal one another.
    for (const auto& s : seen) EXPECT_EQ(s, seen.front());
}

TEST_P(StoreTest, FiftySimultaneousJoinsThroughTheGameJoin) {
    // One client per thread, so the joins compete in the store and not inside a shared client.
    std::vector<std::shared_ptr<Client>> clients;
    for (int i = 0; i < 50; ++i) clients.push_back(client());
    std::mutex mutex;
    std::map<JoinStatus, int> outcomes;
    std::multiset<int> numbers;
    // Sized before the threads start: each writes only its own element, so no lock or reallocation
    // is involved.
    std::vector<std::string> keys(50);
    std::vector<std::thread> threads;
    // Holds the threads until all have been started; otherwise the early ones could finish joining
    // before the last exist.
    std::atomic<bool> go{false};
    for (int i = 0; i < 50; ++i)
        threads.emplace_back([&, i] {
            auto group = groups::layout::group(clients[static_cast<std::size_t>(i)]->root(), "per", "5grp");
            // Half the devices' clocks are a minute behind: their keys sort first whenever they join.
            keys[static_cast<std::size_t>(i)] = key_at(i % 2 ? -60000 : 0);
            while (!go) std::this_thread::yield();
            const auto o = join(group, keys[static_cast<std::size_t>(i)], "NEW PLAYER");
            // Taken after the join has returned. Locking earlier would run the joins one by one
            // and remove the contention under test.
            std::lock_guard lock(mutex);
            ++outcomes[o.status];
            if (o.status == JoinStatus::joined) numbers.insert(o.number);
        });
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(outcomes[JoinStatus::joined], 10);
    EXPECT_EQ(outcomes[JoinStatus::full], 40);
    EXPECT_EQ(outcomes[JoinStatus::failed], 0);
    // A multiset keeps repeats, so a number given to two players fails here, where a set would
    // hide it.
    EXPECT_EQ(numbers, (std::multiset<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    auto snap = get(groups::layout::group(clients[0]->root(), "per", "5grp")).snapshot;
    // Each join adds the player's number and a j. The numbers must rise even though the threads
    // joined in no fixed order.
    EXPECT_EQ(snap.child("Events").value_text(), "0j1j2j3j4j5j6j7j8j9j");
    std::set<std::string> names;
    // Player records have children; the Events text does not and is passed over.
    for (const auto& child : snap.children())
        if (child.has_children()) names.insert(groups::display_name(child.child("Name").value_text()));
    // All fifty asked for the same name, so the shown names must differ by a suffix: one stays
    // plain and one ends in 10.
    EXPECT_TRUE(names.count("NEW PLAYER") && names.count("NEW PLAYER 10")) << names.size();
    expect_readers_agree_with_log({clients[1], clients[2], clients[3]}, "5grp", 10);

    // A joined key joins again without a second record or log entry; a full group refuses others.
    const auto first = groups::valid_players(snap).keys[4];
    const auto again = join(groups::layout::group(clients[5]->root(), "per", "5grp"), first);
    // The group is full by now, yet a key it already holds must get its old number back and not
    // the answer full.
    EXPECT_EQ(again.status, JoinStatus::already_joined);
    EXPECT_EQ(again.number, 4);
    EXPECT_EQ(join(groups::layout::group(clients[6]->root(), "per", "5grp"), make_push_key()).status,
              JoinStatus::full);
    EXPECT_EQ(
        get(groups::layout::group(clients[0]->root(), "per", "5grp")).snapshot.child("Events").value_text(),
        "0j1j2j3j4j5j6j7j8j9j");
}

TEST_P(StoreTest, SkewedClocksDoNotRenumberPlayers) {
    // One join after another, every other device a minute behind: key order and join order differ,
    // and numbering by key order would disagree with the log; numbering by Name does not.
    auto writer = client();
    auto group = groups::layout::group(writer->root(), "per", "8grp");
    std::vector<std::string> keys;
    for (int i = 0; i < 6; ++i) {
        // Devices 1, 3 and 5 are a minute behind, so their keys sort before those of 0, 2 and 4.
        keys.push_back(key_at(i % 2 ? -60000 : 0));
        const auto o = join(group, keys.back());
        ASSERT_EQ(o.status, JoinStatus::joined);
        EXPECT_EQ(o.number, i);
    }
    const auto snap = get(group).snapshot;
    std::vector<std::string> key_order;
    for (const auto& child : snap.children())
        if (child.has_children()) key_order.push_back(child.key());
    // Guards the test itself: if key order matched join order, numbering by key would pass the
    // checks below too.
    EXPECT_NE(key_order, keys);
    expect_readers_agree_with_log({client(), client()}, "8grp", 6);
    const groups::FilterEn filter;
    const auto view = groups::read_group(snap, filter);
    // Player n must be the one who joined n-th, whatever place the key has in the sorted group.
    for (int n = 0; n < 6; ++n)
        EXPECT_EQ(view.players[static_cast<std::size_t>(n)]->key, keys[static_cast<std::size_t>(n)]);
}

TEST_P(StoreTest, ResultWriteIsOnceAndRefusesWhatItCannotExplain) {
    auto c = client();
    auto group = groups::layout::group(c->root(), "per", "9grp");
    std::vector<std::string> keys;
    for (int i = 0; i < 10; ++i) {
        keys.push_back(make_push_key());
        ASSERT_EQ(join(group, keys.back()).status, JoinStatus::joined);
    }
    const auto first = result(group, keys[3], 0);
    EXPECT_EQ(first.status, ResultStatus::written);
    EXPECT_EQ(first.record_index, 0);
    // A full copy of the group, against which the refused writes are compared below.
    const json after_first = *get(group).snapshot.json();
    EXPECT_EQ(after_first[keys[3]]["Event"], "1027000090");
    // One write changes both sides: player 3 gains 270 points and a win, player 0 gains 90 and a
    // loss.
    EXPECT_EQ(after_first[keys[3]]["Scores"], 270);
    EXPECT_EQ(after_first[keys[3]]["Win"], 1);
    EXPECT_EQ(after_first[keys[0]]["Scores"], 90);
    EXPECT_EQ(after_first[keys[0]]["Lose"], 1);
    // A result adds the player's number and the index of the record, here 3 and 0, where a join
    // adds a j.
    EXPECT_EQ(after_first["Events"], "0j1j2j3j4j5j6j7j8j9j30");

    struct Case {
        const char* what;
        std::string key;
        int opponent;
        ResultStatus status;
    };
    // Ten players hold the numbers 0 to 9, so 10 is the first that nobody has. Each case differs
    // from an acceptable call in one argument.
    const Case refused[] = {
        {"the same opponent again", keys[3], 0, ResultStatus::already_recorded},
        {"an opponent nobody holds", keys[3], 10, ResultStatus::missing_player},
        {"the player's own card", keys[3], 3, ResultStatus::missing_player},
        {"a player not in the group", make_push_key(), 0, ResultStatus::missing_player},
    };
    for (const auto& k : refused) EXPECT_EQ(result(group, k.key, k.opponent).status, k.status) << k.what;
    // Comparing the whole group shows that a refusal leaves no partial change in a record, a total
    // or the log.
    EXPECT_EQ(*get(group).snapshot.json(), after_first);

    // Nine records, one against every other player: the ninth gets index 8.
    for (int other : {1, 2, 4, 5, 6, 7, 8, 9})
        ASSERT_EQ(result(group, keys[3], other, other % 2).status, ResultStatus::written);
    // The loop above passes other % 2 as cleared, so odd opponents meet a cleared board and even
    // ones do not; both kinds must be written.
    const auto view = groups::read_group(get(group).snapshot, groups::FilterEn());
    EXPECT_EQ(view.players[3]->records.size(), 9u);
    EXPECT_EQ(view.log.back().record, 8);
    const json full = *get(group).snapshot.json();
    // Player 3's records name every other number, so any further one is already there.
    EXPECT_EQ(result(group, keys[3], 0).status, ResultStatus::already_recorded);
    EXPECT_EQ(*get(group).snapshot.json(), full);
    int wins = 0, losses = 0;
    // Each match gives one side a win and the other a loss, so nine matches sum to nine of each
    // over the group. The loop dereferences every place, which needs the group to be full.
    for (const auto& p : view.players) wins += p->win, losses += p->lose;
    EXPECT_EQ(wins, 9);
    EXPECT_EQ(losses, 9);
}

TEST_P(StoreTest, NinthPlusRecordIsRefused) {
    auto c = client();
    auto group = groups::layout::group(c->root(), "per", "2grp");
    const std::string me = make_push_key(), other = make_push_key();
    // A record takes ten characters, so 90 zeros stand for nine. The loop below overwrites the
    // first character of each, at 0, 10, 20 and so on to 80.
    json mine =
        json::parse(groups::to_json(groups::NewPlayer("0Me", kCard, 0, 0, 0, std::string(90, '0'), "")));
    // Nine records that another client made unreadable: the count still says the Event is full.
    for (int r = 0; r < 9; ++r)
        mine["Event"] = mine["Event"].get<std::string>().replace(static_cast<std::size_t>(r) * 10, 1, "9");
    // Set directly, because joining would give both players an empty Event. The log must name both
    // joins to match the two records.
    ASSERT_FALSE(
        set(group, {{me, mine},
                    {other, json::parse(groups::to_json(groups::NewPlayer("1Her", kCard, 0, 0, 0, "", "0")))},
                    {"Events", "0j1j"}}));
    // No readable record names opponent 1, so the refusal has to come from the length of the
    // Event.
    EXPECT_EQ(result(group, me, 1).status, ResultStatus::records_full);
    EXPECT_EQ(get(group).snapshot.child("Events").value_text(), "0j1j");
}

TEST_P(StoreTest, RegisterAndRollOverNeverOrphanAGroup) {
    std::vector<std::shared_ptr<Client>> clients;
    for (int i = 0; i < 10; ++i) clients.push_back(client());
    // Starts one call per client at the same moment and returns all outcomes. Without an expected
    // key each registers; with one, each tries to replace exactly that key.
    auto race = [&](std::optional<std::string> expected) {
        std::vector<groups::RegisterOutcome> got(clients.size());
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (std::size_t i = 0; i < clients.size(); ++i)
            threads.emplace_back([&, i] {
                auto slot = groups::layout::secretary_slot(clients[i]->root(), "per", "001-03-abc");
                // Every thread offers a key of its own, so the stored key tells whose write won.
                const std::string mine = make_push_key();
                std::promise<groups::RegisterOutcome> p;
                while (!go) std::this_thread::yield();
                auto done = [&](const groups::RegisterOutcome& o) { p.set_value(o); };
                if (expected)
                    groups::roll_over_group(slot, *expected, mine, done);
                else
                    groups::register_group(slot, mine, done);
                // Waiting here keeps p alive until the callback has used it. Each thread fills
                // only its own element of got.
                got[i] = p.get_future().get();
            });
        go = true;
        for (auto& t : threads) t.join();
        return got;
    };
    // Checks one race: a single caller wrote, and the others were handed the winner's key instead
    // of their own, so nobody goes on with a group that the slot does not name.
    auto check = [&](const std::vector<groups::RegisterOutcome>& got) -> std::string {
        int wrote = 0;
        for (const auto& o : got) {
            EXPECT_FALSE(o.error);
            EXPECT_TRUE(o.group_key);
            EXPECT_EQ(o.group_key, got.front().group_key);
            // Adds the flag as 0 or 1, so wrote counts the winners.
            wrote += o.wrote;
        }
        EXPECT_EQ(wrote, 1);
        const auto stored = groups::register_entry(
            get(groups::layout::secretary_slot(clients[0]->root(), "per", "001-03-abc")).snapshot);
        EXPECT_EQ(stored, got.front().group_key);
        // A missing key has already failed above; value_or lets the test go on without throwing.
        return got.front().group_key.value_or("");
    };
    const std::string first = check(race(std::nullopt));
    // All ten expect the first key. One replaces it; the other nine then find a different key in
    // the slot and must take that one.
    const std::string second = check(race(first));
    EXPECT_NE(first, second);
    // A client that saw the first group full only now takes the second, and writes nothing.
    std::promise<groups::RegisterOutcome> late;
    groups::roll_over_group(groups::layout::secretary_slot(clients[0]->root(), "per", "001-03-abc"), first,
                            make_push_key(), [&](const groups::RegisterOutcome& o) { late.set_value(o); });
    const auto l = late.get_future().get();
    // The slot no longer holds the expected key, so the call must return the second group and
    // leave it in place.
    EXPECT_FALSE(l.wrote);
    EXPECT_EQ(l.group_key, second);

    // An entry that is not a push key names no group anybody can join: it is replaced.
    auto junk = groups::layout::secretary_slot(clients[0]->root(), "per", "001-03-junk");
    // Written as plain data, since register_group would only store a key passed to it.
    ASSERT_FALSE(set(junk, "../../Groups"));
    const std::string fresh = make_push_key();
    std::promise<groups::RegisterOutcome> replaced;
    groups::register_group(junk, fresh, [&](const groups::RegisterOutcome& o) { replaced.set_value(o); });
    EXPECT_EQ(replaced.get_future().get().group_key, fresh);
}

TEST_P(StoreTest, CardsTheBoardCannotBuildAreRefused) {
    // The same verdicts from the C++ rules and the Lua ones inside the server's functions.
    auto c = client();
    // Keeps the first 74 characters and fills the last 11 with D. The length is still 85, so this
    // card is refused for its content and not its size.
    std::string filled = kCard, no_candy = kCard.substr(0, 74) + std::string(11, 'D');
    filled[groups::kUnusedCellIndex] = 'G';
    // Two cards are wrong in content and two in length: 87 characters and 84.
    for (const std::string& bad : {filled, no_candy, kCard + "05", kCard.substr(0, 84)}) {
        auto record = json::parse(groups::to_json(groups::NewPlayer("0Ann", bad, 0, 0, 0, "", "123456789")));
        // Each bad card is tried in two places, inside a player record and as an uploaded card,
        // because both paths must check it.
        auto e = set(groups::layout::player(c->root(), "per", "3grp", make_push_key()), record);
        ASSERT_TRUE(e) << bad;
        EXPECT_EQ(e->kind, ErrorKind::refused) << bad;
        auto upload = set(c->at("CardString/EnglishUTC/03").push(), bad);
        ASSERT_TRUE(upload) << bad;
        EXPECT_EQ(upload->kind, ErrorKind::refused) << bad;
    }
    // The good card passes on the same path, which shows that the refusals above were about the
    // cards.
    EXPECT_FALSE(set(c->at("CardString/EnglishUTC/03").push(), kCard));
    // None of the refused records may leave a partly made group behind.
    EXPECT_FALSE(get(groups::layout::group(c->root(), "per", "3grp")).snapshot.exists());
    // The join checks the card before it reaches the store.
    std::promise<groups::JoinOutcome> p;
    groups::join_group(groups::layout::group(c->root(), "per", "3grp"), {make_push_key(), "Ann", filled},
                       [&](const groups::JoinOutcome& o) { p.set_value(o); });
    // The join reports a bad card as failed, neither full nor joined.
    EXPECT_EQ(p.get_future().get().status, JoinStatus::failed);
}

}  // namespace
}  // namespace qt::store::testing
