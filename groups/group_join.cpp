/*
 * Turns a join request into one atomic change of a group. A planning step works out the outcome
 * and the group's next value from a snapshot, and a transaction wrapper applies it to the live
 * node, writing only when the plan says joined. The planner stores nothing itself, so a rerun on a
 * newer snapshot simply replaces the earlier plan. The last outcome passes from the transaction
 * function to the completion through a shared slot behind a mutex.
 */
#include "groups/group_join.hpp"

#include <cstdio>
#include <memory>
#include <mutex>

#include "groups/card_string.hpp"
#include "groups/group_view.hpp"
#include "groups/match_record.hpp"
#include "groups/new_player.hpp"
#include "groups/store_layout.hpp"
#include "platform/store/push_key.hpp"

namespace qt::groups {

using nlohmann::json;

std::string join_name(std::string_view name, int number) {
    std::string out = printable_name(name);
    // A name of blanks alone counts as empty too, since its row would show nothing.
    if (out.find_first_not_of(' ') == std::string::npos) out = kNewPlayerName;
    // The test is on the text, so a player who typed the default name is numbered as well; number
    // 0 keeps the plain name.
    if (out == kNewPlayerName && number > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " %02d", number + 1);
        out += buf;
    }
    return out;
}

JoinStep plan_join(const store::Snapshot& group, const JoinRequest& request) {
    JoinStep step;
    auto& out = step.outcome;
    const GroupPlayers players = valid_players(group);
    if (const int held = players.number_of(request.player_key); held >= 0) {
        out.status = JoinStatus::already_joined;
        out.number = held;
        out.name = display_name(group.child(request.player_key).child("Name").value_text());
        return step;
    }
    // The key is there but valid_players left it out. Joining would overwrite that record, so the
    // status stays at its default, failed.
    if (group.child(request.player_key).exists()) {
        out.reason = "the player key holds a damaged record";
        return step;
    }
    // A record that valid_players dropped does not hold its number here. With 0, 1 and 3 held, the
    // new player gets 2.
    int number = 0;
    while (number < kMaxPlayers && !players.keys[static_cast<std::size_t>(number)].empty()) ++number;
    if (number == kMaxPlayers) {
        out.status = JoinStatus::full;
        return step;
    }
    out.status = JoinStatus::joined;
    out.number = number;
    out.name = join_name(request.name, number);
    // The next value starts as a copy of the whole group, so the other players' records are
    // carried along; a group that is absent or not an object starts empty.
    const json* now = group.json();
    step.next = now && now->is_object() ? *now : json::object();
    step.next[request.player_key] = json::parse(to_json(NewPlayer(
        std::to_string(number) + out.name, request.card, 0, 0, 0, "", opponent_list_at_join(number))));
    const json* events = group.child(layout::kEvents).json();
    const std::string log = events && events->is_string() ? events->get<std::string>() : std::string();
    step.next[std::string(layout::kEvents)] = log + join_entry(number);
    return step;
}

void join_group(const store::Reference& group, JoinRequest request,
                std::function<void(const JoinOutcome&)> done) {
    // Holds `done` by reference, so it may be used only before `done` is moved into the completion
    // below. It reports on the caller's own thread, before join_group returns.
    auto fail = [&](std::string reason) {
        JoinOutcome o;
        o.reason = std::move(reason);
        done(o);
    };
    if (!store::is_push_key(request.player_key)) return fail("the player key is not a push key");
    if (auto e = card_string_error(request.card)) return fail("the card is not valid: " + *e);

    // The transaction function may run several times, on a store thread; the outcome of the run
    // that decided is the one reported.
    struct Shared {
        std::mutex mutex;
        JoinOutcome last;
    };
    auto shared = std::make_shared<Shared>();
    group.run_transaction(
        [shared, request = std::move(request)](const store::Snapshot& s) {
            JoinStep step = plan_join(s, request);
            const bool write = step.outcome.status == JoinStatus::joined;
            {
                std::lock_guard lock(shared->mutex);
                shared->last = step.outcome;
            }
            return write ? store::TransactionStep::write(std::move(step.next))
                         : store::TransactionStep::cancel();
        },
        [shared, done = std::move(done)](const store::TransactionResult& r) {
            JoinOutcome o;
            {
                std::lock_guard lock(shared->mutex);
                o = shared->last;
            }
            // A cancelled run is not an error: already joined and full arrive uncommitted and pass
            // through unchanged. Only a planned join that did not commit must be turned into a
            // failure, or the caller would save keys for a record that is not there.
            if (r.error) {
                o = JoinOutcome{};
                o.error = r.error;
                o.reason = r.error->message;
            } else if (!r.committed && o.status == JoinStatus::joined) {
                o = JoinOutcome{};
                o.reason = "the join was not written";
            }
            done(o);
        });
}

const char* to_string(JoinStatus status) {
    switch (status) {
        case JoinStatus::joined:
            return "joined";
        case JoinStatus::already_joined:
            return "already joined";
        case JoinStatus::full:
            return "full";
        case JoinStatus::failed:
            return "failed";
    }
    return "failed";
}

}  // namespace qt::groups
