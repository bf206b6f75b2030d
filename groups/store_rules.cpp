/*
 * Judges a write to the online store, giving an error text or, when no rule objects, nullopt.
 * GroupStoreRules::check picks the rules by the first element of the unit path, each_below walks
 * down to the group or level nodes, and group_error compares a group with what was there before.
 * lua_source returns the same group and card rules as a Lua script, with limits and messages
 * repeated by hand, so a change on one side needs the same change on the other. Helpers that read
 * record members rely on record_error having passed first.
 */
#include "groups/store_rules.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "groups/card_string.hpp"
#include "groups/group_view.hpp"
#include "groups/match_record.hpp"
#include "groups/store_layout.hpp"

namespace qt::groups {
namespace {

using nlohmann::json;

// The exact member set of a record. The Lua table qt_members repeats it together with the kinds,
// and its count of 7 depends on it too.
constexpr std::array<std::string_view, 7> kMembers = {"Name", "Card", "Scores", "Win", "Lose", "Event", "Play"};

bool is_int32(const json& v) {
    if (!v.is_number_integer()) return false;
    const auto n = v.get<std::int64_t>();
    return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}

std::optional<std::string> card_error(const json& v) {
    // get<std::string>() throws on any other JSON type, while a bad write has to come back as an
    // error text.
    if (!v.is_string()) return std::string("a card string must be a string");
    return card_string_error(v.get<std::string>());
}

// Longest texts of a record's members: a number and a 16-character name (with " 0n" for a new
// player), nine match records, and the opponents still to play. With at most ten records and a log
// of ten joins and ninety results, a group never grows past a few kilobytes.
constexpr std::size_t kMaxName = 40, kMaxEvent = 9 * kMatchRecordLength, kMaxPlay = 16, kMaxLog = 256;

std::optional<std::string> record_error(const json& r) {
    if (!r.is_object()) return std::string("a player record must be an object");
    // The size test together with the lookups below proves the set is exact: an extra member fails
    // here, and a misspelt one among seven fails as a missing name.
    if (r.size() != kMembers.size()) return std::string("a player record has exactly the members Name, Card, Scores, Win, Lose, Event, Play");
    for (auto name : kMembers) {
        auto it = r.find(std::string(name));
        if (it == r.end()) return "player record lacks " + std::string(name);
        // The three totals are numbers and the other four members are strings; this flag picks
        // both the test and the wording of the message.
        const bool number = name == "Scores" || name == "Win" || name == "Lose";
        if (number ? !is_int32(*it) : !it->is_string())
            return "player record member " + std::string(name) + (number ? " must be a 32-bit integer" : " must be a string");
    }
    // get_ref and the const operator[] need a member that exists and is a string, so these lines
    // must stay after the loop. Sizes are in bytes.
    if (r["Name"].get_ref<const std::string&>().size() > kMaxName) return std::string("a player's Name is too long");
    if (r["Event"].get_ref<const std::string&>().size() > kMaxEvent) return std::string("a player's Event is too long");
    if (r["Play"].get_ref<const std::string&>().size() > kMaxPlay) return std::string("a player's Play is too long");
    return card_error(r["Card"]);
}

// The player number of a record: the first character of its Name; -1 without one.
int number_of(const json& r) {
    const auto& name = r["Name"].get_ref<const std::string&>();
    return !name.empty() && name[0] >= '0' && name[0] <= '9' ? name[0] - '0' : -1;
}

// Copies the member out; call it only on a record that record_error has accepted, since a const
// lookup of an absent key is undefined.
std::string text_of(const json& r, const char* member) { return r[member].get<std::string>(); }

// True when `after` is `before` with whole entries of `size` characters appended.
bool grows_by_entries(const std::string& before, const std::string& after, std::size_t size) {
    // The size comparison comes first so that the unsigned subtraction at the end cannot wrap.
    // Equal texts pass, as zero entries were added. With size 10, going from 20 to 30 characters
    // passes and from 20 to 25 fails.
    return after.size() >= before.size() && after.compare(0, before.size(), before) == 0 &&
           (after.size() - before.size()) % size == 0;
}

// What the match records appended in one write add to the totals of one player number. 64-bit sums
// leave room to add to a stored 32-bit total before it is clamped.
struct Gains {
    std::int64_t scores = 0, win = 0, lose = 0;
    // A match record gives each side a win or a loss, so this is true for both players even when
    // the points are 0.
    bool any() const { return scores || win || lose; }
};

// Totals stop at the 32-bit limits instead of overflowing: 2147483000 plus 9999 is expected to be
// stored as 2147483647. A writer has to clamp the same way or its totals will not match.
std::int64_t saturated(std::int64_t v) {
    return std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// A group as a write leaves it, against what it holds now (see store::WriteCheck): at most ten
// records and the log; a record's Name and Card never change; Event and the log only grow by
// whole entries; a new record starts at zero; totals change only
// by what the match records appended in the same write give, to the player who appends and to the
// opponent it names (whose record changes in the same write).
std::optional<std::string> group_error(const json& g, const json& before, std::size_t children) {
    if (!g.is_object()) return std::string("a group holds player records and Events");
    // Ten records and the log: an eleventh child is only the log, so it must be in the write.
    if (children > static_cast<std::size_t>(kMaxPlayers) + 1 ||
        (children == static_cast<std::size_t>(kMaxPlayers) + 1 && !g.contains(layout::kEvents) &&
         !(before.is_object() && before.contains(layout::kEvents))))
        return std::string("a group holds at most ten records and Events");
    // A named object, so that `old` can refer to either one without copying `before`, and the
    // pointers handed out by stored() stay valid for the whole function.
    const json no_children = json::object();
    const json& old = before.is_object() ? before : no_children;
    // The earlier value to compare with, or null when there is none worth comparing. A record that
    // fails record_error counts as absent, so its replacement is judged as a new record; a log
    // that is not a string likewise counts as empty.
    auto stored = [&](const std::string& key) -> const json* {
        auto it = old.find(key);
        if (it == old.end()) return nullptr;
        if (key == layout::kEvents) return it->is_string() ? &*it : nullptr;
        return record_error(*it) ? nullptr : &*it;  // a damaged record may be written over
    };
    const std::string events(layout::kEvents);
    std::string appended_log;
    if (auto it = g.find(events); it != g.end()) {
        if (!it->is_string()) return std::string("Events must be a string");
        const auto& log = it->get_ref<const std::string&>();
        if (log.size() > kMaxLog) return std::string("Events is too long");
        // Without a usable earlier log, `was` is empty and the whole log is then checked as newly
        // appended.
        std::string was = stored(events) ? stored(events)->get<std::string>() : std::string();
        if (!grows_by_entries(was, log, 2)) return std::string("Events only grows by appending whole entries");
        appended_log = log.substr(was.size());
        // Only the appended part is checked. Its length is even, as grows_by_entries has just
        // shown, so i + 1 is in range. An entry is a digit followed by a digit or 'j', such as
        // "3j" or "35".
        for (std::size_t i = 0; i < appended_log.size(); i += 2) {
            const char a = appended_log[i], x = appended_log[i + 1];
            if (a < '0' || a > '9' || (x != 'j' && (x < '0' || x > '9'))) return std::string("Events gets a malformed entry");
        }
    }
    // Indexed by player number, not by node key, because a match record names the opponent by a
    // digit.
    std::array<Gains, 10> gains{};
    std::array<bool, 10> credited{};  // a record of that number that was stored before is in the write
    // First pass: check each record by itself and collect what its new match records give to both
    // sides. The totals are compared only in a later pass, since a record visited early may owe
    // its change to a match record found in a later one.
    for (auto it = g.begin(); it != g.end(); ++it) {
        if (it.key() == events) continue;
        if (auto e = record_error(*it)) return e;
        const json& r = *it;
        const int me = number_of(r);
        // This also guards the array accesses below, which use `me` as an index.
        if (me < 0) return std::string("a player's Name starts with the player's number");
        const json* b = stored(it.key());
        if (!b) {
            if (r["Scores"] != 0 || r["Win"] != 0 || r["Lose"] != 0) return std::string("a new player record starts with no scores");
            continue;
        }
        // Only records that were stored before get this far, so a record created in this same
        // write cannot take the credit for a match.
        credited[static_cast<std::size_t>(me)] = true;
        if (r["Name"] != (*b)["Name"] || r["Card"] != (*b)["Card"]) return std::string("a player's Name and Card never change");
        const std::string was = text_of(*b, "Event"), now = text_of(r, "Event");
        if (!grows_by_entries(was, now, kMatchRecordLength)) return std::string("Event only grows by appending whole match records");
        // Visits just the appended match records: when Event grows from 20 to 30 characters, i
        // takes the value 2 only.
        for (int i = static_cast<int>(was.size() / kMatchRecordLength); i < static_cast<int>(now.size() / kMatchRecordLength); ++i) {
            const auto m = parse_match_record(now, i);
            if (!m || m->opponent == me) return std::string("Event gets a malformed match record");
            // Looks at all earlier entries, including ones appended in this same write, so two new
            // records against one opponent are refused as well.
            for (int j = 0; j < i; ++j)
                if (auto earlier = parse_match_record(now, j); earlier && earlier->opponent == m->opponent)
                    return std::string("Event already holds a match against that opponent");
            // For "1030050100" the player gains 300 points and a win, while number 5 gains 100
            // points and a loss. A first digit of 2 swaps the win and the loss.
            auto& mine = gains[static_cast<std::size_t>(me)];
            auto& theirs = gains[static_cast<std::size_t>(m->opponent)];
            mine.scores += m->points;
            theirs.scores += m->opponent_points;
            (m->cleared ? mine.win : mine.lose) += 1;
            (m->cleared ? theirs.lose : theirs.win) += 1;
        }
    }
    // Gains for a number without a credited record mean that the opponent's record is not in the
    // write, or was not stored before. Letting that through would record a match whose points
    // reach only one side.
    for (int n = 0; n < 10; ++n)
        if (gains[static_cast<std::size_t>(n)].any() && !credited[static_cast<std::size_t>(n)])
            return std::string("a match record's totals go to both players in the same write");
    // Second pass: every stored record must now hold exactly its old totals plus its gains. A
    // record with no gains therefore has to keep its totals unchanged.
    for (auto it = g.begin(); it != g.end(); ++it) {
        const json* b = it.key() == events ? nullptr : stored(it.key());
        if (!b) continue;
        // The number cannot be -1 here, because the first pass has refused any record without one.
        const Gains& add = gains[static_cast<std::size_t>(number_of(*it))];
        if ((*it)["Scores"] != saturated((*b)["Scores"].get<std::int64_t>() + add.scores) ||
            (*it)["Win"] != saturated((*b)["Win"].get<std::int64_t>() + add.win) ||
            (*it)["Lose"] != saturated((*b)["Lose"].get<std::int64_t>() + add.lose))
            return std::string("Scores, Win and Lose change only with the match record that explains them");
    }
    return std::nullopt;
}

// Applies `check` to every node `levels` below `node`, with the node at the same place in `before`.
template <class F>
std::optional<std::string> each_below(const json& node, const json& before, int levels, F check) {
    // Level 0 is the node to check. Above it, each step goes down one key in both trees at once,
    // and the first error ends the walk.
    if (levels == 0) return check(node, before);
    if (!node.is_object()) return std::string("value at the wrong level");
    // Static because a reference to it is passed down the recursion; being null, it reads as
    // "nothing stored" at every deeper level.
    static const json missing;
    for (auto it = node.begin(); it != node.end(); ++it) {
        // find is used only on an object; otherwise the child is paired with `missing` and so
        // judged as new.
        const auto b = before.is_object() ? before.find(it.key()) : before.end();
        if (auto e = each_below(*it, before.is_object() && b != before.end() ? *b : missing, levels - 1, check)) return e;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> GroupStoreRules::check(const store::WriteCheck& w) const {
    if (auto e = store::path_error(w.path)) return e;
    // Nothing below may index unit_path[0] while the path is empty.
    if (w.unit_path.empty()) return std::nullopt;
    // Group nodes and level nodes both lie three keys deep. A unit path of Groups and a period has
    // two elements and gives 1, so each child of the unit is a group; a path of three gives 0, and
    // the unit is the group itself.
    const int below = 3 - static_cast<int>(w.unit_path.size());  // levels from the unit to a group/level node
    if (w.unit_path[0] == layout::kGroups && below >= 0) {
        if (below == 0) return group_error(w.unit_after, w.unit_before, w.unit_children);
        return each_below(w.unit_after, w.unit_before, below, [](const json& g, const json& b) {
            // unit_children counts the children of the unit, not of the groups beneath it, so here
            // the count comes from the written node. A non-object gets 0 and is refused by the
            // first test in group_error.
            return group_error(g, b, g.is_object() ? g.size() : 0);
        });
    }
    // The walk ends at the level nodes, and the inner call goes one key further, to each card
    // under its push key. Cards are judged on their own, so no earlier value is passed on.
    if (w.unit_path[0] == layout::kCardString && below >= 0)
        return each_below(w.unit_after, w.unit_before, below, [](const json& level, const json&) {
            return each_below(level, json(), 1, [](const json& card, const json&) { return card_error(card); });
        });
    return std::nullopt;
}

// The script only defines local functions; qt_rules at its end is the entry point and mirrors the
// choice made in check, returning nil where C++ returns nullopt.
std::string GroupStoreRules::lua_source() const {
    // Lua counts from 1, so offsets are one higher than in C++: in a match record, character 1 is
    // the result, 2 to 5 the player's points, 6 the opponent and 7 to 10 the opponent's points.
    // Limits appear as plain numbers, such as 90 for nine records of ten characters and 11 for ten
    // players and the log. Lua numbers may have fractions, hence the math.floor test where C++
    // asks for an integer type. Byte codes 48 to 57 are the digits, so 49 means a first character
    // of "1".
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
  if #r.Name > 40 then return "a player's Name is too long" end
  if #r.Event > 90 then return "a player's Event is too long" end
  if #r.Play > 16 then return "a player's Play is too long" end
  return qt_card_error(r.Card)
end
local function qt_number(r)
  local d = string.byte(r.Name, 1)
  if d and d >= 48 and d <= 57 then return d - 48 end
  return -1
end
local function qt_grows(before, after, size)
  return #after >= #before and string.sub(after, 1, #before) == before and (#after - #before) % size == 0
end
local function qt_saturated(v)
  if v > 2147483647 then return 2147483647 end
  if v < -2147483648 then return -2147483648 end
  return v
end
-- The same rules as GroupStoreRules::check in C++ (see group_error there).
local function qt_group_error(g, before, children)
  if type(g) ~= 'table' then return 'a group holds player records and Events' end
  if type(before) ~= 'table' then before = {} end
  if children > 11 or (children == 11 and g.Events == nil and before.Events == nil) then
    return 'a group holds at most ten records and Events'
  end
  local function stored(k)
    local b = before[k]
    if b == nil then return nil end
    if k == 'Events' then if type(b) == 'string' then return b end return nil end
    if qt_record_error(b) then return nil end
    return b
  end
  local appended_log = ''
  local log = g.Events
  if log ~= nil then
    if type(log) ~= 'string' then return 'Events must be a string' end
    if #log > 256 then return 'Events is too long' end
    local was = stored('Events') or ''
    if not qt_grows(was, log, 2) then return 'Events only grows by appending whole entries' end
    appended_log = string.sub(log, #was + 1)
    for i = 1, #appended_log, 2 do
      if not string.find(string.sub(appended_log, i, i + 1), '^%d[%dj]$') then return 'Events gets a malformed entry' end
    end
  end
  local gains, credited = {}, {}
  for k, r in pairs(g) do
    if k ~= 'Events' then
      local e = qt_record_error(r)
      if e then return e end
      local me = qt_number(r)
      if me < 0 then return "a player's Name starts with the player's number" end
      local b = stored(k)
      if not b then
        if r.Scores ~= 0 or r.Win ~= 0 or r.Lose ~= 0 then return 'a new player record starts with no scores' end
      else
        credited[me] = true
        if r.Name ~= b.Name or r.Card ~= b.Card then return "a player's Name and Card never change" end
        local was, now = b.Event, r.Event
        if not qt_grows(was, now, 10) then return 'Event only grows by appending whole match records' end
        for i = #was + 1, #now, 10 do
          local m = string.sub(now, i, i + 9)
          if not string.find(m, '^[12]%d%d%d%d%d%d%d%d%d$') then return 'Event gets a malformed match record' end
          local opp = string.byte(m, 6) - 48
          if opp == me then return 'Event gets a malformed match record' end
          for j = 1, i - 1, 10 do
            if string.byte(now, j + 5) == string.byte(m, 6) then return 'Event already holds a match against that opponent' end
          end
          local mine = gains[me] or {0, 0, 0}
          gains[me] = mine
          local theirs = gains[opp] or {0, 0, 0}
          gains[opp] = theirs
          mine[1] = mine[1] + tonumber(string.sub(m, 2, 5))
          theirs[1] = theirs[1] + tonumber(string.sub(m, 7, 10))
          if string.byte(m, 1) == 49 then mine[2] = mine[2] + 1; theirs[3] = theirs[3] + 1
          else mine[3] = mine[3] + 1; theirs[2] = theirs[2] + 1 end
        end
      end
    end
  end
  for n, add in pairs(gains) do
    if not credited[n] and (add[1] ~= 0 or add[2] ~= 0 or add[3] ~= 0) then
      return "a match record's totals go to both players in the same write"
    end
  end
  for k, r in pairs(g) do
    local b = k ~= 'Events' and stored(k)
    if b then
      local add = gains[qt_number(r)] or {0, 0, 0}
      if r.Scores ~= qt_saturated(b.Scores + add[1]) or r.Win ~= qt_saturated(b.Win + add[2]) or
         r.Lose ~= qt_saturated(b.Lose + add[3]) then
        return 'Scores, Win and Lose change only with the match record that explains them'
      end
    end
  end
  return nil
end
local function qt_each_below(node, before, levels, check)
  if levels == 0 then return check(node, before) end
  if type(node) ~= 'table' then return 'value at the wrong level' end
  if type(before) ~= 'table' then before = {} end
  for k, child in pairs(node) do
    local e = qt_each_below(child, before[k], levels - 1, check)
    if e then return e end
  end
  return nil
end
local function qt_count(t)
  local n = 0
  if type(t) == 'table' then for _ in pairs(t) do n = n + 1 end end
  return n
end
local function qt_rules(path, value, value_bytes, unit_path, unit_after, unit_before, unit_children)
  local below = 3 - #unit_path
  if unit_path[1] == 'Groups' and below >= 0 then
    if below == 0 then return qt_group_error(unit_after, unit_before, unit_children) end
    return qt_each_below(unit_after, unit_before, below, function(g, b) return qt_group_error(g, b, qt_count(g)) end)
  end
  if unit_path[1] == 'CardString' and below >= 0 then
    return qt_each_below(unit_after, unit_before, below, function(level)
      return qt_each_below(level, nil, 1, qt_card_error)
    end)
  end
  return nil
end
)LUA";
}

}  // namespace qt::groups
