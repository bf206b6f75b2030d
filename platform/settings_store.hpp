#pragma once
// The saved progress: a small key-value store in one SQLite file in the data folder (a store
// asked for in memory is a plain map).
//
// Each key holds one value of one type: a 32-bit integer, a float or a string. Reading a key as
// another type than it holds behaves as a missing key, so a renamed or retyped setting falls back to
// its default instead of being misread. Every set is on disk before it returns.
//
// The store never stops the game: a damaged file is moved aside (kept, never deleted) and a fresh
// store starts; a file that cannot be written leaves the store working in memory only. Both are logged.
// Thread-safe: calls are serialised.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <string_view>
#include <utility>

namespace qt {

class SettingsStore {
  public:
    // Opens or creates `file`; ":memory:" keeps everything in memory and saves nothing.
    explicit SettingsStore(const std::filesystem::path& file);
    static SettingsStore in_memory();
    // The saved values of `file` in a store held in memory: the file is opened read-only and never
    // written, moved or created (tools that only look use this). A file that cannot be read, or is
    // damaged, gives an empty store whose loaded() is false.
    static SettingsStore read_only(const std::filesystem::path& file);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // True when the key holds a value of any type.
    bool has(std::string_view key) const;
    bool has_int(std::string_view key) const;
    bool has_float(std::string_view key) const;
    bool has_string(std::string_view key) const;

    // `fallback` when the key is missing or holds another type.
    std::int32_t get_int(std::string_view key, std::int32_t fallback = 0) const;
    float get_float(std::string_view key, float fallback = 0.0f) const;
    std::string get_string(std::string_view key, std::string_view fallback = {}) const;

    // Replaces whatever the key held, whatever its type. True once the change is on disk (for a
    // ":memory:" store: once it is held). False when it is held in memory only because the file
    // cannot be written, or when it was refused (a NaN float, which the file cannot represent).
    bool set_int(std::string_view key, std::int32_t value);
    bool set_float(std::string_view key, float value);
    bool set_string(std::string_view key, std::string_view value);
    // Same durability and result as a set; removing a missing key succeeds.
    bool erase(std::string_view key);
    bool clear();

    // Every key held, in key order (tools print the saved progress with it).
    std::vector<std::string> keys() const;

    // False when nothing reaches disk: a ":memory:" store, or one that lost its file.
    bool persistent() const;
    // True when a settings file was there but its saved values could not be read at the start: it
    // was damaged (and moved aside) or empty (0 bytes). The game tells the player.
    bool lost_saved_values() const;
    // For a read_only() store: whether the file's values were loaded.
    bool loaded() const;

  private:
    struct ReadOnly {};
    SettingsStore(const std::filesystem::path& file, ReadOnly);
    friend class SettingsBatch;
    void begin_batch();
    bool end_batch();

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Several settings that belong together, saved in one commit: every set between its start and
// commit() (or its end) reaches the file together or not at all, so a kill leaves all or none.
// Reads inside see the new values. Batches nest; only the outermost commits. Other threads' sets
// wait until it ends.
class SettingsBatch {
  public:
    explicit SettingsBatch(SettingsStore& store) : store_(&store) { store_->begin_batch(); }
    ~SettingsBatch() { commit(); }
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
    // True once every set of the batch is on disk; a second call does nothing and returns true.
    bool commit() {
        if (!store_) return true;
        SettingsStore* s = std::exchange(store_, nullptr);
        return s->end_batch();
    }

  private:
    SettingsStore* store_;
};

}  // namespace qt
