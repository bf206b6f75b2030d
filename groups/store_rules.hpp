#pragma once
// The write rules of the group layout, enforced by the store on every write (in C++ here, and as
// Lua inside the Redis functions). Under "Groups" / period / group every child is a player record
// with exactly the seven members of NewPlayer, each of its type and length, except "Events", which
// is the log; a group holds at most ten records and the log; a record's Name and Card never change;
// Event and the log only grow by whole entries; a new record starts with zero totals;
// Scores, Win and Lose change only in a write that appends the match record explaining the change,
// to both players. A Card member and every value under "CardString" is a valid card string
// (groups/card_string.hpp: 85 characters, cell 72 empty). Key syntax, sizes and "nothing is
// deleted" are the store's own checks.
// The rules compare what a write puts into a group with what the group holds there now
// (store::WriteCheck), so they hold whoever writes.

#include "platform/store/rules.hpp"

namespace qt::groups {

class GroupStoreRules final : public store::Rules {
public:
    std::optional<std::string> check(const store::WriteCheck& write) const override;
    std::string lua_source() const override;
};

}  // namespace qt::groups
