#pragma once
// JSON text that comes from outside this process (another client's write, the store's file, a
// raw set) is measured before it is decoded: a size cap on the raw bytes and a nesting cap found by
// a scan of the brackets, so no parser, copy or printer of a value ever recurses deeper than
// kMaxJsonDepth and no refused value costs a decode.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qt::store {

inline constexpr std::size_t kMaxJsonDepth = 64;
// Longest JSON text one write sends (both back ends refuse more before decoding it).
inline constexpr std::size_t kMaxWriteBytes = 64 * 1024;
// Most children one unit (a group, a level of card uploads) may hold.
inline constexpr std::size_t kMaxUnitChildren = 10000;

// Deepest nesting of objects and arrays in `text` (brackets inside strings do not count); stops
// scanning once it passes `limit`, so a hostile text costs one pass at most.
std::size_t json_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Decodes `text` when it is JSON no deeper than kMaxJsonDepth and at most `max_bytes` long;
// otherwise nullopt with the reason in `why` (when given).
std::optional<nlohmann::json> parse_capped(std::string_view text, std::size_t max_bytes, std::string* why = nullptr);

}  // namespace qt::store
