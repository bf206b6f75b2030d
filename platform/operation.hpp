#pragma once
// Operations named in data: buttons and clip events call a component's public operation by a
// text, "Name" or "Name(argument)". The argument is one of three kinds: a whole number
// ("AllLevel(3)"), true or false ("PlayAnimationWinCreateCard(true)"), or a key text of one to
// eight printable characters without parentheses ("KeyboardSelect(A)", "KeyboardSelect( )").
//
// A component type lists what it answers once, in a table that serves both the call and the
// check made when a scene is loaded (every button and clip event must name an operation of a
// component on its target, with an argument of the right kind). A type declares
//     static const Operations<Self>& operations();
// and ComponentOf supplies invoke() and answers() from it.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qt {

enum class ArgKind { none, integer, boolean, key };

struct OperationCall {
    std::string_view name;
    ArgKind kind = ArgKind::none;
    int integer = 0;        // integer and boolean (0 / 1) arguments
    std::string_view key;   // key arguments
};

// Parses "Name" or "Name(argument)"; nullopt for anything else (an empty name, a name with
// characters other than letters, digits and '_', an argument that fits no kind, text after ')').
// An argument that reads as a number is an integer; "true"/"false" are booleans.
std::optional<OperationCall> parse_operation(std::string_view text);

template <class Self>
class Operations {
public:
    struct Entry {
        std::string name;
        ArgKind arg = ArgKind::none;
        std::function<void(Self&, const OperationCall&)> run;
    };
    Operations(std::initializer_list<Entry> entries) : entries_(entries) {}

    const Entry* find(const OperationCall& call) const {
        for (const Entry& e : entries_)
            if (e.name == call.name && e.arg == call.kind) return &e;
        return nullptr;
    }
    bool answers(std::string_view text) const {
        const auto call = parse_operation(text);
        return call && find(*call);
    }
    bool invoke(Self& self, std::string_view text) const {
        const auto call = parse_operation(text);
        const Entry* e = call ? find(*call) : nullptr;
        if (!e) return false;
        e->run(self, *call);
        return true;
    }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

// Shorthands for table entries.
template <class Self>
typename Operations<Self>::Entry op(std::string name, void (Self::*fn)()) {
    return {std::move(name), ArgKind::none, [fn](Self& s, const OperationCall&) { (s.*fn)(); }};
}
template <class Self>
typename Operations<Self>::Entry op(std::string name, void (Self::*fn)(int)) {
    return {std::move(name), ArgKind::integer, [fn](Self& s, const OperationCall& c) { (s.*fn)(c.integer); }};
}
template <class Self>
typename Operations<Self>::Entry op(std::string name, void (Self::*fn)(bool)) {
    return {std::move(name), ArgKind::boolean, [fn](Self& s, const OperationCall& c) { (s.*fn)(c.integer != 0); }};
}
template <class Self>
typename Operations<Self>::Entry op_key(std::string name, void (Self::*fn)(std::string_view)) {
    return {std::move(name), ArgKind::key, [fn](Self& s, const OperationCall& c) { (s.*fn)(c.key); }};
}
// An entry whose body is a lambda (a sequence to start, a fixed argument).
template <class Self, class F>
typename Operations<Self>::Entry op_do(std::string name, F f) {
    return {std::move(name), ArgKind::none, [f](Self& s, const OperationCall&) { f(s); }};
}

}  // namespace qt
