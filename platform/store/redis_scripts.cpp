#include "platform/store/redis_scripts.hpp"

namespace qt::store::redis_scripts {
namespace {

// Shape checks shared by the write scripts; they match write_check.cpp.
const char* const kPrelude = R"LUA(
local function key_ok(k)
  return type(k) == 'string' and #k >= 1 and #k <= 64 and string.find(k, '^[A-Za-z0-9_%.%-]+$') ~= nil
end
local function shape_error(v, depth)
  if depth > 32 then return 'value nests deeper than 32 levels' end
  local t = type(v)
  if t == 'string' or t == 'boolean' then return nil end
  if t == 'number' then
    if v ~= v or math.floor(v) ~= v then return 'numbers must be whole' end
    if math.abs(v) >= 1e14 then return 'number too large' end
    return nil
  end
  if t == 'table' then
    local n = 0
    for k, child in pairs(v) do
      if type(k) ~= 'string' then return 'arrays are not stored; use an object' end
      if not key_ok(k) then return 'key outside 1-64 letters, digits, "-", "_" and "."' end
      local e = shape_error(child, depth + 1)
      if e then return e end
      n = n + 1
    end
    if n == 0 then return 'empty objects are not stored' end
    return nil
  end
  return 'null values are not stored (nothing is deleted)'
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
)LUA";

// KEYS[1] = PREFIX:{P0/P1}:v
// ARGV = PREFIX, mode ("set" or "cas"), expected stamp, server time ("1"/"0"), value JSON, P0, P1,
//        the keys below the partition.
// Returns {'ok', stamp} | {'conflict'} | {'refused', reason}.
const char* const kPartitionWrite = R"LUA(
local prefix, mode, expected, st, vtext, p0, p1 = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6], ARGV[7]
local base = prefix .. ':{' .. p0 .. '/' .. p1 .. '}'
local rest = {}
for i = 8, #ARGV do rest[#rest + 1] = ARGV[i] end
local n = #rest
local path = {p0, p1}
for i = 1, n do path[#path + 1] = rest[i] end
for _, k in ipairs(path) do
  if not key_ok(k) then return {'refused', 'key outside 1-64 letters, digits, "-", "_" and "."'} end
end
if mode == 'cas' and stamp(base, rest, n) ~= tonumber(expected) then return {'conflict'} end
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
fields[#fields + 1] = 'o:' .. rel(rest, n); fields[#fields + 1] = c
redis.call('HSET', base .. ':s', unpack(fields))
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
// Returns {stamp, 'v', json} (plain value of the partition), {stamp, 'o', key, json, ...} (its
// children), {stamp, 'd', json} (the unit below it), or {stamp, 'n'} (missing).
const std::string kPartitionRead = std::string(kStamp) + R"LUA(
local base = ARGV[1] .. ':{' .. ARGV[2] .. '/' .. ARGV[3] .. '}'
local rest = {}
for i = 4, #ARGV do rest[#rest + 1] = ARGV[i] end
local s = stamp(base, rest, #rest)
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

}  // namespace qt::store::redis_scripts
