/*
 * Counts events held in memory by name, and appends events to a file as JSON, one per line, each
 * under a lock so that threads sharing an object do not collide.
 */
#include "platform/analytics.hpp"

#include <chrono>
#include <fstream>

#include "platform/log.hpp"

namespace qt {

int MemoryAnalytics::count(std::string_view name) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& e : entries_)
        if (e.name == name) ++n;
    return n;
}

void FileAnalytics::log(std::string_view name, const nlohmann::json& params) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    nlohmann::json line = {{"time", std::chrono::duration_cast<std::chrono::seconds>(now).count()},
                           {"event", std::string(name)},
                           {"params", params}};
    std::lock_guard lock(mutex_);
    std::ofstream out(file_, std::ios::app);
    if (!out) {
        log::warn("analytics: cannot write the event file");
        return;
    }
    // dump without an indent escapes line breaks inside strings, so an event stays on one line.
    out << line.dump() << '\n';
}

}  // namespace qt
