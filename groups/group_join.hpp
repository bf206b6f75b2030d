#pragma once
// Joining a group: the one join of the game, used by the group screens, quarterturn-sim
// store-load, the store benchmark and the tests. It is one transaction on the group node: the
// player's number is the lowest number no valid record holds (numbers come from the first digit of
// each record's Name), a group whose ten numbers are taken refuses, and the record and its "j"
// entry in the event log are written in one commit. A key already in the group is not written
// twice: the join reports "already joined" with the number it holds, so a retried join (after a
// lost answer, or a second tap) is harmless.
//
// The caller saves its keys (the slot's player key and the group it belongs to) only on
// `joined` or `already_joined`, after the commit.

#include <functional>
#include <optional>
#include <string>

#include "platform/store/error.hpp"
#include "platform/store/reference.hpp"

namespace qt::groups {

enum class JoinStatus { joined, already_joined, full, failed };

struct JoinOutcome {
    JoinStatus status = JoinStatus::failed;
    int number = -1;                    // the player's number when joined or already joined
    std::string name;                   // the display name as written (with a "NEW PLAYER" suffix)
    std::optional<store::Error> error;  // the store's error when failed there
    std::string reason;                 // one line when failed
};

struct JoinRequest {
    std::string player_key;  // a push key made for this join
    std::string name;        // the confirmed display name, or "NEW PLAYER"
    std::string card;        // the card string the player joins with
};

inline constexpr std::string_view kNewPlayerName = "NEW PLAYER";

// The name a player writes: at most 16 printable characters; an empty one becomes "NEW PLAYER",
// and "NEW PLAYER" joining as number n > 0 gets a blank and n + 1 in two digits ("NEW PLAYER 04"
// for the fourth), so the rows of several unnamed players differ.
std::string join_name(std::string_view name, int number);

// What the join does to a group as it is now: the outcome, and for `joined` the group's new value.
struct JoinStep {
    JoinOutcome outcome;
    nlohmann::json next;  // the group with the record and the log entry added
};
JoinStep plan_join(const store::Snapshot& group, const JoinRequest& request);

// `done` runs once, on the thread the client completes on.
void join_group(const store::Reference& group, JoinRequest request,
                std::function<void(const JoinOutcome&)> done);

const char* to_string(JoinStatus status);

}  // namespace qt::groups
