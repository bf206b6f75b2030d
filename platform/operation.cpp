/*
 * Splits the text at its first parenthesis, then tries the argument as boolean, integer and key,
 * in that order. The name and key are views into the caller's text, which must outlive the result.
 */
#include "platform/operation.hpp"

#include <cctype>
#include <charconv>

namespace qt {

namespace {

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::optional<OperationCall> parse_operation(std::string_view text) {
    OperationCall call;
    const std::size_t open = text.find('(');
    call.name = text.substr(0, open);
    if (call.name.empty()) return std::nullopt;
    for (char c : call.name)
        if (!name_char(c)) return std::nullopt;
    if (open == std::string_view::npos) return call;
    if (text.back() != ')') return std::nullopt;
    // The closing parenthesis lies after `open`, so the length cannot wrap: "AllLevel(3)" has size
    // 11 and open 8, giving 1.
    const std::string_view arg = text.substr(open + 1, text.size() - open - 2);
    if (arg.empty() || arg.size() > 8) return std::nullopt;
    for (char c : arg)
        if (c == '(' || c == ')' || !std::isprint(static_cast<unsigned char>(c))) return std::nullopt;
    if (arg == "true" || arg == "false") {
        call.kind = ArgKind::boolean;
        call.integer = arg == "true" ? 1 : 0;
        return call;
    }
    int value = 0;
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), value);
    // Digits must fill the whole argument: "3x" stops early and becomes a key, as does "+3", since
    // from_chars takes no plus sign.
    if (ec == std::errc() && end == arg.data() + arg.size()) {
        call.kind = ArgKind::integer;
        call.integer = value;
        return call;
    }
    call.kind = ArgKind::key;
    call.key = arg;
    return call;
}

}  // namespace qt
