#pragma once
// The write rules of the group layout, enforced by the store on every write (in C++ here, and as
// Lua inside the Redis write script): values of at most 64 KiB; under "Groups" / period / group
// every child is a player record with exactly the seven members of NewPlayer, each of its type
// (also after a single member is set), except "Events", which is a string; a Card member and every
// value under "CardString" is a valid card string (groups/card_string.hpp: 85 characters, cell 72
// empty). Key syntax is checked by the store itself.
// Every rule is about one record (or card) on its own, as the store requires: it shows the rules
// only the children of a group that a write puts there (store::WriteCheck).

#include "platform/store/rules.hpp"

namespace qt::groups {

inline constexpr std::size_t kMaxValueBytes = 64 * 1024;

class GroupStoreRules final : public store::Rules {
public:
    std::optional<std::string> check(const store::WriteCheck& write) const override;
    std::string lua_source() const override;
};

}  // namespace qt::groups
