#pragma once
// The shape checks that every back end applies to a write before the game's rules see it. They
// keep the tree to what both back ends store alike: objects with at least one member, strings,
// booleans and whole numbers (below 10^14 in size: enough for millisecond times, and exact in the
// Redis scripts' number format); no arrays, nulls or fractions. The top two levels are namespaces:
// the root is never written, and a top-level node holds either a plain value or children.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/store/path.hpp"

namespace qt::store {

inline constexpr std::int64_t kMaxWholeNumber = 100'000'000'000'000;  // exclusive bound, 10^14

// Turns whole fractions (5.0) into integers, as the scripts' JSON reader does, then checks.
std::optional<std::string> normalise_value(nlohmann::json& value);
// Checks of the path and the depth that need no look at the tree.
std::optional<std::string> write_path_error(const Path& path, const nlohmann::json& value);
// Transactions run on one node at depth 2 or more (one partition of the Redis layout).
std::optional<std::string> transaction_path_error(const Path& path);

// Milliseconds since the epoch on this machine's clock (the embedded store's server time).
std::int64_t now_ms();

}  // namespace qt::store
