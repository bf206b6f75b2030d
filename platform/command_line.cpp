/*
 * Turns command-line text into checked numbers and strings, and a bad command line into one
 * message and an exit code. Each add_ function registers an option whose callback gets the raw
 * text, parses and checks it, and then writes the caller's variable. A refusal leaves the callback
 * as CLI::ValidationError while app.parse runs, and parse at the end catches it. The callbacks
 * hold a reference to the target, so that variable must outlive the parsing; it keeps its earlier
 * value when the option is absent or refused.
 */
#include "platform/command_line.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <limits>

namespace qt::cli {

namespace {

// Judges the form and not the size, so a number too long for its type passes here and is refused
// by the conversion afterwards. With allow_sign one leading '-' is skipped, and a lone "-" is
// refused because no digit follows it.
bool only_decimal_digits(std::string_view text, bool allow_sign) {
    if (text.empty()) return false;
    std::size_t i = 0;
    if (allow_sign && text[0] == '-') i = 1;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// %g drops trailing zeros, so a bound of 0.5 reads "0.5" in a message where std::to_string would
// give "0.500000".
std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

std::optional<long long> parse_integer(std::string_view text) {
    if (!only_decimal_digits(text, true)) return std::nullopt;
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars reports overflow through ec: "9223372036854775808", one past the largest long
    // long, has the right form but ends here.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!only_decimal_digits(text, false)) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> parse_finite(std::string_view text) {
    // Digits, one point, an exponent: no hex floats, no "inf"/"nan", no spaces, no leading '+'.
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-' || c == '+')) return std::nullopt;
    if (text[0] == '+') return std::nullopt;
    // strtod needs a terminating NUL, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on an error but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    const double v = std::strtod(copy.c_str(), &end);
    // The end check refuses text that is a number only at its start: "1.2.3" stops after "1.2",
    // and "1e" stops after "1".
    if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

CLI::Option* add_int64(CLI::App& app, const std::string& name, std::int64_t& target, std::int64_t lo, std::int64_t hi,
                       const std::string& help) {
    // The value is taken as a string so that parse_integer decides which forms count, not CLI11's
    // own number conversion.
    auto* o = app.add_option_function<std::string>(
        name,
        [&target, name, lo, hi](const std::string& v) {
            const auto n = parse_integer(v);
            if (!n || *n < lo || *n > hi)
                throw CLI::ValidationError(name, "must be a whole number from " + std::to_string(lo) + " to " +
                                                     std::to_string(hi) + ", got '" + v + "'");
            target = *n;
        },
        help);
    o->type_name("N");
    return o;
}

CLI::Option* add_int(CLI::App& app, const std::string& name, int& target, int lo, int hi, const std::string& help) {
    auto* o = app.add_option_function<std::string>(
        name,
        [&target, name, lo, hi](const std::string& v) {
            const auto n = parse_integer(v);
            if (!n || *n < lo || *n > hi)
                throw CLI::ValidationError(name, "must be a whole number from " + std::to_string(lo) + " to " +
                                                     std::to_string(hi) + ", got '" + v + "'");
            // The cast loses nothing: lo and hi are ints, so a value such as 3000000000 has
            // already been refused.
            target = static_cast<int>(*n);
        },
        help);
    o->type_name("N");
    return o;
}

CLI::Option* add_uint64(CLI::App& app, const std::string& name, std::uint64_t& target, const std::string& help) {
    auto* o = app.add_option_function<std::string>(
        name,
        [&target, name](const std::string& v) {
            const auto n = parse_unsigned(v);
            // No range check is needed, since nullopt already covers a wrong form, a sign and a
            // value past 64 bits.
            if (!n)
                throw CLI::ValidationError(name, "must be a whole number from 0 to " +
                                                     std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                                                     ", got '" + v + "'");
            target = *n;
        },
        help);
    o->type_name("N");
    return o;
}

CLI::Option* add_real(CLI::App& app, const std::string& name, double& target, double lo, double hi,
                      const std::string& help) {
    auto* o = app.add_option_function<std::string>(
        name,
        [&target, name, lo, hi](const std::string& v) {
            const auto n = parse_finite(v);
            // A NaN would pass both comparisons, as each is false for it; parse_finite has to
            // refuse it first.
            if (!n || *n < lo || *n > hi)
                throw CLI::ValidationError(name, "must be a finite number from " + number_text(lo) + " to " +
                                                     number_text(hi) + ", got '" + v + "'");
            target = *n;
        },
        help);
    o->type_name("X");
    return o;
}

CLI::Option* add_text(CLI::App& app, const std::string& name, std::string& target, const std::string& help) {
    auto* o = app.add_option_function<std::string>(
        name,
        [&target, name](const std::string& v) {
            if (v.empty()) throw CLI::ValidationError(name, "may not be empty");
            target = v;
        },
        help);
    o->type_name("TEXT");
    return o;
}

std::optional<int> parse(CLI::App& app, int argc, const char* const* argv) {
    try {
        // Both help requests derive from CLI::Error, so their handlers must stand before the
        // general one, or asking for help would end as an error with code 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return 0;
    } catch (const CLI::Error& e) {
        // A message from CLI11 may span lines; joining them with spaces and trimming the end keeps
        // the report to one line.
        std::string what = e.what();
        for (char& c : what)
            if (c == '\n') c = ' ';
        while (!what.empty() && what.back() == ' ') what.pop_back();
        std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), what.c_str());
        return 2;
    }
    return std::nullopt;
}

}  // namespace qt::cli
