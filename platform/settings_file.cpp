/*
 * Judges whether an SQLite database can serve as the settings store, sorts SQLite result codes
 * into kinds of failure, and renames a damaged file out of the way. check() only queries an open
 * connection and reports a health with a reason. move_aside() works on paths alone and closes no
 * connection itself.
 */
#include "platform/settings_file.hpp"

#include "platform/share.hpp"

#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

namespace qt::settings_file {
namespace fs = std::filesystem;

// Extended result codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266
// & 0xff gives 10, SQLITE_IOERR.
int primary(int rc) {
    return rc & 0xff;
}

// Only the two codes that speak of the file's content count as damage; SQLITE_BUSY, for instance,
// gives unreadable.
Health health_of_error(int rc) {
    return primary(rc) == SQLITE_NOTADB || primary(rc) == SQLITE_CORRUPT ? Health::damaged
                                                                         : Health::unreadable;
}

std::string reason_of_error(int rc) {
    return primary(rc) == SQLITE_NOTADB ? "is not a database" : "is corrupt";
}

Checked check(sqlite3* db) {
    {
        Statement integrity(db, "PRAGMA integrity_check");
        if (integrity.prepare_result() != SQLITE_OK) {
            return {health_of_error(integrity.prepare_result()), reason_of_error(integrity.prepare_result())};
        }
        const int rc = integrity.step();
        if (rc != SQLITE_ROW) return {health_of_error(rc), reason_of_error(rc)};
        // A sound database yields the single row "ok" and otherwise the rows describe problems, so
        // the first row decides.
        if (integrity.text(0) != "ok") return {Health::damaged, "failed its integrity check"};
    }

    Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    if (tables.prepare_result() != SQLITE_OK) {
        return {health_of_error(tables.prepare_result()), reason_of_error(tables.prepare_result())};
    }
    bool any_table = false;
    bool ours = false;
    int rc;
    while ((rc = tables.step()) == SQLITE_ROW) {
        any_table = true;
        ours = ours || tables.text(0) == "settings";
    }
    // The loop also ends on an error; without this test, a failure on the first step would pass
    // for an empty file.
    if (rc != SQLITE_DONE) return {health_of_error(rc), reason_of_error(rc)};
    if (!any_table) return {};  // new or empty file
    // Tables but not ours: some other program's database. Writing into it could harm that data.
    if (!ours) return {Health::damaged, "holds other tables and no settings table"};

    Statement columns(db, "SELECT name, pk FROM pragma_table_info('settings') ORDER BY cid");
    if (columns.prepare_result() != SQLITE_OK) return {Health::unreadable, {}};
    std::vector<std::pair<std::string, int>> found;
    while ((rc = columns.step()) == SQLITE_ROW)
        found.emplace_back(columns.text(0), sqlite3_column_int(columns.get(), 1));
    if (rc != SQLITE_DONE) return {health_of_error(rc), reason_of_error(rc)};
    // Pairs of column name and position in the primary key (0 means not part of it), in table
    // order. An extra, missing or reordered column fails the comparison; declared types are not
    // looked at.
    const std::vector<std::pair<std::string, int>> expected{{"key", 1}, {"value", 0}};
    if (found != expected) return {Health::damaged, "has a settings table of the wrong shape"};
    return {};
}

// Separates trouble with the file or access to it from errors of a statement, such as
// SQLITE_CONSTRAINT, which gives false.
bool is_storage_failure(int rc) {
    switch (primary(rc)) {
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_PERM:
        case SQLITE_PROTOCOL:
        case SQLITE_NOLFS:
            return true;
        default:
            return false;
    }
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

std::string timestamp_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // This text stays if the local time cannot be determined, so the caller still gets a usable
    // name part.
    char text[32] = "unknown-time";
    if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

constexpr const char* kSidecars[] = {"-wal", "-shm", "-journal"};

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::path(path), ec) || ec;  // when unsure, treat the name as taken
}

}  // namespace

std::optional<std::string> move_aside(const fs::path& file) {
    const std::string from = file.string();
    const std::string base = from + ".corrupt-" + timestamp_now();
    std::string to = base;
    // Never overwrite an earlier copy: two damaged files in one second get -1, -2, ...
    auto taken = [](const std::string& name) {
        if (exists(name)) return true;
        // The sidecars are renamed along with the file, so a leftover one under the new name also
        // rules that name out.
        for (const char* sidecar : kSidecars) {
            if (exists(name + sidecar)) return true;
        }
        return false;
    };
    // Bounded: a folder we cannot list makes every name look taken.
    for (int n = 1; taken(to); ++n) {
        // Reached with n = 1000 once the plain name and suffixes -1 to -999 are all taken.
        if (n > 999) return std::nullopt;
        to = base + "-" + std::to_string(n);
    }

    std::error_code ec;
    // The target differs only in its ending, so this stays within one folder and copies no data.
    fs::rename(from, to, ec);
    if (ec) return std::nullopt;
    for (const char* sidecar : kSidecars) {
        if (!exists(from + sidecar)) continue;
        // A journal left behind would be replayed into the fresh file and bring the damage back.
        fs::rename(from + sidecar, to + sidecar, ec);
        if (ec) return std::nullopt;
    }
    return to;
}

// In an SQLite URI, ? starts the parameters and # the fragment, so the path is encoded before it
// is appended.
std::string file_uri(const fs::path& path) {
    return "file:" + percent_encoded(path);
}

}  // namespace qt::settings_file
