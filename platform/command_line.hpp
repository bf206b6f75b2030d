#pragma once
// One way for every program of the game to read its command line: options declared on a CLI::App,
// numbers read strictly (the whole text, decimal digits only, no spaces, no hex, no fractions for
// whole numbers, finite reals only) and every refusal one line on stderr naming the option.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace qt::cli {

// The whole of `text` as a decimal whole number; nothing else ("3.5", "0x3", " 2", "" are not).
std::optional<long long> parse_integer(std::string_view text);
// The whole of `text` as a decimal 64-bit unsigned number (no sign).
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
// The whole of `text` as a finite real number ("inf", "nan", "1e400" are not).
std::optional<double> parse_finite(std::string_view text);

// Options whose values are checked as above and against [lo, hi]; a value out of range or of the
// wrong form is refused with the option's name, the range and the value given.
CLI::Option* add_int(CLI::App& app, const std::string& name, int& target, int lo, int hi, const std::string& help);
CLI::Option* add_int64(CLI::App& app, const std::string& name, std::int64_t& target, std::int64_t lo, std::int64_t hi,
                       const std::string& help);
CLI::Option* add_uint64(CLI::App& app, const std::string& name, std::uint64_t& target, const std::string& help);
CLI::Option* add_real(CLI::App& app, const std::string& name, double& target, double lo, double hi,
                      const std::string& help);
// A text option that may not be empty (a folder, an address).
CLI::Option* add_text(CLI::App& app, const std::string& name, std::string& target, const std::string& help);

// Parses argv into `app`. Returns 0 after printing the help (--help), 2 after printing one line
// "PROGRAM: what was wrong" on stderr, and nothing when the program should go on.
std::optional<int> parse(CLI::App& app, int argc, const char* const* argv);

}  // namespace qt::cli
