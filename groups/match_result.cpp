/*
 * Scores a finished round and writes it into the group. match_points turns the round into points
 * and win or loss counts for both sides, plan_result works out the group's next value from a
 * snapshot, and write_match_result runs that plan in a transaction. One write changes both
 * players' totals, the Event of the player who played and the event log, so they change together.
 * An earlier record against the same opponent stops the plan, which makes a repeated call
 * harmless.
 */
#include "groups/match_result.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "groups/group_view.hpp"
#include "groups/store_layout.hpp"

namespace qt::groups {
namespace {

using nlohmann::json;

constexpr int kMaxPoints = 9999;

// A stored total, read tolerantly, plus a gain, kept within 32 bits: a total another client pushed
// near the limit must not wrap round to a negative score.
std::int32_t add_total(const json& record, const char* member, int gain) {
    // A total that is missing or not an integer counts as 0, so the gain alone is stored.
    std::int64_t v = 0;
    const auto it = record.find(member);
    if (it != record.end() && it->is_number_integer()) v = it->get<std::int64_t>();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v + gain, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Gives an empty string for a missing or non-string member, which plan_result treats as no records
// yet.
std::string text_member(const json& record, const char* member) {
    const auto it = record.find(member);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// With a limit of 60, a clear after 12.9 seconds counts 12: 360 - 36 = 324 points for the player
// and 60 - 12 = 48 for the opponent. A miss after 40 seconds with 35 percent left has c = 17: 0 -
// 17 + 25 = 8 for the player and 40 + 17 + 120 = 177 for the opponent.
MatchPoints match_points(const RoundOutcome& round) {
    MatchPoints p;
    // A negative limit becomes 0, which also keeps the bounds of the clamp below in order.
    const int T = std::max(round.time_limit, 0);
    p.cleared = round.cleared;
    const float used = round.timed_out ? static_cast<float>(T) : round.seconds_used;
    // The finite test comes first because converting NaN or infinity to int is undefined. Such a
    // time counts as the full limit.
    p.seconds =
        std::isfinite(used) ? static_cast<int>(std::clamp(std::trunc(used), 0.0f, static_cast<float>(T))) : T;
    // An unusable percentage counts as 100, the least favourable value for the player.
    const float left =
        std::isfinite(round.percent_left) ? std::clamp(round.percent_left, 0.0f, 100.0f) : 100.0f;
    // Half the percentage, cut to a whole number, so 0 to 50.
    const int c = static_cast<int>(left * 0.5f);
    const int E = p.seconds;
    if (p.cleared) {
        p.my_points = 360 - 3 * E;
        p.opponent_points = T - E;
        p.my_win = 1;
        p.opponent_lose = 1;
    } else {
        // The time part is floored at 0 before c is taken off, so a slow miss is not charged twice
        // for its time.
        p.my_points = std::max(T - 2 * E, 0) - c + 25;
        p.opponent_points = E + c + 120;
        p.my_lose = 1;
        p.opponent_win = 1;
    }
    // Needed at the low end: a clear after more than 120 seconds, or a slow miss with over half
    // the card left, would otherwise go negative.
    p.my_points = std::clamp(p.my_points, 0, kMaxPoints);
    p.opponent_points = std::clamp(p.opponent_points, 0, kMaxPoints);
    return p;
}

// Seen from the player who played the card; plan_result stores it in that player's Event only, and
// the opponent's side shows just in the totals.
MatchRecord match_record(const MatchPoints& p, int opponent) {
    return MatchRecord{p.cleared, p.my_points, opponent, p.opponent_points};
}

// Works only from the snapshot and stores nothing, so the transaction may run it again whenever
// the group has changed.
ResultStep plan_result(const store::Snapshot& group, const std::string& my_key, int opponent,
                       const MatchPoints& points) {
    ResultStep step;
    auto& out = step.outcome;
    const GroupPlayers players = valid_players(group);
    const int me = players.number_of(my_key);
    // The range test must come before the lookup in `keys`. Once past this check, both keys belong
    // to records that valid_players accepted, so their JSON is known to be an object.
    if (me < 0 || opponent < 0 || opponent >= kMaxPlayers || opponent == me ||
        players.keys[static_cast<std::size_t>(opponent)].empty()) {
        out.status = ResultStatus::missing_player;
        return step;
    }
    const std::string& other_key = players.keys[static_cast<std::size_t>(opponent)];
    const json& mine = *group.child(my_key).json();
    // Whole records only: a damaged tail (not ten characters) is dropped, so the new record keeps
    // the index the log entry names.
    std::string event = text_member(mine, "Event");
    // Integer division cuts to whole records: 27 characters become 20, and `held` is then 2.
    event.resize(event.size() / kMatchRecordLength * kMatchRecordLength);
    const int held = static_cast<int>(event.size() / kMatchRecordLength);
    // A damaged record matches no opponent but still counts in `held`, so its index is not reused.
    for (int r = 0; r < held; ++r) {
        const auto rec = parse_match_record(event, r);
        if (rec && rec->opponent == opponent) {
            out.status = ResultStatus::already_recorded;
            out.record_index = r;
            return step;
        }
    }
    // Also keeps the new index at 8 or below, so it fits the single digit of a log entry.
    if (held >= kMaxMatches) {
        out.status = ResultStatus::records_full;
        return step;
    }
    out.status = ResultStatus::written;
    out.record_index = held;
    // Everything not changed below is carried over by this copy, including other players and
    // members this code does not know.
    step.next = *group.json();
    json& p = step.next[my_key];
    json& o = step.next[other_key];
    // The old totals are read from the snapshot and the sums go into the copy, so each gain is
    // added once per run.
    p["Scores"] = add_total(mine, "Scores", points.my_points);
    p["Win"] = add_total(mine, "Win", points.my_win);
    p["Lose"] = add_total(mine, "Lose", points.my_lose);
    const json& theirs = *group.child(other_key).json();
    o["Scores"] = add_total(theirs, "Scores", points.opponent_points);
    o["Win"] = add_total(theirs, "Win", points.opponent_win);
    o["Lose"] = add_total(theirs, "Lose", points.opponent_lose);
    p["Event"] = event + format_match_record(match_record(points, opponent));
    const json* events = group.child(layout::kEvents).json();
    const std::string log = events && events->is_string() ? events->get<std::string>() : std::string();
    // The index logged is the one held before the append, which is where the new record now sits.
    step.next[std::string(layout::kEvents)] = log + result_entry(me, held);
    return step;
}

void write_match_result(const store::Reference& group, std::string my_key, int opponent, MatchPoints points,
                        std::function<void(const ResultOutcome&)> done) {
    struct Shared {
        std::mutex mutex;
        ResultOutcome last;
    };
    // Owned by both callbacks, since write_match_result may return before either has run. The
    // mutex covers the hand-over between them.
    auto shared = std::make_shared<Shared>();
    group.run_transaction(
        [shared, my_key = std::move(my_key), opponent, points](const store::Snapshot& s) {
            ResultStep step = plan_result(s, my_key, opponent, points);
            const bool write = step.outcome.status == ResultStatus::written;
            {
                std::lock_guard lock(shared->mutex);
                shared->last = step.outcome;
            }
            return write ? store::TransactionStep::write(std::move(step.next))
                         : store::TransactionStep::cancel();
        },
        [shared, done = std::move(done)](const store::TransactionResult& r) {
            ResultOutcome o;
            {
                std::lock_guard lock(shared->mutex);
                o = shared->last;
            }
            // On an error, or when a planned write did not commit, the outcome is reset first;
            // otherwise the caller would see "written" and an index for a record that was not
            // confirmed. Outcomes that cancelled on purpose pass through as they are.
            if (r.error) {
                o = ResultOutcome{};
                o.error = r.error;
                o.reason = r.error->message;
            } else if (!r.committed && o.status == ResultStatus::written) {
                o = ResultOutcome{};
                o.reason = "the result was not written";
            }
            done(o);
        });
}

const char* to_string(ResultStatus status) {
    switch (status) {
        case ResultStatus::written:
            return "written";
        case ResultStatus::already_recorded:
            return "already recorded";
        case ResultStatus::missing_player:
            return "missing player";
        case ResultStatus::records_full:
            return "records full";
        case ResultStatus::failed:
            return "failed";
    }
    return "failed";
}

}  // namespace qt::groups
