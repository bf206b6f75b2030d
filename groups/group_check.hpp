#pragma once
// The rules every group must keep, checked on a group as the store holds it (the simulator and
// the tests read groups back with it): player numbers taken once, each player's totals equal to
// what the match records of the group give, one record a pair of players, and a log that names
// every join and every record exactly once.

#include <string>
#include <vector>

#include "platform/store/snapshot.hpp"

namespace qt::groups {

// One line per broken rule; empty when the group is consistent.
std::vector<std::string> check_group_consistency(const store::Snapshot& group);
// Match records held by the group's players.
int count_match_records(const store::Snapshot& group);

}  // namespace qt::groups
