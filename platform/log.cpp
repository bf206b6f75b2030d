#include "platform/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>

namespace qt::log {
namespace {

struct State {
    std::mutex mutex;  // guards file_fd and keeps lines from interleaving
    int file_fd = -1;
    std::atomic<Level> threshold{Level::info};
    std::atomic<bool> to_stderr{true};
};

// Never destroyed: static destructors and threads that outlive main() may still log.
State& state() {
    static State* s = new State;
    return *s;
}

const char* level_name(Level level) {
    switch (level) {
        case Level::debug:
            return "debug";
        case Level::info:
            return "info";
        case Level::warn:
            return "warn";
        case Level::error:
            return "error";
    }
    return "?";
}

// A short write (signal, full pipe) must not cut a line, or two threads' lines would mix.
void write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere left to report a failing log
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

void write(Level level, std::string_view text) {
    State& s = state();
    if (level < s.threshold.load(std::memory_order_relaxed)) return;
    try {
        std::string line;
        line.reserve(text.size() + 10);
        line += '[';
        line += level_name(level);
        line += "] ";
        // One call, one line: control characters in a message would forge or split lines.
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            line += (byte < 0x20 && c != '\t') || byte == 0x7f ? '?' : c;
        }
        line += '\n';

        std::lock_guard lock(s.mutex);
        if (s.to_stderr.load(std::memory_order_relaxed)) write_fully(STDERR_FILENO, line.data(), line.size());
        if (s.file_fd >= 0) write_fully(s.file_fd, line.data(), line.size());
    } catch (...) {
        // Out of memory or a broken lock: the line is dropped, the game carries on.
    }
}

void set_file(const std::filesystem::path& file) {
    State& s = state();
    int fd = -1;
    if (!file.empty()) {
        // O_APPEND: each line lands whole at the end even if another process shares the file.
        fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    try {
        std::lock_guard lock(s.mutex);
        if (s.file_fd >= 0) ::close(s.file_fd);
        s.file_fd = fd;
    } catch (...) {
        if (fd >= 0) ::close(fd);
        return;
    }
    if (!file.empty() && fd < 0) write(Level::warn, "log: cannot open the log file; logging to stderr only");
}

void set_threshold(Level level) {
    state().threshold.store(level, std::memory_order_relaxed);
}

void set_stderr(bool enabled) {
    state().to_stderr.store(enabled, std::memory_order_relaxed);
}

}  // namespace qt::log
