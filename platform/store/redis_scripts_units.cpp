// The functions that keep a day's units listed and carry units of earlier layouts into their own
// keys, and the plain value of a node at depth 2 (the rest of the library: redis_scripts.cpp).
#include "platform/store/redis_scripts_units.hpp"

namespace qt::store::redis_scripts::detail {

// KEYS = PREFIX:{P0/P1}:v, PREFIX:{P0/P1}:u, PREFIX:{P0/P1}:k, PREFIX:{P0/P1}:d:C;
// ARGV = PREFIX, P0, P1, C, retire ("1" once the client has adopted the unit's old data).
// Lists unit C in the partition (u), before its first write; a write below the partition's plain
// value replaces it. A unit still kept in the layout before units had tags of their own
// (PREFIX:{P0/P1}:d:C, a hash or one JSON string, listed in k) is answered
// {'old', 'hash', field, json, ...} or {'old', 'string', json}, for the client to adopt into the
// unit's own keys; with retire, that old copy is removed. Otherwise {'ok', 0}.
extern const char* const kListUnit = R"LUA(
local prefix, p0, p1, c, retire = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5]
if not key_ok(p0) or not key_ok(p1) or not key_ok(c) then return {'refused', key_error} end
local base = prefix .. ':{' .. p0 .. '/' .. p1 .. '}'
if KEYS[1] ~= base .. ':v' or KEYS[2] ~= base .. ':u' or KEYS[3] ~= base .. ':k' or KEYS[4] ~= base .. ':d:' .. c then
  return {'refused', 'the call touches keys it did not declare'}
end
local old = redis.call('TYPE', KEYS[4])['ok']
if old ~= 'none' and retire ~= '1' then
  if old == 'hash' then
    local out = {'old', 'hash'}
    -- One stuffed past what any write could put there is not carried over.
    for _, f in ipairs(unit_all(KEYS[4]) or {}) do out[#out + 1] = f end
    return out
  end
  if old == 'string' then return {'old', 'string', redis.call('GET', KEYS[4])} end
end
if old ~= 'none' then redis.call('DEL', KEYS[4]) end
redis.call('ZREM', KEYS[3], c)
if redis.call('DEL', KEYS[1]) == 1 then redis.call('SPUBLISH', base .. ':c', 'v') end
if redis.call('ZADD', KEYS[2], 0, c) == 1 then redis.call('SPUBLISH', base .. ':c', 'u:' .. c) end
return {'ok', 0}
)LUA";

// KEYS = UNIT:d, UNIT:s; ARGV = PREFIX, P0, P1, C, kind ('hash' or 'string'), then the old copy
// (field, json, ... or one JSON text). Puts a unit's old copy into its own keys, unless the unit
// already has them (another client adopted it first).
extern const char* const kAdopt = R"LUA(
local prefix, p0, p1, c, kind = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5]
if not key_ok(p0) or not key_ok(p1) or not key_ok(c) then return {'refused', key_error} end
local ubase = prefix .. ':{' .. p0 .. '/' .. p1 .. '/' .. c .. '}'
if not unit_keys_ok(KEYS, ubase, '', '') then return {'refused', 'the call touches keys it did not declare'} end
if redis.call('EXISTS', KEYS[1]) == 1 or redis.call('EXISTS', KEYS[2]) == 1 then return {'ok', 0} end
cjson.decode_max_depth(max_depth)
local fields = {}
if kind == 'hash' then
  for i = 6, #ARGV do fields[#fields + 1] = ARGV[i] end
else
  local v = ARGV[6] and decoded(ARGV[6])
  if v ~= nil then fields = unit_fields(v) end
end
if #fields == 0 then return {'ok', 0} end
hset_all(KEYS[1], fields)
redis.call('HSET', KEYS[2], 'c', 1, 's:', 1, 's:' .. c, 1)
redis.call('SPUBLISH', ubase .. ':c', '')
return {'ok', 1}
)LUA";

// KEYS = PREFIX:{P0/P1}:v, PREFIX:{P0/P1}:u, PREFIX:{P0/P1}:k; ARGV = PREFIX, P0, P1, server time,
// value JSON. The plain value of a node at depth 2, which holds no units.
extern const char* const kPartitionValue = R"LUA(
local prefix, p0, p1, st, vtext = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5]
if #vtext > max_write_bytes then return {'refused', 'value larger than 64 KiB'} end
if not key_ok(p0) or not key_ok(p1) then return {'refused', key_error} end
local base = prefix .. ':{' .. p0 .. '/' .. p1 .. '}'
if KEYS[1] ~= base .. ':v' or KEYS[2] ~= base .. ':u' or KEYS[3] ~= base .. ':k' then
  return {'refused', 'the call touches keys it did not declare'}
end
local value, err = checked_value(st, vtext)
if err then return {'refused', err} end
if type(value) == 'table' then return {'refused', 'a node at depth 2 holds a plain value or units, set below it'} end
if redis.call('ZCARD', KEYS[2]) > 0 or redis.call('ZCARD', KEYS[3]) > 0 then return {'refused', 'node has children; set below it'} end
local text = cjson.encode(value)
if st == '1' then text = string.format('%.0f', value) end
err = qt_rules({p0, p1}, value, #text, {p0, p1}, value, {}, 0)
if err then return {'refused', err} end
redis.call('SET', KEYS[1], text)
redis.call('SPUBLISH', base .. ':c', 'v')
return {'ok', 0}
)LUA";

}  // namespace qt::store::redis_scripts::detail
