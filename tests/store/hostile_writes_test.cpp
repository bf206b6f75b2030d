// Writes a client that bypasses the game could send, on both stores: each is refused (or, for raw
// commands on Redis, survived), and the game's own reads, joins and results of the group go on.
#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

#include "groups/group_join.hpp"
#include "groups/group_view.hpp"
#include "groups/match_result.hpp"
#include "groups/store_layout.hpp"
#include "platform/store/cluster_slot.hpp"
#include "platform/store/push_key.hpp"
#include "platform/store/redis_connection.hpp"
#include "platform/store/redis_scripts.hpp"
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
    std::string many = "{";
    for (int i = 0; i <= 10000; ++i) many += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
    many += "}";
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
        {"an object of 10001 children", group.child(make_push_key()), std::nullopt, many},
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

// The same kind of client with the game's password, sending raw commands and function calls that
// the game never sends: each is refused by the server (NOPERM) or by the function, and the group
// reads, joins and takes results as before. On the cluster each call goes to the primary serving
// its first key (every case keeps its keys in one slot, as a call must there).
TEST_P(StoreTest, RawCallsAsTheGameUserAreRefusedAndTheGroupStillPlays) {
    if (!redis()) GTEST_SKIP() << "raw calls need a Redis back end";
    auto c = client();
    auto group = groups::layout::group(c->root(), "per", "1grp");
    const std::string ann = make_push_key(), bo = make_push_key();
    ASSERT_EQ(join(group, ann, "Ann").status, groups::JoinStatus::joined);
    ASSERT_EQ(join(group, bo, "Bo").status, groups::JoinStatus::joined);
    ASSERT_EQ(result(group, ann, 1).status, groups::ResultStatus::written);
    const json stored = *get(group).snapshot.json();

    using redis_detail::Connection;
    using redis_detail::Reply;
    // One connection per node reached, as the game's user; `key` picks the node on the cluster.
    std::map<std::string, Connection> links;
    auto raw_on = [&](const std::string& key, bool fresh = false) -> Connection& {
        std::string url = server_ ? server_->url() : std::string();
        if (!server_) {
            const int at = shared_cluster().primary_of(key_slot(key));
            EXPECT_GE(at, 0) << key;
            url = shared_cluster().node(static_cast<std::size_t>(std::max(at, 0))).url();
        }
        Connection& link = links[url];
        if (fresh || !link.connected()) {
            EXPECT_EQ(link.open(parse_redis_url(url), std::chrono::milliseconds(3000), kGameUser, kGamePassword), "");
        }
        return link;
    };
    const auto lib = redis_scripts::library(rules_->lua_source());
    std::string ruleless = lib.text;
    for (std::size_t at; (at = ruleless.find("err = qt_rules(")) != std::string::npos;) ruleless.replace(at, 15, "err = nil and (");
    const std::string part = "qt:{Groups/per/1grp}";
    // A write call: KEYS = the unit's d and s; ARGV = prefix, mode, stamp, server time, value, turn
    // id, bytes, removed, commit id, P0, P1, the unit and the keys below it.
    auto write = [&](const std::string& unit, const std::string& prefix, const std::string& p1, const std::string& value,
                     std::vector<std::string> below) {
        std::vector<std::string> a{"FCALL", lib.write, "2", unit + ":d", unit + ":s", prefix, "set", "0", "0", value, "", "0", "", "",
                                   "Groups", p1};
        a.insert(a.end(), below.begin(), below.end());
        return a;
    };
    std::string ten_thousand_and_one = "{";
    for (int i = 0; i <= 10000; ++i) ten_thousand_and_one += (i ? ",\"" : "\"") + std::to_string(i) + "\":1";
    ten_thousand_and_one += "}";
    struct Case {
        const char* what;
        std::vector<std::string> command;
        const char* answer;  // found in the error, or in the function's reason for refusing
    };
    const std::vector<Case> cases = {
        {"a replaced library without the rules", {"FUNCTION", "LOAD", "REPLACE", ruleless}, "NOPERM"},
        {"a rule-free library beside the game's",
         {"FUNCTION", "LOAD", "#!lua name=qt_free\nredis.register_function('qt_free_set', function(k, a) return 1 end)"},
         "NOPERM"},
        {"a write to keys outside the prefix", write("other:{Groups/per/1grp}", "other", "per", "1", {"1grp", ann, "Win"}), "NOPERM"},
        {"a write whose prefix is not its declared key's", write(part, "qs", "per", "1", {"1grp", ann, "Win"}), "did not declare"},
        {"a write to another partition than declared", write(part, "qt", "mon", "1", {"1grp", ann, "Win"}), "did not declare"},
        {"a prefix that opens a hash tag", write(part, "qt:{Groups/per}:x", "per", "1", {"1grp"}), "brace"},
        {"a write declaring no key",
         {"FCALL", lib.write, "0", "qt", "set", "0", "0", "1", "", "0", "", "", "Groups", "per", "1grp", ann, "Win"},
         "did not declare"},
        {"a read of undeclared keys", {"FCALL", lib.read, "2", part + ":d", part + ":s", "qt", "Groups", "mon", "1grp"}, "did not declare"},
        {"a turn released on undeclared keys",
         {"FCALL", lib.release, "2", part + ":r:1grp", part + ":q:1grp", "qt", "x", "Groups", "mon", "1grp"}, "did not declare"},
        {"a unit listed on undeclared keys",
         {"FCALL", lib.list_unit, "4", "qt:{Groups/per}:v", "qt:{Groups/per}:u", "qt:{Groups/per}:k", "qt:{Groups/per}:d:2grp", "qt",
          "Groups", "per", "1grp", "1"},
         "did not declare"},
        {"an old copy adopted into undeclared keys",
         {"FCALL", lib.adopt, "2", part + ":d", part + ":s", "qt", "Groups", "per", "2grp", "string", "{}"}, "did not declare"},
        {"a top-level write to undeclared keys", {"FCALL", lib.top, "2", "qt:{Groups}:v", "qt:{Groups}:k", "qt", "Other", "0", "1"},
         "did not declare"},
        {"a listing on undeclared keys", {"FCALL", lib.list, "2", "qt:{Groups}:v", "qt:{Groups}:k", "qt", "Other", "per"},
         "did not declare"},
        {"a root listed on another key", {"FCALL", lib.root, "1", "qt:{Groups}:k", "qt", "Groups"}, "did not declare"},
        {"another player's Scores by a raw call", write(part, "qt", "per", "999999", {"1grp", bo, "Scores"}), "refused"},
        {"a value just over 64 KiB", write(part, "qt", "per", "\"" + std::string(65536, 'x') + "\"", {"1grp", make_push_key()}),
         "larger than 64 KiB"},
        {"an object of 10001 children", write(part, "qt", "per", ten_thousand_and_one, {"1grp", make_push_key()}),
         "larger than 64 KiB"},
    };
    // The first key of a call, or of the unit's when it names none.
    auto first_key = [&](const std::vector<std::string>& cmd) {
        return cmd[0] == "FCALL" && cmd[2] != "0" ? cmd[3] : part + ":d";
    };
    for (const auto& k : cases) {
        Reply r = raw_on(first_key(k.command)).command(k.command);
        std::string said = redis_detail::reply_text(r.get());
        if (r->type == REDIS_REPLY_ARRAY && r->elements >= 2) said = redis_detail::reply_text(r->element[0]) + ": " + redis_detail::reply_text(r->element[1]);
        EXPECT_TRUE(r->type == REDIS_REPLY_ERROR || said.starts_with("refused")) << k.what << ": " << said;
        EXPECT_NE(said.find(k.answer), std::string::npos) << k.what << ": " << said;
    }
    // A value past the server's longest (set by the set-up step) is refused as it arrives: the
    // server drops the connection before buffering it.
    try {
        Reply big = raw_on(part + ":d").command(write(part, "qt", "per", std::string(1024 * 1024 + 1, '1'), {"1grp", ann, "Win"}));
        EXPECT_NE(redis_detail::reply_text(big.get()).find("Protocol error"), std::string::npos) << redis_detail::reply_text(big.get());
    } catch (const redis_detail::ConnectionLost&) {
    }

    // A unit stuffed by raw commands past what writes may put there is never loaded whole: writes
    // to it are refused, readers skip it, and its neighbours read as before.
    raw_on(part + ":d", true);
    std::vector<std::string> stuff{"HSET", "qt:{Groups/per/9grp}:d"};
    for (int i = 0; i <= 10000; ++i) {
        stuff.push_back("j" + std::to_string(i));
        stuff.push_back("1");
    }
    ASSERT_EQ(raw_on(stuff[1]).command(stuff)->type, REDIS_REPLY_INTEGER);
    ASSERT_EQ(raw_on("qt:{Groups/per}:u").command({"ZADD", "qt:{Groups/per}:u", "0", "9grp"})->type, REDIS_REPLY_INTEGER);
    Reply r = raw_on(stuff[1]).command(write("qt:{Groups/per/9grp}", "qt", "per", "{\"Name\":\"0Eve\"}", {"9grp", make_push_key()}));
    ASSERT_EQ(r->type, REDIS_REPLY_ARRAY);
    EXPECT_EQ(redis_detail::reply_text(r->element[1]), "a unit holds at most 10000 children");
    EXPECT_EQ(join(groups::layout::group(c->root(), "per", "9grp"), make_push_key(), "Eve").status, groups::JoinStatus::failed);
    const auto stuffed = get(groups::layout::group(c->root(), "per", "9grp"));
    ASSERT_TRUE(stuffed.ok());
    EXPECT_FALSE(stuffed.snapshot.exists());
    const auto period = get(c->at("Groups/per"));
    ASSERT_TRUE(period.ok());
    EXPECT_EQ(*period.snapshot.child("1grp").json(), stored);
    EXPECT_FALSE(period.snapshot.child("9grp").exists());

    EXPECT_EQ(*get(group).snapshot.json(), stored);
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
