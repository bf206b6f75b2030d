// The settings file's health: whether an opened database is a sound settings file, what an
// SQLite error says about the bytes on disk, and moving a damaged file aside with its journals.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qt::settings_file {

enum class Health { good, damaged, unreadable };

struct Checked {
    Health health = Health::good;
    std::string reason;  // for the log when damaged
};

// SQLite's result without its extended bits.
int primary(int rc);
// Damage is about the bytes in the file; anything else (permissions, locks, I/O) is not the file's
// fault and must never get it moved aside.
Health health_of_error(int rc);
std::string reason_of_error(int rc);

class Statement {
  public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    int prepare_result() const { return rc_; }
    sqlite3_stmt* get() const { return stmt_; }
    int step() { return sqlite3_step(stmt_); }
    std::string text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                     : std::string();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// Whether an open database is a sound settings file (or an empty one we may fill).
Checked check(sqlite3* db);
// The file or the disk let us down, as opposed to a refused value (say a string over SQLite's size limit).
bool is_storage_failure(int rc);
bool exec(sqlite3* db, const char* sql);
// Renames the damaged file and its journals to "<file>.corrupt-YYYYMMDD-HHMMSS[-n]" (journals keep
// their suffix after that, so the set still opens as one database for a look later). Returns the
// new name, or nullopt when the file could not be moved entirely.
std::optional<std::string> move_aside(const std::filesystem::path& file);
// For opening a path as a read-only URI: every byte outside the unreserved set is escaped, so
// characters such as '?' and '#' in a folder name stay part of the path.
std::string file_uri(const std::filesystem::path& path);

}  // namespace qt::settings_file
