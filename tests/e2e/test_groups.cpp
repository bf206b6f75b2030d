// Group mode through the real scene: two copies of the game on one store join a group, play each
// other's cards (a clear, and a time-out) and see the same standings; a join that finds the group
// filled is refused and moved on; names are checked on the keyboard; a kept result is sent.
#include <gtest/gtest.h>

#include "e2e/group_player.hpp"
#include "groups/group_check.hpp"
#include "groups/group_join.hpp"
#include "groups/group_view.hpp"
#include "groups/match_result.hpp"
#include "groups/store_layout.hpp"

namespace qt::e2e {
namespace {

// Both copies in a two-player test are handed the pointer returned here, so what one commits is
// what the other reads. The group rules are built into the store, so writes in these tests meet
// them as well.
std::shared_ptr<store::EmbeddedDatabase> new_store() {
    return store::EmbeddedDatabase::create(std::make_shared<groups::GroupStoreRules>());
}

// The open group of `p` as the store holds it now.
store::Snapshot group_now(GroupPlayer& p) {
    // The read is answered through a callback while the game is stepped, so the result is
    // collected in locals and waited for, two seconds at most. EXPECT is used because a gtest
    // ASSERT cannot return from a function that has a value; if the wait runs out, the caller gets
    // an empty snapshot and its own checks fail too.
    store::Snapshot got;
    bool done = false;
    groups::layout::group(p.s.store().root(), p.db().s10, p.db().AllGroupsDayNames[p.db().Group])
        .get([&](const store::SnapshotResult& r) {
            got = r.snapshot;
            done = true;
        });
    EXPECT_TRUE(p.step_until([&] { return done; }, 2));
    return got;
}

// What a row of the standings shows, top row first.
std::vector<std::string> rows_shown(GroupPlayer& p) {
    // Canvas y grows upwards, so the negated y sorts the top row first: rows at -20 and -100 get
    // the keys 20 and 100. Rows that are not showing are left out, so the result is as long as the
    // visible list.
    std::vector<std::pair<float, std::string>> rows;
    for (int n = 0; n < 10; ++n) {
        const std::string row = "Canvas/Standings/List/Player" + std::to_string(n);
        if (!p.on(row)) continue;
        rows.push_back({-p.s.at(row)->get<UiRect>()->anchored_position.y,
                        p.s.text(row + "/Name") + " " + p.s.text(row + "/Score") + " " +
                            p.s.text(row + "/Win") + " " + p.s.text(row + "/Lose")});
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
}

TEST(Groups, TwoPlayersJoinPlayEachOtherAndSeeTheSameStandings) {
    DataDir dir;
    // The two copies share the store but not their settings: separate directories keep MyName and
    // the saved group keys of one from overwriting the other's.
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    const auto db = new_store();
    GroupPlayer a(dir.path() / "a", db), b(dir.path() / "b", db);
    const int T = a.s.game->TimeEndInGrop;
    // The clock texts further down, 1:00 and 0:59, are written for a limit of 60, so another limit
    // stops the test here instead of failing there.
    ASSERT_EQ(T, 60);

    a.open_groups();
    a.name_self("ALFA");
    EXPECT_EQ(a.s.prefs().get_string("MyName"), "ALFA");
    a.open_slot(0);
    a.join();
    b.open_groups();
    b.name_self("BRAVO");
    b.open_slot(0);
    EXPECT_EQ(b.db().AllGroupsDayNames[0], a.db().AllGroupsDayNames[0]) << "both follow the register";
    b.join({&a});
    // Numbers follow the order of joining, from 0. The same numbers index view.players and
    // row_order, name the PlayerN rows and open the entries in Events, so the later checks need A
    // to have joined first.
    EXPECT_EQ(a.db().MyNamper, 0);
    EXPECT_EQ(b.db().MyNamper, 1);
    // The saved keys form a chain: G, the day and the slot give the player's key, and that key
    // gives the group's name.
    EXPECT_EQ(b.s.prefs().get_string(b.db().MyKey), b.db().AllGroupsDayNames[0])
        << "the saved keys follow the commit";
    EXPECT_EQ(b.s.prefs().get_string("G" + b.db().Day + ".0"), b.db().MyKey);

    // B plays A's card and clears it; the second press on play finds the match under way.
    b.start_match({&a});
    // This calls the play operation directly while the match is already running; the tally must
    // stay at 1, or one opponent would be played twice.
    b.s.game->object().get<DatabaseViweGrops>()->ToPlayGameInGrop();
    EXPECT_EQ(b.db().tally.matches, 1);
    b.turn_and_drop(b.answer());
    ASSERT_TRUE(b.await_result(0, {&a}));
    // A's open standings replayed B's new entry as it came in.
    ASSERT_TRUE(a.step_until([&] { return a.db().Replayed.find("10") != std::string::npos; }, 5, {&b}))
        << a.db().Replayed;

    // A plays B's card and lets the clock run out.
    a.start_match({&b});
    EXPECT_EQ(a.s.text("Canvas/GroupRound/Textime"), "1:00") << "the countdown shows before its first tick";
    // The extra 0.05 s carries the clock past its first one-second tick without coming near the
    // second.
    a.s.run(1.05);
    EXPECT_EQ(a.s.text("Canvas/GroupRound/Textime"), "0:59");
    // A drops nothing, so the wait has to outlast the whole limit; 20 seconds are left over for
    // the result to arrive.
    ASSERT_TRUE(a.await_result(0, {&b}, T + 20));

    const store::Snapshot g = group_now(a);
    // 0j and 1j are the joins, 10 is B's match and 00 is A's. The first digit is the player who
    // played; the second is not the opponent's number, since A met player 1 and still wrote 0.
    EXPECT_EQ(g.child("Events").value_text(), "0j1j1000");
    EXPECT_EQ(groups::check_group_consistency(g), std::vector<std::string>{});
    const groups::GroupView view = groups::read_group(g, groups::FilterEn());
    const auto& pa = *view.players[0];
    const auto& pb = *view.players[1];
    EXPECT_EQ(pa.name, "ALFA");
    EXPECT_EQ(pb.name, "BRAVO");
    // The records are dereferenced just below, so their presence is asserted first.
    ASSERT_TRUE(pb.records.size() == 1 && pb.records[0] && pa.records.size() == 1 && pa.records[0]);
    const groups::MatchRecord rb = *pb.records[0], ra = *pa.records[0];
    // B's clear: 360 - 3E and T - E; A's time-out: nothing for A, T + 50 + 120 for B.
    EXPECT_TRUE(rb.cleared);
    // How long B's clear took is not fixed, so E is worked back from A's points and then used to
    // check B's. With E = 10, A gets 60 - 10 = 50 and B gets 360 - 30 = 330.
    const int E = T - rb.opponent_points;
    EXPECT_EQ(rb.points, 360 - 3 * E);
    EXPECT_FALSE(ra.cleared);
    EXPECT_EQ(ra.points, 0);
    EXPECT_EQ(ra.opponent_points, T + 50 + 120);
    // A total adds up both matches, whoever played them. With E = 10, A has 50 + 0 = 50 and B has
    // 330 + 230 = 560. Wins and losses are counted the same way, so two matches give 2 and 0.
    EXPECT_EQ(pa.scores, rb.opponent_points + ra.points);
    EXPECT_EQ(pb.scores, rb.points + ra.opponent_points);
    EXPECT_EQ(pa.win, 0);
    EXPECT_EQ(pa.lose, 2);
    EXPECT_EQ(pb.win, 2);
    EXPECT_EQ(pb.lose, 0);
    // These are the opponents still to play, one digit each out of 0 to 9. Both players have lost
    // their own number and the one they met, which leaves the same eight.
    EXPECT_EQ(pa.play, "23456789");
    EXPECT_EQ(pb.play, "23456789");

    // Both replays settle on the same rows in the same order; the next opponent has not joined.
    auto settled = [&](GroupPlayer& p) {
        // Player0 and Player1 are rows by player number, not by place. Waiting for the score texts
        // as well as the replayed entry keeps the comparison below from reading a list that is
        // still changing.
        return p.db().Replayed.find("00") != std::string::npos && p.db().row_order.size() == 2 &&
               p.s.text("Canvas/Standings/List/Player0/Score") == std::to_string(pa.scores) &&
               p.s.text("Canvas/Standings/List/Player1/Score") == std::to_string(pb.scores);
    };
    ASSERT_TRUE(a.step_until([&] { return settled(a) && settled(b); }, 20, {&b}));
    // B, number 1, leads on points although A joined first.
    EXPECT_EQ(a.db().row_order, (std::vector<int>{1, 0}));
    EXPECT_EQ(rows_shown(a), rows_shown(b));
    EXPECT_EQ(rows_shown(a).front(), "BRAVO " + std::to_string(pb.scores) + " 2 0");
    EXPECT_EQ(a.db().play_state, "Next time");
    EXPECT_EQ(b.db().play_state, "Next time");
    EXPECT_EQ(a.s.text("Canvas/Standings/ButtonPlay/Text"), "Next time");
    EXPECT_EQ(a.db().tally.errors + b.db().tally.errors, 0);
    // A log that was never written reads as empty, so the searches below report the missing events
    // by name.
    const auto bytes = a.s.data.read_all("analytics.jsonl").value_or(std::vector<std::uint8_t>{});
    const std::string events(bytes.begin(), bytes.end());
    for (const char* e : {"\"Multiplayer_View\"", "\"Group_View\"", "\"join_group\""})
        EXPECT_NE(events.find(e), std::string::npos) << e;
}

TEST(Groups, AnEmptyChooserSlotOpensTheEditorOnTheChoosersLevel) {
    DataDir dir;
    GroupPlayer p(dir.path(), new_store());
    p.open_groups();
    p.open_slot(0);
    p.tap("Canvas/Standings/ButtonJoin");
    p.tap("Canvas/Chooser/Slots/Kart2");
    // Pressing join only opens the chooser; with no card in the slot the flow turns to the editor,
    // so the player must still count as not joined.
    ASSERT_TRUE(p.step_until([&] { return p.s.game->PlayGameInCreate && p.s.game->playincreate; }, 3));
    EXPECT_EQ(p.s.game->LevelCreate, 1);
    EXPECT_EQ(p.s.game->KartNamper, 3);
    EXPECT_FALSE(p.db().joined);
    ASSERT_TRUE(p.s.settle());
    EXPECT_FALSE(p.on("Canvas/Chooser"));
    EXPECT_TRUE(p.on("Canvas/CreateGame"));
}

TEST(Groups, AJoinThatFindsTheGroupFilledIsRefusedAndTheSlotMovesOn) {
    DataDir dir;
    const auto db = new_store();
    GroupPlayer p(dir.path(), db);
    p.open_groups();
    p.open_slot(2);
    // The name is copied now because the slot's entry is replaced when the player is moved on, and
    // the wait below compares against it.
    const std::string first = p.db().AllGroupsDayNames[2];
    // Ten other players fill the group while the standings are open.
    const store::Reference group = groups::layout::group(p.s.store().root(), p.db().s10, first);
    // The joins go straight to the store, past the screen, and are counted as their commits are
    // reported. Reaching 10 proves that the group was really full, so the refusal has that cause
    // and no other.
    int committed = 0;
    for (int n = 0; n < 10; ++n)
        groups::join_group(
            group, {group.push().key(), "P" + std::to_string(n), std::string(kDemonstrationCard)},
            [&](const groups::JoinOutcome& o) { committed += o.status == groups::JoinStatus::joined; });
    // The player chooses a card before the screen heard of them (no frame between).
    p.s.game->PlayAnimationChooseKart(0);
    p.s.game->AfterChooseKart(0);
    ASSERT_TRUE(p.step_until([&] { return committed == 10; }, 2));
    ASSERT_TRUE(p.step_until([&] { return p.db().AllGroupsDayNames[2] != first; }, 5))
        << "no new group for the slot";
    // The checks wait a little past the move, so a join counted late or keys saved late would
    // still be caught.
    p.s.run(0.6);
    EXPECT_FALSE(p.db().joined);
    EXPECT_EQ(p.db().tally.refused, 1);
    EXPECT_EQ(p.db().tally.joins, 0);
    EXPECT_TRUE(p.on("Canvas/Standings/ButtonJoin"));
    EXPECT_EQ(p.s.text("Canvas/Standings/GroupNotice"), "this group is full");
    EXPECT_FALSE(p.s.prefs().has("G" + p.db().Day + ".2")) << "no saved keys for a refused join";
    // The new group takes the join.
    p.join();
    // Number 0 means first in the group, which is possible only in the new one, as the old one has
    // ten players.
    EXPECT_EQ(p.db().MyNamper, 0);
}

TEST(Groups, TheKeyboardKeepsOnlyNamesThatPass) {
    DataDir dir;
    GroupPlayer p(dir.path(), new_store());
    p.open_groups();
    p.name_self("RUBY");
    ASSERT_EQ(p.s.prefs().get_string("MyName"), "RUBY");
    // BOB fails on length alone. The other two are long enough and fail on their words;
    // HONEYSUCKLE shows that an ordinary plant name gets no exemption.
    struct Case {
        const char* typed;
        const char* notice;
    } refused[] = {{"BOB", "At least 4 letters or digits"},
                   {"OLD GIT", "Please choose another name"},
                   {"HONEYSUCKLE", "Please choose another name"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        p.tap("Canvas/Multiplayer/NameButton");
        while (!p.s.text("Canvas/Keyboard/InputKeyboard").empty()) p.tap("Canvas/Keyboard/Keys/Key_Del");
        for (const char* k = c.typed; *k; ++k)
            p.tap(*k == ' ' ? std::string("Canvas/Keyboard/Keys/Key_Space")
                            : "Canvas/Keyboard/Keys/Key_" + std::string(1, *k));
        // A refused name leaves the keyboard open with its text, which is why the key presses
        // after this loop need no new tap on the name button.
        p.tap("Canvas/Keyboard/Keys/Key_Ok");
        EXPECT_EQ(p.s.text("Canvas/Keyboard/KeyboardNotice"), c.notice);
        EXPECT_TRUE(p.on("Canvas/Keyboard/KeyboardNotice"));
        EXPECT_EQ(p.s.prefs().get_string("MyName"), "RUBY") << "the old name stays";
        EXPECT_EQ(p.s.text("Canvas/Home/MyName"), "RUBY");
    }
    // Sixteen keys at most.
    while (!p.s.text("Canvas/Keyboard/InputKeyboard").empty()) p.tap("Canvas/Keyboard/Keys/Key_Del");
    // Two presses more than fit: the seventeenth and eighteenth must change nothing, and the full
    // sixteen must still be accepted as a name.
    for (int i = 0; i < 18; ++i) p.tap("Canvas/Keyboard/Keys/Key_Q");
    EXPECT_EQ(p.s.text("Canvas/Keyboard/InputKeyboard"), std::string(16, 'Q'));
    p.tap("Canvas/Keyboard/Keys/Key_Ok");
    EXPECT_EQ(p.s.prefs().get_string("MyName"), std::string(16, 'Q'));
}

TEST(Groups, AResultKeptFromAnEarlierRunIsSentAtTheNextOpening) {
    DataDir dir;
    const auto db = new_store();
    std::filesystem::create_directories(dir.path() / "a");
    std::filesystem::create_directories(dir.path() / "b");
    GroupPlayer a(dir.path() / "a", db), b(dir.path() / "b", db);
    a.open_groups();
    a.open_slot(0);
    a.join();
    b.open_groups();
    b.open_slot(0);
    b.join({&a});
    // A result B could not send (and a damaged entry beside it), kept in B's settings.
    const groups::MatchPoints pts = groups::match_points(
        {.cleared = true, .percent_left = 0, .seconds_used = 10, .timed_out = false, .time_limit = 60});
    // The first entry uses B's real period, group and key, so it can be built only after the join.
    // The second has a malformed period, an opponent outside 0 to 9 and no points at all.
    const nlohmann::json kept =
        nlohmann::json::array({{{"period", b.db().s10},
                                {"group", b.db().AllGroupsDayNames[0]},
                                {"key", b.db().MyKey},
                                {"opponent", 0},
                                {"cleared", true},
                                {"seconds", pts.seconds},
                                {"my", pts.my_points},
                                {"theirs", pts.opponent_points}},
                               {{"period", "../x"}, {"group", "g"}, {"key", "k"}, {"opponent", 12}}});
    b.s.prefs().set_string("GropResults", kept.dump());
    // Kept results are sent when the group screens open, so B has to leave them and come back.
    b.tap("Canvas/Standings/BackButton");
    b.tap("Canvas/Multiplayer/Home");
    b.open_groups();
    // One result counted and the setting gone means that the good entry was sent and the damaged
    // one dropped with it, not kept for another try.
    ASSERT_TRUE(b.step_until([&] { return b.db().tally.results == 1; }, 5));
    EXPECT_FALSE(b.s.prefs().has("GropResults"));
    const store::Snapshot g = group_now(a);
    EXPECT_EQ(g.child("Events").value_text(), "0j1j10");
    // A clear after 10 seconds gives 360 - 3 * 10 = 330, and B has no other match to add.
    EXPECT_EQ(groups::read_group(g, groups::FilterEn()).players[1]->scores, 330);
}

}  // namespace
}  // namespace qt::e2e
