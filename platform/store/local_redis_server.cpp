/*
 * Runs a redis-server as a child process and tracks it through pid_, which is positive while a
 * child is held and -1 once it has been reaped. The constructor makes the folder, then probes a
 * port, starts the server and waits for its PING, repeating with a new port on failure. start()
 * overwrites pid_, so the old child must be gone first, which is why restart() calls kill() before
 * it.
 */
#include "platform/store/local_redis_server.hpp"

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <hiredis/hiredis.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qt::store {

// Binding to port 0 makes the system choose a port, which getsockname reads back. The socket is
// closed before returning, so the port is not reserved for the caller.
int free_loopback_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}


bool LocalRedisServer::available() { return std::system("command -v redis-server >/dev/null 2>&1") == 0; }

LocalRedisServer::LocalRedisServer(bool append_only, std::string password, std::vector<std::string> extra_args)
    : append_only_(append_only), password_(std::move(password)), extra_args_(std::move(extra_args)) {
    char tmpl[] = "/tmp/qt-redis-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a folder for redis-server");
    dir_ = tmpl;
    // The port may be taken between the probe and the start: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_loopback_port();
        start();
        if (wait_ready()) return;
        // Does nothing when wait_ready() has already reaped a server that exited by itself.
        kill();
    }
    // The destructor does not run when the constructor throws, so the folder is removed here.
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("redis-server did not start");
}

// The server is stopped first so that it cannot write into the folder during removal. The error
// code keeps remove_all from throwing out of a destructor.
LocalRedisServer::~LocalRedisServer() {
    kill();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// `extra` goes last and is not stored, so it holds for this start only, unlike extra_args_.
void LocalRedisServer::start(const std::vector<std::string>& extra) {
    std::vector<std::string> args{"redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
                                  "--dir", dir_.string(), "--save", "", "--daemonize", "no",
                                  "--logfile", (dir_ / "redis.log").string()};
    if (append_only_) {
        args.insert(args.end(), {"--appendonly", "yes", "--appendfsync", "always"});
    }
    if (!password_.empty()) args.insert(args.end(), {"--requirepass", password_});
    args.insert(args.end(), extra_args_.begin(), extra_args_.end());
    args.insert(args.end(), extra.begin(), extra.end());
    // Taken before the fork: if the parent dies before the child's prctl takes effect, no signal
    // comes, but getppid() then differs and the child exits.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start redis-server");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("redis-server", argv.data());
        // Reached only when exec fails; wait_ready() sees the exit and returns false without
        // waiting out its 5 s.
        _exit(127);
    }
}

bool LocalRedisServer::wait_ready() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        // A child that has exited, for example because its port was taken, is reaped here.
        // Clearing pid_ keeps kill() from signalling a process that later gets the same id.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        redisContext* c = redisConnectWithTimeout("127.0.0.1", port_, timeval{0, 200000});
        if (c && !c->err) {
            // Must come before PING, which a server with a password refuses until the connection
            // has logged in.
            if (!password_.empty()) freeReplyObject(redisCommand(c, "AUTH %s", password_.c_str()));
            auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
            // A server still loading its file answers -LOADING; wait for PONG.
            const bool ok = r && r->type == REDIS_REPLY_STATUS;
            if (r) freeReplyObject(r);
            redisFree(c);
            if (ok) return true;
        } else if (c) {
            redisFree(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void LocalRedisServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waiting for the end leaves no zombie and ensures the port and files are released before a
    // restart uses them again.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void LocalRedisServer::restart(const std::vector<std::string>& extra, bool wait) {
    kill();
    start(extra);
    if (wait && !wait_ready()) throw std::runtime_error("redis-server did not restart");
}

}  // namespace qt::store
