/*
 * Measures JSON text before handing it to the parser. parse_capped checks the byte length first,
 * then the bracket depth from json_depth, and decodes only text that passes both.
 */
#include "platform/store/json_text.hpp"

namespace qt::store {

// One pass with no recursion: "[[1]]" gives 2, and brackets are counted without checking that they
// match, since the parser judges validity later.
std::size_t json_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest && (deepest = depth) > limit) return deepest;
                break;
            case ']':
            case '}':
                // Guards the unsigned depth against wrapping on a stray closing bracket.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parse_capped(std::string_view text, std::size_t max_bytes, std::string* why) {
    auto fail = [&](const char* reason) -> std::optional<nlohmann::json> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (text.size() > max_bytes) return fail("JSON text too long");
    if (json_depth(text) > kMaxJsonDepth) return fail("JSON nests deeper than 64 levels");
    // With exceptions off, bad JSON comes back as a discarded value.
    auto v = nlohmann::json::parse(text, nullptr, false);
    if (v.is_discarded()) return fail("not valid JSON");
    return v;
}

}  // namespace qt::store
