#include "platform/store/redis_scripts.hpp"
#include "platform/store/redis_scripts_units.hpp"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace qt::store::redis_scripts {
namespace {

// The scripts form one function library, loaded once per server: the helpers and the game's rules
// are defined when the library loads, and a call runs only its own function's body.

// Checking a key with a pattern costs about a microsecond, and a join checks a dozen (the group's
// path, the record's members), mostly the same ones every time; so keys found good are remembered
// for later calls, a few thousand at most. Only good keys are remembered: a remembered key is one
// the pattern passed, so the cache never changes a verdict.
const char* const kKeys = R"LUA(
local good_keys, good_count = {}, 0
local function key_ok(k)
  if good_keys[k] then return true end
  if type(k) ~= 'string' or #k < 1 or #k > 64 or string.find(k, '[^A-Za-z0-9_%.%-]') then return false end
  if good_count >= 4096 then good_keys, good_count = {}, 0 end
  good_keys[k] = true
  good_count = good_count + 1
  return true
end
local key_error = 'key outside 1-64 letters, digits, "-", "_" and "."'
-- What one write may send, how deep a decoded value may nest, how many children a unit may hold.
local max_write_bytes, max_depth, max_unit_children = 65536, 64, 10000
local unit_cap_error = 'a unit holds at most 10000 children'
)LUA";

// Shape checks shared by the write scripts; they match write_check.cpp.
const char* const kShape = R"LUA(
local function number_error(v)
  if v ~= v or math.floor(v) ~= v then return 'numbers must be whole' end
  if math.abs(v) >= 1e14 then return 'number too large' end
  return nil
end
local null_error = 'null values are not stored (nothing is deleted)'
-- Leaves are checked in their parent's loop: a record holds seven of them, and a call each would
-- be most of the check's time.
local function shape_error(v, depth)
  if depth > 32 then return 'value nests deeper than 32 levels' end
  local t = type(v)
  if t == 'string' or t == 'boolean' then return nil end
  if t == 'number' then return number_error(v) end
  if t ~= 'table' then return null_error end
  local n = 0
  for k, child in pairs(v) do
    if type(k) ~= 'string' then return 'arrays are not stored; use an object' end
    if not key_ok(k) then return key_error end
    local ct = type(child)
    if ct == 'table' then
      local e = shape_error(child, depth + 1)
      if e then return e end
    elseif ct == 'number' then
      local e = number_error(child)
      if e then return e end
    elseif ct ~= 'string' and ct ~= 'boolean' then
      return null_error
    end
    n = n + 1
  end
  if n == 0 then return 'empty objects are not stored' end
  return nil
end
-- A stored child as a value, or nil when its text is damaged (longer than any write sends, not
-- JSON, too deep, null): measured before it is decoded.
local function decoded(text)
  if #text > max_write_bytes then return nil end
  local ok, v = pcall(cjson.decode, text)
  if not ok or v == cjson.null then return nil end
  return v
end
-- A unit from its hash's fields (HGETALL): its plain value under "", else its children (damaged
-- ones left out); nil when it holds nothing.
local function fields_value(f)
  if #f == 0 then return nil end
  local out = {}
  for i = 1, #f, 2 do
    if f[i] == '' then return decoded(f[i + 1]) end
    local v = decoded(f[i + 1])
    if v ~= nil then out[f[i]] = v end
  end
  return out
end
-- True when `new` lacks a child that `old` holds, at any depth (decoded values nest at most
-- max_depth levels).
local function drops(old, new)
  if type(old) ~= 'table' or next(old) == nil then return false end
  if type(new) ~= 'table' then return true end
  for k, v in pairs(old) do
    if new[k] == nil or drops(v, new[k]) then return true end
  end
  return false
end
local function read_value(st, vtext)
  if st == '1' then
    local t = redis.call('TIME')
    return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
  end
  local ok, v = pcall(cjson.decode, vtext)
  if not ok then return nil, 'value is not valid JSON' end
  return v
end
-- A value a plain write sends: decoded under the depth cap, then held to the shape rules.
local function checked_value(st, vtext)
  cjson.decode_max_depth(max_depth)
  local value, err = read_value(st, vtext)
  if err then return nil, err end
  err = shape_error(value, 0)
  if err then return nil, err end
  return value
end
)LUA";

// Units: each unit A/B/C has keys of its own, all with the hash tag {A/B/C} (so the units of one
// partition spread over a cluster's slots): the hash UNIT:d, one field per child of C holding that
// child's JSON, or the single field "" holding C's plain value ("" is no key, so it never meets a
// child). Units of earlier layouts (under the partition's tag) are converted by the client when
// met (the list and adopt functions below).
//
// Stamps, in UNIT:s: field "c" counts the unit's writes; "s:REL" is the count at the last write at
// or below REL, "o:REL" at the last write exactly at REL (REL relative to the partition root, so
// it starts with C). A node changed since a read when its s: or an ancestor's o: moved.
const char* const kUnits = R"LUA(
local function hset_all(key, fields)
  -- Batches stay well inside Lua's limit on unpacked arguments.
  for i = 1, #fields, 200 do
    redis.call('HSET', key, unpack(fields, i, math.min(i + 199, #fields)))
  end
end
local function unit_fields(value)
  local fields = {}
  if type(value) == 'table' then
    for k, child in pairs(value) do fields[#fields + 1] = k; fields[#fields + 1] = cjson.encode(child) end
  else
    fields[1] = ''; fields[2] = cjson.encode(value)
  end
  return fields
end
-- Runs a hash command on unit key `d`, converting a unit of the older layout first.
local function on_unit(cmd, d, ...)
  local r = redis.pcall(cmd, d, ...)
  if type(r) == 'table' and r.err then
    if not string.find(r.err, 'WRONGTYPE', 1, true) then return redis.error_reply(r.err) end
    local ok, v = pcall(cjson.decode, redis.call('GET', d))
    redis.call('DEL', d)
    if ok and v ~= nil and v ~= cjson.null then hset_all(d, unit_fields(v)) end
    r = redis.call(cmd, d, ...)
  end
  return r
end
-- A unit's fields (HGETALL), or nil when it holds more children than any write could have put
-- there (raw writes): such a unit is never loaded whole.
local function unit_all(d)
  if on_unit('HLEN', d) > max_unit_children then return nil end
  return on_unit('HGETALL', d)
end
local function rel(rest, j) if j == 0 then return '' end return table.concat(rest, '/', 1, j) end
-- The node's stamp, and the partition's write count.
local function stamp(base, rest, j)
  local fields = {'c', 's:' .. rel(rest, j)}
  for i = 0, j - 1 do fields[#fields + 1] = 'o:' .. rel(rest, i) end
  local got = redis.call('HMGET', base .. ':s', unpack(fields))
  local m = 0
  for i = 2, #got do
    if got[i] then local x = tonumber(got[i]); if x > m then m = x end end
  end
  return m, tonumber(got[1]) or 0
end
-- The node of unit `ubase` at `rest` (rest[1] is the unit's key) with its stamp `s`:
--   {s, 'u', field, json, ...}           the unit (no fields: missing)
--   {s, 'c', json}                       the child rest[2] of the unit, holding the node
--   {s, 'n'}                             missing
local function read_node(ubase, rest, s)
  local d = ubase .. ':d'
  if #rest == 1 then
    local out = unit_all(d) or {}
    table.insert(out, 1, 'u')
    table.insert(out, 1, s)
    return out
  end
  local c = on_unit('HGET', d, rest[2])
  if c then return {s, 'c', c} end
  return {s, 'n'}
end
-- Turns on a contended node: the client that lost the last race holds the turn (key r:REL, for
-- turn_ms milliseconds) and retries at once; later losers line up in q:REL and sleep in BLPOP on
-- t:ID until the holder's commit or release hands the turn on. Only the order of attempts depends
-- on this: every commit still checks the stamp, so a lapsed or lost turn costs time, never a write.
local turn_ms = 100
-- `holder`: who held the turn before (nil when nobody did). The wake-up key of the next in line
-- is not among the call's declared keys: while a cluster moves the unit's slot it may not be
-- reachable, and a lost wake-up only costs that client one wait.
local function pass_turn(ubase, r, who, holder)
  local nxt = redis.call('LPOP', ubase .. ':q:' .. r)
  while nxt == who do nxt = redis.call('LPOP', ubase .. ':q:' .. r) end
  if nxt then
    redis.call('SET', ubase .. ':r:' .. r, nxt, 'PX', turn_ms)
    redis.pcall('RPUSH', ubase .. ':t:' .. nxt, '1')
    redis.pcall('PEXPIRE', ubase .. ':t:' .. nxt, turn_ms)
  elseif holder then
    redis.call('DEL', ubase .. ':r:' .. r)
  end
end
-- The keys a unit call declares: UNIT:d, UNIT:s and, for a writer taking turns, UNIT:r:REL,
-- UNIT:q:REL and UNIT:x:WHO. Declaring every key lets a cluster serve the call only where all of
-- them are (while its slot moves, it answers "try again" instead).
local function unit_keys_ok(KEYS, ubase, node_rel, who)
  if KEYS[1] ~= ubase .. ':d' or KEYS[2] ~= ubase .. ':s' then return false end
  if who == '' then return #KEYS == 2 end
  return #KEYS == 5 and KEYS[3] == ubase .. ':r:' .. node_rel and KEYS[4] == ubase .. ':q:' .. node_rel and
    KEYS[5] == ubase .. ':x:' .. who
end
)LUA";

// KEYS = UNIT:d, UNIT:s (and UNIT:r:REL, UNIT:q:REL, UNIT:x:WHO for a writer taking turns), UNIT
//        being PREFIX:{P0/P1/C}
// ARGV = PREFIX, mode, expected stamp, server time ("1"/"0"), value JSON, the writer's turn id (""
//        to take no turn), the value's length in bytes (unused), removed keys ("/" between them),
//        the commit's id ("" for none), P0, P1, C and the keys below the unit.
// A commit with an id leaves it at x:WHO for a minute, so a writer whose connection dropped
// before the answer can tell whether the commit was applied.
// Modes: "set" writes; "cas" writes only when the node's stamp is `expected`; "patch" is a "cas"
// on a unit that sends only the children that differ from the value at that stamp: the value is
// an object of the changed children (possibly empty), and the removed keys are dropped.
// Returns {'ok', stamp} | {'conflict', <the node as read_node gives it>} (the loser holds the turn
// and retries at once) | {'wait'} (lined up: wait on t:ID) | {'refused', reason}.
const char* const kPartitionWrite = R"LUA(
local prefix, mode, expected, st, vtext, who, declared_bytes, removed_text, commit_id, p0, p1 =
  ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7], ARGV[8], ARGV[9], ARGV[10], ARGV[11]
-- Measured before anything is decoded: a refused value costs no parse.
if #vtext > max_write_bytes then return {'refused', 'value larger than 64 KiB'} end
if not key_ok(p0) or not key_ok(p1) then return {'refused', key_error} end
if string.find(prefix, '[{}]') then return {'refused', 'the key prefix holds a brace'} end
cjson.decode_max_depth(max_depth)
local rest = {}
for i = 12, #ARGV do
  if not key_ok(ARGV[i]) then return {'refused', key_error} end
  rest[#rest + 1] = ARGV[i]
end
local n = #rest
if n == 0 then return {'refused', 'a partition is written by its own function'} end
local node_rel = rel(rest, n)
local ubase = prefix .. ':{' .. p0 .. '/' .. p1 .. '/' .. rest[1] .. '}'
-- Every key the call touches is built from `ubase`, and must be among the keys it declared.
if not unit_keys_ok(KEYS, ubase, node_rel, who) then return {'refused', 'the call touches keys it did not declare'} end
local patch = mode == 'patch'
if patch and n ~= 1 then return {'refused', 'only a unit takes a change of some children'} end
local count
if mode ~= 'set' then
  local s
  s, count = stamp(ubase, rest, n)
  if s ~= tonumber(expected) then
    if who ~= '' then
      local holder = redis.call('GET', ubase .. ':r:' .. node_rel)
      if holder and holder ~= who then
        local q = ubase .. ':q:' .. node_rel
        if not redis.call('LPOS', q, who) then
          if redis.call('RPUSH', q, who) == 1 then redis.call('PEXPIRE', q, 10000) end
        end
        return {'wait'}
      end
      redis.call('SET', ubase .. ':r:' .. node_rel, who, 'PX', turn_ms)
    end
    local out = read_node(ubase, rest, s)
    table.insert(out, 1, 'conflict')
    return out
  end
end
)LUA";

// The rest of a partition write, after the shape checks and the game's rules are defined.
const char* const kPartitionWriteTail = R"LUA(
local path = {p0, p1}
for i = 1, n do path[#path + 1] = rest[i] end
local value, err = read_value(st, vtext)
if err then return {'refused', err} end
local value_bytes = #vtext
local removed = {}
if patch then
  if type(value) ~= 'table' then return {'refused', 'a change of some children is an object'} end
  for k, child in pairs(value) do
    if not key_ok(k) then return {'refused', key_error} end
    err = shape_error(child, 1)
    if err then return {'refused', err} end
  end
  for k in string.gmatch(removed_text, '[^/]+') do
    if not key_ok(k) then return {'refused', key_error} end
    if value[k] == nil then removed[#removed + 1] = k end
  end
else
  err = shape_error(value, 0)
  if err then return {'refused', err} end
  if st == '1' then vtext = string.format('%.0f', value) end
end
-- What the rules see of the unit: what the write puts there (unit_after), what is stored there now
-- of those children (unit_before) and how many children the unit will hold. Nothing is deleted:
-- a write that would drop a child it finds is refused.
local unit_path, unit_after, unit_before, unit_children = path, value, {}, 0
local d, child_text = ubase .. ':d', nil
local drop_error = 'the write would remove children (nothing is deleted)'
if n == 1 then
  if patch then
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    local fresh = #keys
    if #keys > 0 then
      local got = on_unit('HMGET', d, unpack(keys))
      for i = 1, #keys do
        if got[i] then
          fresh = fresh - 1
          local old = decoded(got[i])
          if old ~= nil then
            unit_before[keys[i]] = old
            if drops(old, value[keys[i]]) then return {'refused', drop_error} end
          end
        end
      end
    end
    if #removed > 0 then
      for _, v in ipairs(on_unit('HMGET', d, unpack(removed))) do
        if v then return {'refused', drop_error} end
      end
    end
    unit_children = on_unit('HLEN', d) + fresh
  else
    local f = unit_all(d)
    if not f then return {'refused', unit_cap_error} end
    local old = fields_value(f)
    if drops(old, value) then return {'refused', drop_error} end
    if type(value) == 'table' then
      for k in pairs(value) do
        unit_children = unit_children + 1
        if type(old) == 'table' and old[k] ~= nil then unit_before[k] = old[k] end
      end
    end
  end
else
  unit_path = {p0, p1, rest[1]}
  local old = on_unit('HGET', d, rest[2])
  local before_child = old and decoded(old)
  local child = value
  if n > 2 then
    child = {}
    if type(before_child) == 'table' then child = decoded(old) end
    local cur = child
    for i = 3, n - 1 do
      if type(cur[rest[i]]) ~= 'table' then cur[rest[i]] = {} end
      cur = cur[rest[i]]
    end
    cur[rest[n]] = value
  end
  if before_child ~= nil then
    if drops(before_child, child) then return {'refused', drop_error} end
    unit_before[rest[2]] = before_child
  end
  unit_after = {[rest[2]] = child}
  child_text = cjson.encode(child)
  if #child_text > max_write_bytes then return {'refused', 'value larger than 64 KiB'} end
  unit_children = on_unit('HLEN', d)
  if not old then unit_children = unit_children + 1 end
end
if unit_children > max_unit_children then return {'refused', unit_cap_error} end
err = qt_rules(path, value, value_bytes, unit_path, unit_after, unit_before, unit_children)
if err then return {'refused', err} end
if patch then
  -- The unchanged stamp proves the unit still holds the object the writer computed on: it is
  -- listed, it holds children and no plain value, and the partition holds no plain value. So only
  -- the changed children are touched.
  local fields = {}
  for k, child in pairs(value) do fields[#fields + 1] = k; fields[#fields + 1] = cjson.encode(child) end
  if #fields > 0 then
    -- The first batch through on_unit, which turns a unit of the older layout into a hash first.
    on_unit('HSET', d, unpack(fields, 1, math.min(#fields, 200)))
    for i = 201, #fields, 200 do redis.call('HSET', d, unpack(fields, i, math.min(i + 199, #fields))) end
  end
else
  if n == 1 then
    redis.call('DEL', d)
    hset_all(d, unit_fields(value))
  else
    on_unit('HDEL', d, '')
    redis.call('HSET', d, rest[2], child_text)
  end
end
if commit_id ~= '' and who ~= '' then redis.call('SET', ubase .. ':x:' .. who, commit_id, 'PX', 60000) end
-- A compare-and-set read the count with the stamp; nothing else ran in between.
local c
if count then c = count + 1 else c = redis.call('HINCRBY', ubase .. ':s', 'c', 1) end
-- Turned into text once: each command would otherwise format the number again.
local cs = tostring(c)
local fields = {'c', cs}
for j = 0, n do fields[#fields + 1] = 's:' .. rel(rest, j); fields[#fields + 1] = cs end
fields[#fields + 1] = 'o:' .. node_rel; fields[#fields + 1] = cs
redis.call('HSET', ubase .. ':s', unpack(fields))
if who ~= '' then
  -- A commit by the holder, or with no live holder, hands the turn to the next in line; one by a
  -- newcomer leaves a live holder's turn alone (the holder then loses its race and retries).
  local holder = redis.call('GET', ubase .. ':r:' .. node_rel)
  if not holder or holder == who then pass_turn(ubase, node_rel, who, holder) end
end
-- One notice on the unit's own channel (sharded: it stays on the unit's slot), naming the node
-- written below the unit ("" for the unit itself); listeners tell from it whether they are above
-- or below that node.
redis.call('SPUBLISH', ubase .. ':c', table.concat(rest, '/', 2, n))
return {'ok', c}
)LUA";

// KEYS[1] = PREFIX:{P0}:v, KEYS[2] = PREFIX:{P0}:k; ARGV = PREFIX, P0, server time, value JSON.
const char* const kTopWrite = R"LUA(
local prefix, p0, st, vtext = ARGV[1], ARGV[2], ARGV[3], ARGV[4]
if #vtext > max_write_bytes then return {'refused', 'value larger than 64 KiB'} end
if not key_ok(p0) then return {'refused', key_error} end
if KEYS[1] ~= prefix .. ':{' .. p0 .. '}:v' or KEYS[2] ~= prefix .. ':{' .. p0 .. '}:k' then
  return {'refused', 'the call touches keys it did not declare'}
end
local value, err = checked_value(st, vtext)
if err then return {'refused', err} end
if type(value) == 'table' then return {'refused', 'a top-level node holds a plain value or children, set below it'} end
if redis.call('SCARD', KEYS[2]) > 0 then return {'refused', 'node has children; set below it'} end
local text = cjson.encode(value)
if st == '1' then text = string.format('%.0f', value) end
err = qt_rules({p0}, value, #text, {p0}, value, {}, 0)
if err then return {'refused', err} end
redis.call('SET', KEYS[1], text)
redis.call('SPUBLISH', prefix .. ':{' .. p0 .. '}:c', 'v')
return {'ok', 0}
)LUA";

// KEYS = UNIT:d, UNIT:s; ARGV = PREFIX, P0, P1, C, keys below the unit.
// Returns the node as read_node gives it.
const char* const kPartitionRead = R"LUA(
local rest = {}
for i = 4, #ARGV do rest[#rest + 1] = ARGV[i] end
if #rest == 0 or not key_ok(ARGV[2]) or not key_ok(ARGV[3]) or not key_ok(rest[1]) then return redis.error_reply(key_error) end
local ubase = ARGV[1] .. ':{' .. ARGV[2] .. '/' .. ARGV[3] .. '/' .. rest[1] .. '}'
if not unit_keys_ok(KEYS, ubase, '', '') then return redis.error_reply('the call touches keys it did not declare') end
return read_node(ubase, rest, stamp(ubase, rest, #rest))
)LUA";

// KEYS = UNIT:r:REL, UNIT:q:REL; ARGV = PREFIX, turn id, P0, P1, C, keys below the unit.
// A holder that gives up (its function aborted, or the write was refused) hands the turn on.
const char* const kReleaseTurn = R"LUA(
local rest = {}
for i = 5, #ARGV do rest[#rest + 1] = ARGV[i] end
if #rest == 0 or not key_ok(ARGV[3]) or not key_ok(ARGV[4]) or not key_ok(rest[1]) then return redis.error_reply(key_error) end
local ubase = ARGV[1] .. ':{' .. ARGV[3] .. '/' .. ARGV[4] .. '/' .. rest[1] .. '}'
local r = rel(rest, #rest)
if KEYS[1] ~= ubase .. ':r:' .. r or KEYS[2] ~= ubase .. ':q:' .. r then
  return redis.error_reply('the call touches keys it did not declare')
end
if redis.call('GET', KEYS[1]) == ARGV[2] then pass_turn(ubase, r, ARGV[2], ARGV[2]) end
return 1
)LUA";

// KEYS[1] = PREFIX:{P0}:v, KEYS[2] = PREFIX:{P0}:k; ARGV = PREFIX, P0, P1.
const char* const kRegister = R"LUA(
if not key_ok(ARGV[2]) or not key_ok(ARGV[3]) then return {'refused', key_error} end
if KEYS[1] ~= ARGV[1] .. ':{' .. ARGV[2] .. '}:v' or KEYS[2] ~= ARGV[1] .. ':{' .. ARGV[2] .. '}:k' then
  return {'refused', 'the call touches keys it did not declare'}
end
if redis.call('EXISTS', KEYS[1]) == 1 then return {'refused', 'a top-level node above holds a plain value'} end
if redis.call('SADD', KEYS[2], ARGV[3]) == 1 then
  redis.call('SPUBLISH', ARGV[1] .. ':{' .. ARGV[2] .. '}:c', 'p:' .. ARGV[3])
end
return {'ok', 0}
)LUA";

// KEYS[1] = PREFIX:r; ARGV = PREFIX, P0. Lists a top-level key (its own call: P:r is on a slot of
// its own on a cluster).
const char* const kRoot = R"LUA(
if not key_ok(ARGV[2]) then return {'refused', key_error} end
if KEYS[1] ~= ARGV[1] .. ':r' then return {'refused', 'the call touches keys it did not declare'} end
-- The root's notices go on a channel named as its key, so they stay on the key's slot.
if redis.call('SADD', KEYS[1], ARGV[2]) == 1 then redis.call('SPUBLISH', KEYS[1], 't:' .. ARGV[2]) end
return {'ok', 0}
)LUA";

// FNV-1a, 64 bits: the version a library reports is the digest of its text, so a client can tell
// whether the server runs exactly the rules it was built with.
std::string digest(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace

Library library(const std::string& rules_lua) {
    using detail::kAdopt, detail::kListUnit, detail::kPartitionValue;
    const std::pair<const char*, const char*> bodies[] = {
        {"write", nullptr}, {"top", kTopWrite},       {"read", kPartitionRead}, {"list", kRegister},
        {"root", kRoot},    {"release", kReleaseTurn}, {"unit", kListUnit},     {"adopt", kAdopt},
        {"mid", kPartitionValue}};
    std::string defs = std::string(kKeys) + kUnits + kShape + rules_lua + "\n";
    std::string functions;
    for (const auto& [name, body] : bodies) {
        functions += std::string("local function qt_fn_") + name + "(KEYS, ARGV)\n";
        functions += body ? std::string(body) : std::string(kPartitionWrite) + kPartitionWriteTail;
        functions += "end\n";
    }
    Library lib;
    lib.name = kLibraryName;
    lib.version = digest(defs + functions);
    functions += "local function qt_fn_version(KEYS, ARGV) return '" + lib.version + "' end\n";
    std::string registers;
    for (const auto& [name, body] : bodies)
        registers += std::string("redis.register_function('") + lib.name + "_" + name + "', qt_fn_" + name + ")\n";
    // The version is read-only, so a replica or a read-only user may call it too.
    registers += "redis.register_function{function_name='" + lib.name + "_version', callback=qt_fn_version, flags={'no-writes'}}\n";
    lib.text = "#!lua name=" + lib.name + "\n" + defs + functions + registers;
    lib.write = lib.name + "_write";
    lib.top = lib.name + "_top";
    lib.read = lib.name + "_read";
    lib.list = lib.name + "_list";
    lib.root = lib.name + "_root";
    lib.release = lib.name + "_release";
    lib.list_unit = lib.name + "_unit";
    lib.adopt = lib.name + "_adopt";
    lib.mid = lib.name + "_mid";
    lib.version_fn = lib.name + "_version";
    return lib;
}

}  // namespace qt::store::redis_scripts
