#pragma once
// The result of a group match: the points of both players (a pure function of the round), and
// the one transaction that writes it: both players' totals, the match record on the player who
// played, and the log entry, in one commit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "groups/match_record.hpp"
#include "platform/store/error.hpp"
#include "platform/store/reference.hpp"

namespace qt::groups {

struct RoundOutcome {
    bool cleared = false;      // the card cleared the board
    float percent_left = 100;  // candies still on the board, 0-100 of the most it held
    float seconds_used = 0;    // from the board start to the drop; may be stale or negative
    bool timed_out = false;    // the countdown ran out: the round took the whole time limit
    int time_limit = 120;      // TimeEndInGrop, seconds
};

struct MatchPoints {
    bool cleared = false;
    int seconds = 0;          // whole seconds used, 0..time limit
    int my_points = 0;        // 0-9999
    int opponent_points = 0;  // 0-9999
    int my_win = 0, my_lose = 0, opponent_win = 0, opponent_lose = 0;
};

// Cleared: the player gets 360 - 3E and a win, the opponent T - E and a loss. Not cleared: the
// player gets max(T - 2E, 0) - c + 25 and a loss, the opponent E + c + 120 and a win, with
// c = half the percentage of candies left, truncated. E is the seconds used, truncated and clamped
// to 0..T (T at a time-out, whatever the drop time says); points are clamped to 0..9999 so they
// fit the record's four digits.
MatchPoints match_points(const RoundOutcome& round);

MatchRecord match_record(const MatchPoints& points, int opponent);

enum class ResultStatus {
    written,
    already_recorded,  // the player holds a record against that opponent: nothing was written
    missing_player,    // the player or the opponent has no valid record in the group
    records_full,      // the player holds nine records already
    failed,            // the store failed or refused
};

struct ResultOutcome {
    ResultStatus status = ResultStatus::failed;
    int record_index = -1;  // the record's index in the player's Event (written or already there)
    std::optional<store::Error> error;
    std::string reason;
};

struct ResultStep {
    ResultOutcome outcome;
    nlohmann::json next;  // for `written`: the group with both records changed and the log entry
};
ResultStep plan_result(const store::Snapshot& group, const std::string& my_key, int opponent,
                       const MatchPoints& points);

// `done` runs once, on the thread the client completes on.
void write_match_result(const store::Reference& group, std::string my_key, int opponent, MatchPoints points,
                        std::function<void(const ResultOutcome&)> done);

const char* to_string(ResultStatus status);

}  // namespace qt::groups
