#pragma once
// The Lua functions of the Redis store, as one library loaded on the server. Every write is one
// function call, so a write, its rule checks, its stamps and its change notices happen as one step
// on the server. Key layout: docs/store.md.

#include <string>

namespace qt::store::redis_scripts {

// The one library of a deployment: loaded by the set-up step (quarterturn-sim store-setup), never
// by game clients, which only check that its version is theirs.
inline constexpr const char* kLibraryName = "qt";

struct Library {
    std::string name;     // kLibraryName
    std::string version;  // digest of the text: the same rules and scripts give the same version
    std::string text;     // for FUNCTION LOAD REPLACE
    // The names of its functions:
    std::string write;    // write at depth 2 or more (inside one partition)
    std::string top;      // write of a plain value at depth 1
    std::string read;     // read at depth 2 or more, with the node's stamp
    std::string list;     // lists a partition under its top-level node
    std::string root;     // lists a top-level key
    std::string version_fn;  // answers `version`
    std::string release;  // hands a contended node's turn on (docs/store.md)
    std::string list_unit;  // lists a unit in its partition; answers a unit of the older layout
    std::string adopt;    // puts a unit of the older layout into the unit's own keys
    std::string mid;      // write of a plain value at depth 2
};

// The library with the game's rules `rules_lua`, which define qt_rules (see Rules).
Library library(const std::string& rules_lua);

}  // namespace qt::store::redis_scripts
