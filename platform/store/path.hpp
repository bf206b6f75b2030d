#pragma once
// Paths in the online store: a list of keys from the root. Keys are kept as separate strings so a
// key that came from outside (a player name, a device text) can never add or remove levels.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qt::store {

using Path = std::vector<std::string>;

inline constexpr std::size_t kMaxKeyLength = 64;

// nullopt when `key` is 1-64 characters of ASCII letters, digits, "-", "_" and "."; the store's
// own key layout (on Redis: key names and notice channels) depends on that set.
std::optional<std::string> key_error(std::string_view key);
std::optional<std::string> path_error(const Path& path);

// "a/b/c"; the root is "". Only for logs, notices and trusted constant paths.
std::string path_text(const Path& path);
// Splits a trusted constant path such as "Groups/abc" at "/"; empty parts are dropped.
Path split_path(std::string_view text);

// True when `a` equals `b` or lies above it.
bool is_prefix(const Path& a, const Path& b);

}  // namespace qt::store
