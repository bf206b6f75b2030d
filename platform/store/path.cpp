/*
 * Checks, prints, splits and compares store paths. path_error applies key_error to each key and
 * returns the first complaint; an empty path, the root, passes. path_text and split_path convert
 * to and from text joined by "/".
 */
#include "platform/store/path.hpp"

#include <algorithm>

namespace qt::store {

std::optional<std::string> key_error(std::string_view key) {
    if (key.empty()) return std::string("empty key");
    if (key.size() > kMaxKeyLength)
        return "key of " + std::to_string(key.size()) + " characters, at most 64 allowed";
    // The scan stops at the first bad character, so find(c) yields that very position, counted
    // from 0: "a b" reports 1.
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        // The key is outside input: the message names the position, never echoes the bytes.
        if (!ok) return "key has a character outside letters, digits, '-', '_' and '.' at position " +
                        std::to_string(key.find(c));
    }
    return std::nullopt;
}

std::optional<std::string> path_error(const Path& path) {
    for (const auto& key : path)
        if (auto e = key_error(key)) return e;
    return std::nullopt;
}

std::string path_text(const Path& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += '/';
        out += path[i];
    }
    return out;
}

Path split_path(std::string_view text) {
    Path out;
    std::size_t start = 0;
    // "a//b/" gives {"a", "b"}, and "" gives the root. At start == size the last part is empty and
    // dropped, then end + 1 ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool is_prefix(const Path& a, const Path& b) {
    // The size check must come first, since std::equal reads a.size() keys from b.
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace qt::store
