// Writes a client that bypasses the game could send, on both stores: each is refused (or, for raw
// commands on Redis, survived), and the game's own reads, joins and results of the group go on.
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "groups/group_join.hpp"
#include "groups/group_view.hpp"
#include "groups/match_result.hpp"
#include "groups/store_layout.hpp"
#include "platform/store/push_key.hpp"
#include "store_fixture.hpp"

namespace qt::store::testing {
namespace {

using nlohmann::json;

const std::string kCard = "1OBBDDDDDOBODDDDDOBBDDDDDOOGDDDDDGGDDDDDDOOGDDDDDORRDDDDDORODDDDDORRDDDDDDBDDDDRDDDDD";

groups::JoinOutcome join(const Reference& group, const std::string& key, const std::string& name) {
    std::promise<groups::JoinOutcome> p;
    groups::join_group(group, {key, name, kCard}, [&](const groups::JoinOutcome& o) { p.set_value(o); });
    return p.get_future().get();
}

groups::ResultOutcome result(const Reference& group, const std::string& key, int opponent) {
    std::promise<groups::ResultOutcome> p;
    groups::write_match_result(group, key, opponent, groups::match_points({true, 0, 30, false, 120}),
                               [&](const groups::ResultOutcome& o) { p.set_value(o); });
    return p.get_future().get();
}

TEST_P(StoreTest, HostileWritesAreRefusedAndTheGroupStillPlays) {
    auto c = client();
    auto group = groups::layout::group(c->root(), "per", "1grp");
    const std::string ann = make_push_key(), bo = make_push_key();
    ASSERT_EQ(join(group, ann, "Ann").status, groups::JoinStatus::joined);
    ASSERT_EQ(join(group, bo, "Bo").status, groups::JoinStatus::joined);
    ASSERT_EQ(result(group, ann, 1).status, groups::ResultStatus::written);
    const json stored = *get(group).snapshot.json();

    json fresh = stored[ann];
    fresh["Name"] = "2Eve";
    fresh["Event"] = "";
    fresh["Scores"] = fresh["Win"] = fresh["Lose"] = 0;
    json forged_match = stored;  // a match record for Bo, but Ann's totals untouched
    forged_match[bo]["Event"] = "1030000000";
    forged_match[bo]["Scores"] = stored[bo]["Scores"].get<int>() + 300;
    forged_match[bo]["Win"] = stored[bo]["Win"].get<int>() + 1;
    json eleven = stored;
    for (int i = 2; i <= 10; ++i) {
        json r = fresh;
        r["Name"] = std::to_string(i % 10) + "X";
        eleven[make_push_key()] = r;
    }
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    struct Case {
        const char* what;
        Reference at;
        std::optional<json> value;  // else the raw text below
        std::string raw;
    };
    const std::vector<Case> cases = {
        {"another player's Scores", group.child(bo).child("Scores"), json(999999), ""},
        {"another player's Win", group.child(bo).child("Win"), json(99), ""},
        {"a forged Event", group.child(bo).child("Event"), json("1999919999"), ""},
        {"a match record without the opponent's totals", group, forged_match, ""},
        {"a changed Name", group.child(ann).child("Name"), json("0Mallory"), ""},
        {"a changed Card", group.child(ann).child("Card"), json(std::string(kCard).replace(1, 1, "R")), ""},
        {"a new record with totals", group.child(make_push_key()), [&] { json r = fresh; r["Scores"] = 50; return r; }(), ""},
        {"an eleventh record", group, eleven, ""},
        {"removal by a plain set of the group", group, json{{"Events", "0j"}}, ""},
        {"removal by a plain set of the period", c->at("Groups/per"), json{{"2grp", {{"Events", "0j"}}}}, ""},
        {"a log rewritten", group.child("Events"), json("0j"), ""},
        {"a 100 KB value", group.child(make_push_key()), json{{"Name", std::string(100000, 'x')}}, ""},
        {"a 100000-deep value", group.child(make_push_key()), std::nullopt, deep},
        {"a record of junk", group.child(make_push_key()), json{{"Name", 5}, {"Junk", true}}, ""},
    };
    for (const auto& k : cases) {
        auto e = k.value ? set(k.at, *k.value) : set_raw(k.at, k.raw);
        EXPECT_TRUE(e && e->kind == ErrorKind::refused) << k.what;
        EXPECT_EQ(*get(group).snapshot.json(), stored) << k.what;
    }
    EXPECT_EQ(result(group, bo, 0).status, groups::ResultStatus::written);
    EXPECT_EQ(join(group, make_push_key(), "Cy").number, 2);
}

TEST_P(StoreTest, PoisonedFieldsOnRedisAreSkippedByEveryReader) {
    if (!redis()) GTEST_SKIP() << "raw fields need the Redis layout";
    auto c = client();
    auto group = groups::layout::group(c->root(), "per", "3grp");
    const std::string ann = make_push_key();
    ASSERT_EQ(join(group, ann, "Ann").status, groups::JoinStatus::joined);
    // As the game's user: raw fields a function would never write (the user may run what the
    // functions run, so this is what a hostile client with the game's password can do).
    const std::string cli = cli_ + " --user " + kGameUser + " --pass " +
                            kGamePassword + " --no-auth-warning ";
    auto raw = [&](const std::string& args) { return std::system((cli + args + " > /dev/null").c_str()); };
    const std::string unit = "'qt:{Groups/per/3grp}:d'";
    const std::string deep = "python3 -c 'print(\"[\"*100000+\"]\"*100000, end=\"\")' | ";
    ASSERT_EQ(std::system((deep + cli + "-x HSET " + unit + " -deep > /dev/null").c_str()), 0);
    ASSERT_EQ(raw("HSET " + unit + " -junk 'not json'"), 0);
    for (auto& reader : {client(), [&] {
             ClientOptions o = options();
             o.read_only = true;
             auto r = connect(url_, o);
             clients_.push_back(r);
             return r;
         }()}) {
        const auto got = get(groups::layout::group(reader->root(), "per", "3grp"));
        ASSERT_TRUE(got.ok());
        EXPECT_TRUE(got.snapshot.child(ann).exists());
        EXPECT_FALSE(got.snapshot.child("-deep").exists());
        EXPECT_FALSE(got.snapshot.child("-junk").exists());
    }
    EXPECT_EQ(join(group, make_push_key(), "Bo").status, groups::JoinStatus::joined);
    // The server refuses the game's user everything that could wipe or rewrite the deployment.
    for (const char* refused : {"FLUSHALL", "FUNCTION DELETE qt", "FUNCTION LOAD x", "CONFIG SET save ''", "KEYS '*'",
                                "DEBUG SLEEP 0", "SCRIPT FLUSH"}) {
        const std::string out = "/tmp/qt-acl-" + std::to_string(getpid());
        std::system((cli + refused + " > " + out + " 2>&1").c_str());
        std::ifstream in(out);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // DEBUG may be refused before the rights are looked at, on a server that disables it.
        EXPECT_TRUE(text.find("NOPERM") != std::string::npos || text.find("not allowed") != std::string::npos)
            << refused << ": " << text;
        std::remove(out.c_str());
    }
}

// Run on both stores by the instantiation in store_test.cpp.

}  // namespace
}  // namespace qt::store::testing
