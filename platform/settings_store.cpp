#include "platform/settings_store.hpp"

#include <csignal>
#include <cstdlib>

#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "platform/log.hpp"
#include "platform/settings_file.hpp"

namespace qt {
namespace fs = std::filesystem;

namespace {
constexpr const char* kMemory = ":memory:";

// `value` has no declared type, so SQLite keeps each value's storage class exactly as bound:
// INTEGER for set_int, REAL for set_float, TEXT for set_string. That class is the key's type.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID";
}  // namespace

struct SettingsStore::Impl {
    fs::path file;
    bool memory_requested = false;
    bool on_disk = false;
    bool read_error_logged = false;
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* upsert = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* remove_all = nullptr;
    // Recursive: a batch holds it from its start to its commit, and its sets take it again.
    mutable std::recursive_mutex mutex;
    int batch_depth = 0;        // open batches; only the outermost commits
    bool batch_failed = false;  // a set inside the open batch was not saved
    int commits_left = -1;      // the crash test's hook: killed right after this many commits
    // A store asked for in memory (every headless round has one) is a plain map: nothing of it
    // ever reaches a file, so it needs no database. Values keep the type they were set with.
    using Value = std::variant<std::int32_t, float, std::string>;
    bool plain = false;
    std::map<std::string, Value, std::less<>> values;
    bool lost = false;          // a file was there and its values could not be read
    bool loaded = false;        // copy_from read the file

    // Only reads `path` into memory.
    Impl(const fs::path& path, bool /*read_only*/) : file(path) {
        start_in_memory(nullptr);
        if (db != nullptr) loaded = copy_from(path);
    }

    explicit Impl(const fs::path& path) : file(path), memory_requested(path == kMemory) {
        if (memory_requested) {
            plain = true;
            return;
        }
        // SQLite takes a 0-byte file for a new database, but the game only ever leaves a written
        // one behind: something emptied it, and the progress it held is gone.
        {
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            if (!ec && size == 0) {
                lost = true;
                log::warn("settings: the settings file is empty; the saved progress could not be read");
            }
        }
        settings_file::Checked why;
        const settings_file::Health health = open_file(why);
        if (health == settings_file::Health::good) return;
        if (health == settings_file::Health::damaged) {
            lost = true;
            if (const auto aside = settings_file::move_aside(file)) {
                log::warn("settings: the settings file " + why.reason + "; moved it aside to " +
                          fs::path(*aside).filename().string() + " and started a fresh store");
                settings_file::Checked again;
                if (open_file(again) == settings_file::Health::good) return;
                log::error("settings: cannot create a fresh settings file; settings are kept in memory only");
            } else {
                log::error("settings: the settings file " + why.reason +
                           " and cannot be moved aside; settings start empty and are kept in memory only");
            }
            start_in_memory(nullptr);
            return;
        }
        log::error("settings: cannot write the settings file; settings are kept in memory only this session");
        start_in_memory(&file);
    }

    ~Impl() { close(); }

    void close() {
        for (sqlite3_stmt** stmt : {&select, &upsert, &remove, &remove_all}) {
            sqlite3_finalize(*stmt);
            *stmt = nullptr;
        }
        sqlite3_close(db);
        db = nullptr;
    }

    bool prepare() {
        return sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE key = ?1", -1, &select, nullptr) ==
                   SQLITE_OK &&
               sqlite3_prepare_v2(db,
                                  "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                                  -1, &upsert, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "DELETE FROM settings WHERE key = ?1", -1, &remove, nullptr) ==
                   SQLITE_OK &&
               sqlite3_prepare_v2(db, "DELETE FROM settings", -1, &remove_all, nullptr) == SQLITE_OK;
    }

    // Opens `file` read-write and readies it; on anything but good, db stays closed.
    settings_file::Health open_file(settings_file::Checked& why) {
        const int rc =
            sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            close();
            return settings_file::Health::unreadable;
        }
        sqlite3_extended_result_codes(db, 1);
        // A second copy of the game may hold the lock for a moment; milliseconds.
        sqlite3_busy_timeout(db, 2000);
        why = settings_file::check(db);
        if (why.health != settings_file::Health::good) {
            close();
            return why.health;
        }
        // SQLite quietly opens a write-protected file read-only.
        if (sqlite3_db_readonly(db, "main") != 0) {
            close();
            return settings_file::Health::unreadable;
        }
        // WAL with synchronous=FULL: a commit returns only after its log frames are fsynced, so each
        // set survives a killed process and a power cut, at one fsync per set (a rollback journal
        // needs several: about 0.14 ms against 0.74 ms a set on a desktop SSD). Where a file system
        // cannot do WAL, SQLite stays on its rollback journal, which with FULL is just as durable.
        // Switching to WAL and bumping user_version are real writes, so an unwritable folder (no
        // room for the -wal file) shows up here and not at the first set.
        const bool ready = settings_file::exec(db, "PRAGMA journal_mode = WAL") &&
                           settings_file::exec(db, "PRAGMA synchronous = FULL") &&
                           settings_file::exec(db, kCreateTable) &&
                           settings_file::exec(db, "PRAGMA user_version = 1") && prepare();
        if (!ready) {
            close();
            return settings_file::Health::unreadable;
        }
        on_disk = true;
        return settings_file::Health::good;
    }

    // A store in memory, filled from `readable` when that file can still be read.
    void start_in_memory(const fs::path* readable) {
        on_disk = false;
        if (sqlite3_open_v2(kMemory, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
            !settings_file::exec(db, kCreateTable) || !prepare()) {
            log::error("settings: cannot start an in-memory store; settings are not kept");
            close();
            return;
        }
        if (readable != nullptr) copy_from(*readable);
    }

    bool copy_from(const fs::path& path) {
        sqlite3* source = nullptr;
        // A WAL file in a read-only folder cannot be opened normally (no -shm); immutable mode
        // skips the log and reads the last checkpointed values, which beats starting empty.
        const std::string uris[] = {settings_file::file_uri(path) + "?mode=ro",
                                    settings_file::file_uri(path) + "?immutable=1"};
        for (const std::string& uri : uris) {
            if (sqlite3_open_v2(uri.c_str(), &source, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
                    SQLITE_OK &&
                settings_file::check(source).health == settings_file::Health::good) {
                break;
            }
            sqlite3_close(source);
            source = nullptr;
        }
        if (source == nullptr) return false;
        {
            settings_file::Statement rows(source, "SELECT key, value FROM settings");
            if (rows.prepare_result() == SQLITE_OK) {
                while (rows.step() == SQLITE_ROW) {
                    sqlite3_reset(upsert);
                    sqlite3_bind_value(upsert, 1, sqlite3_column_value(rows.get(), 0));
                    sqlite3_bind_value(upsert, 2, sqlite3_column_value(rows.get(), 1));
                    sqlite3_step(upsert);
                }
                sqlite3_reset(upsert);
                sqlite3_clear_bindings(upsert);
            }
        }
        sqlite3_close(source);
        log::info("settings: loaded the saved settings read-only");
        return true;
    }

    // The file stopped taking writes mid-session (disk full, folder made read-only): carry on in
    // memory with everything the file held, so the session loses nothing.
    void fall_back_to_memory() {
        log::error(
            "settings: a write to the settings file failed; settings are kept in memory only from now on");
        sqlite3* memory = nullptr;
        if (sqlite3_open_v2(kMemory, &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
            SQLITE_OK) {
            if (sqlite3_backup* backup = sqlite3_backup_init(memory, "main", db, "main")) {
                sqlite3_backup_step(backup, -1);
                sqlite3_backup_finish(backup);
            }
        }
        close();
        on_disk = false;
        db = memory;
        if (db == nullptr || !settings_file::exec(db, kCreateTable) || !prepare()) {
            log::error("settings: cannot start an in-memory store; settings are not kept");
            close();
        }
    }

    // Runs one statement; `bind` fills parameters. Keys and values only ever travel as bound
    // parameters, never as SQL text.
    template <class Bind>
    int run(sqlite3_stmt* stmt, Bind&& bind) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        bind(stmt);
        const int rc = sqlite3_step(stmt);
        sqlite3_reset(stmt);
        return rc;
    }

    // Every commit that reached the file, a set outside a batch or a batch's end.
    void committed() {
        if (commits_left < 0 || !on_disk) return;
        if (--commits_left == 0) ::raise(SIGKILL);
    }

    template <class Bind>
    bool write(sqlite3_stmt* Impl::*which, Bind&& bind) {
        std::lock_guard lock(mutex);
        if (db == nullptr) return false;
        const int rc = run(this->*which, bind);
        if (rc == SQLITE_DONE) {
            if (batch_depth == 0) committed();
            return on_disk || memory_requested;
        }
        if (batch_depth > 0) batch_failed = true;
        if (!on_disk || !settings_file::is_storage_failure(rc)) {
            log::warn("settings: a setting could not be saved");
            return false;
        }
        fall_back_to_memory();
        if (db != nullptr) run(this->*which, bind);
        return false;
    }

    // Calls `use(stmt)` with the key's row when it exists; returns what `use` returned, else nullopt.
    template <class Use>
    auto read(std::string_view key, Use&& use) -> decltype(use(select)) {
        std::lock_guard lock(mutex);
        if (db == nullptr) return std::nullopt;
        sqlite3_reset(select);
        bind_key(select, key);
        decltype(use(select)) result;
        const int rc = sqlite3_step(select);
        if (rc == SQLITE_ROW) {
            result = use(select);
        } else if (rc != SQLITE_DONE && !read_error_logged) {
            read_error_logged = true;
            log::warn("settings: reading the settings failed; using defaults");
        }
        sqlite3_reset(select);
        sqlite3_clear_bindings(select);
        return result;
    }

    static void bind_key(sqlite3_stmt* stmt, std::string_view key) { bind_text(stmt, 1, key); }

    // The plain store's read: the value when the key holds one of type T.
    template <class T>
    std::optional<T> plain_get(std::string_view key) const {
        std::lock_guard lock(mutex);
        auto it = values.find(key);
        if (it == values.end()) return std::nullopt;
        if (const T* v = std::get_if<T>(&it->second)) return *v;
        return std::nullopt;
    }

    bool plain_set(std::string_view key, Value value) {
        std::lock_guard lock(mutex);
        auto it = values.find(key);
        if (it == values.end()) values.emplace(std::string(key), std::move(value));
        else it->second = std::move(value);
        return true;
    }

    // An empty view may have a null data(), which SQLite would bind as NULL rather than "".
    static void bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
        sqlite3_bind_text64(stmt, index, text.empty() ? "" : text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
    }
};

namespace {

std::optional<std::int32_t> as_int(sqlite3_stmt* row) {
    if (sqlite3_column_type(row, 0) != SQLITE_INTEGER) return std::nullopt;
    const sqlite3_int64 value = sqlite3_column_int64(row, 0);
    // Wider integers can only come from another writer; they are not a valid game integer.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<float> as_float(sqlite3_stmt* row) {
    if (sqlite3_column_type(row, 0) != SQLITE_FLOAT) return std::nullopt;
    const double value = sqlite3_column_double(row, 0);
    if (std::isfinite(value) && std::fabs(value) > FLT_MAX) return std::nullopt;  // not a float we wrote
    return static_cast<float>(value);
}

std::optional<std::string> as_string(sqlite3_stmt* row) {
    if (sqlite3_column_type(row, 0) != SQLITE_TEXT) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, 0)));
}

std::optional<bool> as_any(sqlite3_stmt* row) {
    const int type = sqlite3_column_type(row, 0);
    if (type == SQLITE_INTEGER) return as_int(row).has_value();
    if (type == SQLITE_FLOAT) return as_float(row).has_value();
    return type == SQLITE_TEXT;
}

}  // namespace

SettingsStore::SettingsStore(const fs::path& file) : impl_(std::make_unique<Impl>(file)) {
    // The crash test of saved progress sets this to kill the game right after its Nth commit.
    if (const char* n = std::getenv("QT_SETTINGS_KILL_AFTER_COMMITS"); n && *n) impl_->commits_left = std::atoi(n);
}

void SettingsStore::begin_batch() {
    impl_->mutex.lock();
    if (impl_->plain) return;  // its sets cannot fail, so a batch holds only the lock
    if (impl_->batch_depth++ > 0 || impl_->db == nullptr) return;
    impl_->batch_failed = false;
    if (!settings_file::exec(impl_->db, "BEGIN IMMEDIATE")) {
        log::warn("settings: cannot start a change of several settings; each is saved on its own");
    }
}

bool SettingsStore::end_batch() {
    bool ok = true;
    if (impl_->plain) {
        impl_->mutex.unlock();
        return true;
    }
    if (--impl_->batch_depth == 0 && impl_->db != nullptr) {
        if (sqlite3_get_autocommit(impl_->db) == 0) {
            if (impl_->batch_failed || !settings_file::exec(impl_->db, "COMMIT")) {
                settings_file::exec(impl_->db, "ROLLBACK");
                log::warn("settings: a change of several settings could not be saved; none of it was");
                ok = false;
            } else {
                impl_->committed();
            }
        }
        ok = ok && !impl_->batch_failed && (impl_->on_disk || impl_->memory_requested);
    }
    impl_->mutex.unlock();
    return ok;
}

std::vector<std::string> SettingsStore::keys() const {
    std::vector<std::string> out;
    std::lock_guard lock(impl_->mutex);
    if (impl_->plain) {
        // As read back from a database: a key's text ends at its first NUL.
        for (const auto& [key, value] : impl_->values) out.emplace_back(key.c_str());
        return out;
    }
    if (!impl_->db) return out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(impl_->db, "SELECT key FROM settings ORDER BY key", -1, &stmt, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        if (const auto* text = sqlite3_column_text(stmt, 0)) out.emplace_back(reinterpret_cast<const char*>(text));
    sqlite3_finalize(stmt);
    return out;
}

SettingsStore::SettingsStore(const fs::path& file, ReadOnly) : impl_(std::make_unique<Impl>(file, true)) {}

SettingsStore SettingsStore::in_memory() {
    return SettingsStore(kMemory);
}

SettingsStore SettingsStore::read_only(const fs::path& file) {
    return SettingsStore(file, ReadOnly{});
}

bool SettingsStore::lost_saved_values() const {
    return impl_->lost;
}

bool SettingsStore::loaded() const {
    return impl_->loaded;
}

SettingsStore::~SettingsStore() = default;

bool SettingsStore::has(std::string_view key) const {
    if (impl_->plain) {
        std::lock_guard lock(impl_->mutex);
        return impl_->values.find(key) != impl_->values.end();
    }
    return impl_->read(key, as_any).value_or(false);
}
bool SettingsStore::has_int(std::string_view key) const {
    if (impl_->plain) return impl_->plain_get<std::int32_t>(key).has_value();
    return impl_->read(key, as_int).has_value();
}
bool SettingsStore::has_float(std::string_view key) const {
    if (impl_->plain) return impl_->plain_get<float>(key).has_value();
    return impl_->read(key, as_float).has_value();
}
bool SettingsStore::has_string(std::string_view key) const {
    if (impl_->plain) return impl_->plain_get<std::string>(key).has_value();
    return impl_->read(key, as_string).has_value();
}

std::int32_t SettingsStore::get_int(std::string_view key, std::int32_t fallback) const {
    if (impl_->plain) return impl_->plain_get<std::int32_t>(key).value_or(fallback);
    return impl_->read(key, as_int).value_or(fallback);
}

float SettingsStore::get_float(std::string_view key, float fallback) const {
    if (impl_->plain) return impl_->plain_get<float>(key).value_or(fallback);
    return impl_->read(key, as_float).value_or(fallback);
}

std::string SettingsStore::get_string(std::string_view key, std::string_view fallback) const {
    auto value = impl_->plain ? impl_->plain_get<std::string>(key) : impl_->read(key, as_string);
    return value ? std::move(*value) : std::string(fallback);
}

bool SettingsStore::set_int(std::string_view key, std::int32_t value) {
    if (impl_->plain) return impl_->plain_set(key, value);
    return impl_->write(&Impl::upsert, [&](sqlite3_stmt* stmt) {
        Impl::bind_key(stmt, key);
        sqlite3_bind_int64(stmt, 2, value);
    });
}

bool SettingsStore::set_float(std::string_view key, float value) {
    if (std::isnan(value)) {
        // SQLite turns NaN into NULL, which would read back as a missing key.
        log::warn("settings: refused to save a NaN float");
        std::lock_guard lock(impl_->mutex);
        if (impl_->batch_depth > 0) impl_->batch_failed = true;  // a batch is saved whole or not at all
        return false;
    }
    if (impl_->plain) return impl_->plain_set(key, value);
    return impl_->write(&Impl::upsert, [&](sqlite3_stmt* stmt) {
        Impl::bind_key(stmt, key);
        sqlite3_bind_double(stmt, 2, static_cast<double>(value));
    });
}

bool SettingsStore::set_string(std::string_view key, std::string_view value) {
    if (impl_->plain) return impl_->plain_set(key, std::string(value));
    return impl_->write(&Impl::upsert, [&](sqlite3_stmt* stmt) {
        Impl::bind_key(stmt, key);
        Impl::bind_text(stmt, 2, value);
    });
}

bool SettingsStore::erase(std::string_view key) {
    if (impl_->plain) {
        std::lock_guard lock(impl_->mutex);
        if (auto it = impl_->values.find(key); it != impl_->values.end()) impl_->values.erase(it);
        return true;
    }
    return impl_->write(&Impl::remove, [&](sqlite3_stmt* stmt) { Impl::bind_key(stmt, key); });
}

bool SettingsStore::clear() {
    if (impl_->plain) {
        std::lock_guard lock(impl_->mutex);
        impl_->values.clear();
        return true;
    }
    return impl_->write(&Impl::remove_all, [](sqlite3_stmt*) {});
}

bool SettingsStore::persistent() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->on_disk;
}

}  // namespace qt
