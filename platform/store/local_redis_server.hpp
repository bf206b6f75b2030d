#pragma once
// A private redis-server for tests, benchmarks and load runs: started from PATH on a free
// loopback port in its own temporary folder, killed and the folder removed on destruction. The
// server is also killed by the kernel when the thread that started it dies (PR_SET_PDEATHSIG), so
// a crashed test never leaves one running.

#include <filesystem>
#include <string>
#include <vector>
#include <sys/types.h>
#include <vector>

namespace qt::store {

// A loopback port nothing listens on right now (the system picks it).
int free_loopback_port();

class LocalRedisServer {
public:
    // Throws std::runtime_error when redis-server is missing or does not answer within 5 s.
    // With `append_only`, every acknowledged write is on disk before its answer (appendfsync
    // always), so a killed server restarts with it.
    // `extra_args` go on the server's command line (cluster mode, for instance).
    explicit LocalRedisServer(bool append_only = true, std::string password = {}, std::vector<std::string> extra_args = {});
    ~LocalRedisServer();
    LocalRedisServer(const LocalRedisServer&) = delete;
    LocalRedisServer& operator=(const LocalRedisServer&) = delete;

    static bool available();  // redis-server is on PATH

    int port() const { return port_; }
    const std::filesystem::path& dir() const { return dir_; }
    bool running() const { return pid_ > 0; }
    std::string url() const { return "redis://127.0.0.1:" + std::to_string(port_); }

    void kill();     // SIGKILL, keeps the folder
    // Same port and folder; `extra` options for the new server (for example a slow load). Returns
    // once the server answers PING (its data loaded), or at once without `wait`.
    void restart(const std::vector<std::string>& extra = {}, bool wait = true);

private:
    void start(const std::vector<std::string>& extra = {});
    bool wait_ready();

    std::filesystem::path dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool append_only_;
    std::string password_;
    std::vector<std::string> extra_args_;
};

}  // namespace qt::store
