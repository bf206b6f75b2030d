#pragma once
// The debug log: short fixed texts to stderr and, once a data folder is known, to a file in it.
// Thread-safe; never throws.

#include <filesystem>
#include <string_view>

namespace qt::log {

enum class Level { debug, info, warn, error };

// Writes one line "[level] text". Lines below the threshold are dropped.
void write(Level level, std::string_view text);
inline void debug(std::string_view text) { write(Level::debug, text); }
inline void info(std::string_view text) { write(Level::info, text); }
inline void warn(std::string_view text) { write(Level::warn, text); }
inline void error(std::string_view text) { write(Level::error, text); }

// Also appends every later line to `file` (created if missing). An empty path stops file output.
void set_file(const std::filesystem::path& file);
// Lines below `level` are dropped everywhere (default: info).
void set_threshold(Level level);
// When false, nothing goes to stderr (tests keep their output readable); the file still gets it.
void set_stderr(bool enabled);

}  // namespace qt::log
