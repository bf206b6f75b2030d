#pragma once
// Analytics: named events with one integer parameter of the event's own name, plus the service's
// standard events (login, level up, level end, join group). Here they go to a JSON-lines file in
// the data folder, one event a line; an Android build would send them to its service.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace qt {

class Analytics {
public:
    virtual ~Analytics() = default;
    // A game event: {"event": name, "params": {name: value}}.
    void event(std::string_view name, int value) { log(name, {{std::string(name), value}}); }
    // Standard events and their parameter names.
    void login() { log("login", nlohmann::json::object()); }
    void level_up(std::string_view character, int level) {
        log("level_up", {{"character", std::string(character)}, {"level", level}});
    }
    void level_end(std::string_view character, int level) {
        log("level_end", {{"character", std::string(character)}, {"level", level}});
    }
    void join_group(std::string_view group_id) { log("join_group", {{"group_id", std::string(group_id)}}); }

    virtual void log(std::string_view name, const nlohmann::json& params) = 0;
};

// Keeps events in memory (tests, the simulator).
class MemoryAnalytics : public Analytics {
public:
    struct Entry {
        std::string name;
        nlohmann::json params;
    };
    void log(std::string_view name, const nlohmann::json& params) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::string(name), params});
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    int count(std::string_view name) const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// Appends {"time": unix seconds, "event": name, "params": {...}} lines to a file.
class FileAnalytics : public Analytics {
public:
    explicit FileAnalytics(std::filesystem::path file) : file_(std::move(file)) {}
    void log(std::string_view name, const nlohmann::json& params) override;

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

}  // namespace qt
