#pragma once
// The Lua scripts of the Redis store. Every write is one script, so a write, its rule checks, its
// stamps and its change notices happen as one step on the server. Key layout: docs/store.md.

#include <string>

namespace qt::store::redis_scripts {

// Write at depth 2 or more (inside one partition). `rules_lua` defines qt_rules (see Rules).
std::string partition_write(const std::string& rules_lua);
// Write of a plain value at depth 1.
std::string top_write(const std::string& rules_lua);
// Read at depth 2 or more, with the node's stamp.
const std::string& partition_read();
// Lists a partition under its top-level node, unless that node holds a plain value.
const std::string& register_partition();
// Hands a transaction's turn on a contended node to the next client in line (see docs/store.md).
const std::string& release_turn();

}  // namespace qt::store::redis_scripts
