#pragma once
// Write rules that the game hands to the store, like a hosted database's validation rules. The
// store knows nothing of the game: it asks the rules about every write, in C++ for the embedded
// store and in Lua, inside the write script, for the Redis store. A refused write changes nothing.

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/store/path.hpp"

namespace qt::store {

// Depth of the nodes that the store keeps as one unit ("a/b/c"); a write is checked against the
// whole unit it lands in.
inline constexpr std::size_t kUnitDepth = 3;

struct WriteCheck {
    const Path& path;                  // where the value is written
    const nlohmann::json& value;       // the value written (server time already filled in)
    std::size_t value_bytes;           // length of the value's JSON text as sent
    const Path& unit_path;             // `path` cut to kUnitDepth keys (or `path` when shorter)
    const nlohmann::json& unit_after;  // the subtree at unit_path as it would be after the write
};

class Rules {
public:
    virtual ~Rules() = default;
    // nullopt allows the write; otherwise a one-line reason.
    virtual std::optional<std::string> check(const WriteCheck& write) const = 0;
    // A Lua chunk that defines
    //   local function qt_rules(path, value, value_bytes, unit_path, unit_after)
    // with the same meaning (paths as arrays of keys, values as decoded by cjson) returning nil or a
    // reason. It is placed inside every write script, so it must not define globals.
    virtual std::string lua_source() const = 0;
};

// Allows every write that the store's own shape checks allow.
class NoRules final : public Rules {
public:
    std::optional<std::string> check(const WriteCheck&) const override { return std::nullopt; }
    std::string lua_source() const override {
        return "local function qt_rules(path, value, value_bytes, unit_path, unit_after) return nil end\n";
    }
};

}  // namespace qt::store
