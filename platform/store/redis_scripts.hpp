#pragma once
// The Lua functions of the Redis store, as one library loaded on the server. Every write is one
// function call, so a write, its rule checks, its stamps and its change notices happen as one step
// on the server. Key layout: docs/store.md.

#include <string>

namespace qt::store::redis_scripts {

// The functions of a library, by the name `function_name` gives them:
inline constexpr const char* kWrite = "write";          // write at depth 2 or more (inside one partition)
inline constexpr const char* kTopWriteName = "top";     // write of a plain value at depth 1
inline constexpr const char* kReadName = "read";        // read at depth 2 or more, with the node's stamp
inline constexpr const char* kRegisterName = "list";    // lists a partition under its top-level node
inline constexpr const char* kReleaseName = "release";  // hands a contended node's turn on (docs/store.md)

struct Library {
    std::string name;  // follows the text, so one text is one library on a server
    std::string text;  // for FUNCTION LOAD
};

// The library with the game's rules `rules_lua`, which define qt_rules (see Rules).
Library library(const std::string& rules_lua);
std::string function_name(const Library& lib, const char* function);

}  // namespace qt::store::redis_scripts
