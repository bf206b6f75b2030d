#pragma once
// Lua bodies of the library's unit-listing functions (redis_scripts_units.cpp); internal to
// redis_scripts.cpp, which assembles the library.

namespace qt::store::redis_scripts::detail {

extern const char* const kListUnit;        // lists a unit in its partition, answers an old copy
extern const char* const kAdopt;           // puts a unit's old copy into its own keys
extern const char* const kPartitionValue;  // the plain value of a node at depth 2

}  // namespace qt::store::redis_scripts::detail
