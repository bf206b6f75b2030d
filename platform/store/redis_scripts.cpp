#include "platform/store/redis_scripts.hpp"

namespace qt::store::redis_scripts {
namespace {

// Shape checks shared by the write scripts; they match write_check.cpp.
const char* const kPrelude = R"LUA(
-- A group repeats the same member names in every record: each distinct key is matched once.
local key_memo = {}
local function key_ok(k)
  if type(k) ~= 'string' then return false end
  local ok = key_memo[k]
  if ok == nil then
    ok = #k >= 1 and #k <= 64 and string.find(k, '^[A-Za-z0-9_%.%-]+$') ~= nil
    key_memo[k] = ok
  end
  return ok
end
local function number_error(v)
  if v ~= v or math.floor(v) ~= v then return 'numbers must be whole' end
  if math.abs(v) >= 1e14 then return 'number too large' end
  return nil
end
local null_error = 'null values are not stored (nothing is deleted)'
-- Leaves are checked in their parent's loop: a group holds some eighty of them, and a call each
-- would be most of the check's time.
local function shape_error(v, depth)
  if depth > 32 then return 'value nests deeper than 32 levels' end
  local t = type(v)
  if t == 'string' or t == 'boolean' then return nil end
  if t == 'number' then return number_error(v) end
  if t ~= 'table' then return null_error end
  local n = 0
  for k, child in pairs(v) do
    if type(k) ~= 'string' then return 'arrays are not stored; use an object' end
    if not key_ok(k) then return 'key outside 1-64 letters, digits, "-", "_" and "."' end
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
local function read_value(st, vtext)
  if st == '1' then
    local t = redis.call('TIME')
    return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
  end
  local ok, v = pcall(cjson.decode, vtext)
  if not ok then return nil, 'value is not valid JSON' end
  return v
end
)LUA";

// Stamps: field "c" counts the partition's writes; "s:REL" is the count at the last write at or
// below REL, "o:REL" at the last write exactly at REL (REL relative to the partition root, "" for
// the root). A node changed since a read when its s: or an ancestor's o: moved.
const char* const kStamp = R"LUA(
local function rel(rest, j) if j == 0 then return '' end return table.concat(rest, '/', 1, j) end
local function stamp(base, rest, j)
  local fields = {'s:' .. rel(rest, j)}
  for i = 0, j - 1 do fields[#fields + 1] = 'o:' .. rel(rest, i) end
  local m = 0
  for _, v in ipairs(redis.call('HMGET', base .. ':s', unpack(fields))) do
    if v then local x = tonumber(v); if x > m then m = x end end
  end
  return m
end
-- The node below the partition at `rest` with its stamp `s`: {s, 'v', json} (plain value of the
-- partition), {s, 'o', key, json, ...} (its children), {s, 'd', json} (the unit holding the node),
-- or {s, 'n'} (missing).
local function read_node(base, rest, s)
  if #rest == 0 then
    local v = redis.call('GET', base .. ':v')
    if v then return {s, 'v', v} end
    local out = {s, 'o'}
    for _, k in ipairs(redis.call('ZRANGE', base .. ':k', 0, -1)) do
      local d = redis.call('GET', base .. ':d:' .. k)
      if d then out[#out + 1] = k; out[#out + 1] = d end
    end
    return out
  end
  local d = redis.call('GET', base .. ':d:' .. rest[1])
  if d then return {s, 'd', d} end
  return {s, 'n'}
end
-- Turns on a contended node: the client that lost the last race holds the turn (key r:REL, for
-- turn_ms milliseconds) and retries at once; later losers line up in q:REL and sleep in BLPOP on
-- t:ID until the holder's commit or release hands the turn on. Only the order of attempts depends on this:
-- every commit still checks the stamp, so a lapsed or lost turn costs time, never a write.
local turn_ms = 100
-- `holder`: who held the turn before (nil when nobody did).
local function pass_turn(base, r, who, holder)
  local nxt = redis.call('LPOP', base .. ':q:' .. r)
  while nxt == who do nxt = redis.call('LPOP', base .. ':q:' .. r) end
  if nxt then
    redis.call('SET', base .. ':r:' .. r, nxt, 'PX', turn_ms)
    redis.call('RPUSH', base .. ':t:' .. nxt, '1')
    redis.call('PEXPIRE', base .. ':t:' .. nxt, turn_ms)
  elseif holder then
    redis.call('DEL', base .. ':r:' .. r)
  end
end
)LUA";

// KEYS[1] = PREFIX:{P0/P1}:v
// ARGV = PREFIX, mode ("set" or "cas"), expected stamp, server time ("1"/"0"), value JSON, the
//        writer's turn id ("" to take no turn), P0, P1, the keys below the partition.
// Returns {'ok', stamp} | {'conflict', <the node as read_node gives it>} (the loser holds the turn
// and retries at once) | {'wait'} (lined up: wait on t:ID) | {'refused', reason}.
const char* const kPartitionWrite = R"LUA(
local prefix, mode, expected, st, vtext, who, p0, p1 = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7], ARGV[8]
local base = prefix .. ':{' .. p0 .. '/' .. p1 .. '}'
local rest = {}
for i = 9, #ARGV do rest[#rest + 1] = ARGV[i] end
local n = #rest
local path = {p0, p1}
for i = 1, n do path[#path + 1] = rest[i] end
for _, k in ipairs(path) do
  if not key_ok(k) then return {'refused', 'key outside 1-64 letters, digits, "-", "_" and "."'} end
end
local node_rel = rel(rest, n)
if mode == 'cas' then
  local s = stamp(base, rest, n)
  if s ~= tonumber(expected) then
    if who ~= '' then
      local holder = redis.call('GET', base .. ':r:' .. node_rel)
      if holder and holder ~= who then
        local q = base .. ':q:' .. node_rel
        if not redis.call('LPOS', q, who) then redis.call('RPUSH', q, who) end
        redis.call('PEXPIRE', q, 10000)
        return {'wait'}
      end
      redis.call('SET', base .. ':r:' .. node_rel, who, 'PX', turn_ms)
    end
    local out = read_node(base, rest, s)
    table.insert(out, 1, 'conflict')
    return out
  end
end
local value, err = read_value(st, vtext)
if err then return {'refused', err} end
err = shape_error(value, 0)
if err then return {'refused', err} end
if st == '1' then vtext = string.format('%.0f', value) end
local unit_path, unit_after
if n <= 1 then
  unit_path = path
  unit_after = value
else
  unit_path = {p0, p1, rest[1]}
  local old = redis.call('GET', base .. ':d:' .. rest[1])
  local doc = {}
  if old then
    local ok, d = pcall(cjson.decode, old)
    if ok and type(d) == 'table' then doc = d end
  end
  local cur = doc
  for i = 2, n - 1 do
    if type(cur[rest[i]]) ~= 'table' then cur[rest[i]] = {} end
    cur = cur[rest[i]]
  end
  cur[rest[n]] = value
  unit_after = doc
end
err = qt_rules(path, value, #vtext, unit_path, unit_after)
if err then return {'refused', err} end
if n == 0 then
  for _, k in ipairs(redis.call('ZRANGE', base .. ':k', 0, -1)) do redis.call('DEL', base .. ':d:' .. k) end
  redis.call('DEL', base .. ':k')
  if type(value) == 'table' then
    redis.call('DEL', base .. ':v')
    for k, child in pairs(value) do
      redis.call('SET', base .. ':d:' .. k, cjson.encode(child))
      redis.call('ZADD', base .. ':k', 0, k)
    end
  else
    redis.call('SET', base .. ':v', cjson.encode(value))
  end
else
  redis.call('SET', base .. ':d:' .. rest[1], cjson.encode(unit_after))
  redis.call('ZADD', base .. ':k', 0, rest[1])
  redis.call('DEL', base .. ':v')
end
local c = redis.call('HINCRBY', base .. ':s', 'c', 1)
local fields = {}
for j = 0, n do fields[#fields + 1] = 's:' .. rel(rest, j); fields[#fields + 1] = c end
fields[#fields + 1] = 'o:' .. node_rel; fields[#fields + 1] = c
redis.call('HSET', base .. ':s', unpack(fields))
if who ~= '' then
  -- A commit by the holder, or with no live holder, hands the turn to the next in line; one by a
  -- newcomer leaves a live holder's turn alone (the holder then loses its race and retries).
  local holder = redis.call('GET', base .. ':r:' .. node_rel)
  if not holder or holder == who then pass_turn(base, node_rel, who, holder) end
end
redis.call('PUBLISH', prefix .. ':n:', c)
local acc = ''
for i, k in ipairs(path) do
  if i == 1 then acc = k else acc = acc .. '/' .. k end
  redis.call('PUBLISH', prefix .. ':n:' .. acc, c)
end
redis.call('PUBLISH', prefix .. ':w:' .. acc, c)
return {'ok', c}
)LUA";

// KEYS[1] = PREFIX:{P0}:v, KEYS[2] = PREFIX:{P0}:k; ARGV = PREFIX, P0, server time, value JSON.
const char* const kTopWrite = R"LUA(
local prefix, p0, st, vtext = ARGV[1], ARGV[2], ARGV[3], ARGV[4]
if not key_ok(p0) then return {'refused', 'key outside 1-64 letters, digits, "-", "_" and "."'} end
local value, err = read_value(st, vtext)
if err then return {'refused', err} end
err = shape_error(value, 0)
if err then return {'refused', err} end
if type(value) == 'table' then return {'refused', 'a top-level node holds a plain value or children, set below it'} end
if redis.call('SCARD', KEYS[2]) > 0 then return {'refused', 'node has children; set below it'} end
local text = cjson.encode(value)
if st == '1' then text = string.format('%.0f', value) end
err = qt_rules({p0}, value, #text, {p0}, value)
if err then return {'refused', err} end
redis.call('SET', KEYS[1], text)
redis.call('PUBLISH', prefix .. ':n:', 0)
redis.call('PUBLISH', prefix .. ':n:' .. p0, 0)
redis.call('PUBLISH', prefix .. ':w:' .. p0, 0)
return {'ok', 0}
)LUA";

// KEYS[1] = PREFIX:{P0/P1}:v; ARGV = PREFIX, P0, P1, keys below the partition.
// Returns the node as read_node gives it.
const std::string kPartitionRead = std::string(kStamp) + R"LUA(
local base = ARGV[1] .. ':{' .. ARGV[2] .. '/' .. ARGV[3] .. '}'
local rest = {}
for i = 4, #ARGV do rest[#rest + 1] = ARGV[i] end
return read_node(base, rest, stamp(base, rest, #rest))
)LUA";

// KEYS[1] = PREFIX:{P0/P1}:v; ARGV = PREFIX, turn id, P0, P1, keys below the partition.
// A holder that gives up (its function aborted, or the write was refused) hands the turn on.
const std::string kReleaseTurn = std::string(kStamp) + R"LUA(
local base = ARGV[1] .. ':{' .. ARGV[3] .. '/' .. ARGV[4] .. '}'
local rest = {}
for i = 5, #ARGV do rest[#rest + 1] = ARGV[i] end
local r = rel(rest, #rest)
if redis.call('GET', base .. ':r:' .. r) == ARGV[2] then pass_turn(base, r, ARGV[2], ARGV[2]) end
return 1
)LUA";

// KEYS[1] = PREFIX:{P0}:v, KEYS[2] = PREFIX:{P0}:k; ARGV[1] = P1.
const std::string kRegister = R"LUA(
if redis.call('EXISTS', KEYS[1]) == 1 then return {'refused', 'a top-level node above holds a plain value'} end
redis.call('SADD', KEYS[2], ARGV[1])
return {'ok', 0}
)LUA";

}  // namespace

std::string partition_write(const std::string& rules_lua) {
    return std::string(kPrelude) + kStamp + rules_lua + "\n" + kPartitionWrite;
}

std::string top_write(const std::string& rules_lua) { return std::string(kPrelude) + rules_lua + "\n" + kTopWrite; }

const std::string& partition_read() { return kPartitionRead; }

const std::string& register_partition() { return kRegister; }

const std::string& release_turn() { return kReleaseTurn; }

}  // namespace qt::store::redis_scripts
