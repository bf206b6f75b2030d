#include "groups/store_rules.hpp"

#include <array>
#include <limits>

#include "groups/card_string.hpp"
#include "groups/store_layout.hpp"

namespace qt::groups {
namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 7> kMembers = {"Name", "Card", "Scores", "Win", "Lose", "Event", "Play"};

bool is_int32(const json& v) {
    if (!v.is_number_integer()) return false;
    const auto n = v.get<std::int64_t>();
    return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}

std::optional<std::string> card_error(const json& v) {
    if (!v.is_string()) return std::string("a card string must be a string");
    return card_string_error(v.get<std::string>());
}

std::optional<std::string> record_error(const json& r) {
    if (!r.is_object()) return std::string("a player record must be an object");
    if (r.size() != kMembers.size()) return std::string("a player record has exactly the members Name, Card, Scores, Win, Lose, Event, Play");
    for (auto name : kMembers) {
        auto it = r.find(std::string(name));
        if (it == r.end()) return "player record lacks " + std::string(name);
        const bool number = name == "Scores" || name == "Win" || name == "Lose";
        if (number ? !is_int32(*it) : !it->is_string())
            return "player record member " + std::string(name) + (number ? " must be a 32-bit integer" : " must be a string");
    }
    return card_error(r["Card"]);
}

std::optional<std::string> group_error(const json& g) {
    if (!g.is_object()) return std::string("a group holds player records and Events");
    for (auto it = g.begin(); it != g.end(); ++it) {
        if (it.key() == layout::kEvents) {
            if (!it->is_string()) return std::string("Events must be a string");
        } else if (auto e = record_error(*it)) {
            return e;
        }
    }
    return std::nullopt;
}

// Applies `check` to every node `levels` below `node`.
template <class F>
std::optional<std::string> each_below(const json& node, int levels, F check) {
    if (levels == 0) return check(node);
    if (!node.is_object()) return std::string("value at the wrong level");
    for (const auto& child : node)
        if (auto e = each_below(child, levels - 1, check)) return e;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> GroupStoreRules::check(const store::WriteCheck& w) const {
    if (w.value_bytes > kMaxValueBytes) return std::string("value larger than 64 KiB");
    if (auto e = store::path_error(w.path)) return e;
    if (w.unit_path.empty()) return std::nullopt;
    const int below = 3 - static_cast<int>(w.unit_path.size());  // levels from the unit to a group/level node
    if (w.unit_path[0] == layout::kGroups && below >= 0) return each_below(w.unit_after, below, group_error);
    if (w.unit_path[0] == layout::kCardString && below >= 0)
        return each_below(w.unit_after, below, [](const json& level) { return each_below(level, 1, card_error); });
    return std::nullopt;
}

std::string GroupStoreRules::lua_source() const {
    return R"LUA(
local qt_members = {Name = 's', Card = 's', Scores = 'i', Win = 'i', Lose = 'i', Event = 's', Play = 's'}
local function qt_card_error(s)
  if type(s) ~= 'string' then return 'a card string must be a string' end
  -- Every record a write puts is checked, so a valid card costs three matches; the reason is
  -- worked out character by character only for a card that fails.
  if #s == 85 and string.find(s, '^[0-3][BRGOPYD]+$') and string.byte(s, 74) == 68 and
     string.sub(s, 75, 85) ~= 'DDDDDDDDDDD' then
    return nil
  end
  if #s ~= 85 then return 'card string has ' .. #s .. ' characters, needs exactly 85' end
  local a = string.byte(s, 1)
  if a < 48 or a > 51 then return 'answer must be 0-3' end
  for i = 2, 85 do
    if not string.find('BRGOPYD', string.sub(s, i, i), 1, true) then
      return 'cell ' .. (i - 2) .. ' has a letter outside BRGOPYD'
    end
  end
  if string.sub(s, 75, 85) == 'DDDDDDDDDDD' then return 'the card has no candy' end
  return 'cell 72 must stay empty'
end
local function qt_record_error(r)
  if type(r) ~= 'table' then return 'a player record must be an object' end
  local n = 0
  for k, v in pairs(r) do
    local t = qt_members[k]
    if not t then return 'a player record has exactly the members Name, Card, Scores, Win, Lose, Event, Play' end
    if t == 's' and type(v) ~= 'string' then return 'player record member ' .. k .. ' must be a string' end
    if t == 'i' and (type(v) ~= 'number' or math.floor(v) ~= v or v < -2147483648 or v > 2147483647) then
      return 'player record member ' .. k .. ' must be a 32-bit integer'
    end
    n = n + 1
  end
  if n ~= 7 then return 'a player record has exactly the members Name, Card, Scores, Win, Lose, Event, Play' end
  return qt_card_error(r.Card)
end
local function qt_group_error(g)
  if type(g) ~= 'table' then return 'a group holds player records and Events' end
  for k, v in pairs(g) do
    if k == 'Events' then
      if type(v) ~= 'string' then return 'Events must be a string' end
    else
      local e = qt_record_error(v)
      if e then return e end
    end
  end
  return nil
end
local function qt_each_below(node, levels, check)
  if levels == 0 then return check(node) end
  if type(node) ~= 'table' then return 'value at the wrong level' end
  for _, child in pairs(node) do
    local e = qt_each_below(child, levels - 1, check)
    if e then return e end
  end
  return nil
end
local function qt_rules(path, value, value_bytes, unit_path, unit_after)
  if value_bytes > 65536 then return 'value larger than 64 KiB' end
  local below = 3 - #unit_path
  if unit_path[1] == 'Groups' and below >= 0 then return qt_each_below(unit_after, below, qt_group_error) end
  if unit_path[1] == 'CardString' and below >= 0 then
    return qt_each_below(unit_after, below, function(level) return qt_each_below(level, 1, qt_card_error) end)
  end
  return nil
end
)LUA";
}

}  // namespace qt::groups
