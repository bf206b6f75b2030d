/*
 * Builds Redis clients from an address and shuts them down. connect_redis picks the parser by the
 * scheme and hands the parsed address to a new client together with the options. Shutdown goes in
 * a fixed order: stop the command thread, fail what it left queued, stop the subscriber thread,
 * then drop the listeners.
 */
#include "platform/store/redis_store.hpp"

#include <unistd.h>

#include "platform/store/redis_client.hpp"

namespace qt::store {
namespace redis_detail {

void RedisClient::close() {
    {
        // The flag flips under jobs_mutex_, so a thread that tests it under that lock before
        // waiting cannot miss the notify. A second close returns here.
        std::lock_guard lock(jobs_mutex_);
        if (closed_.exchange(true)) return;
        jobs_cv_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    std::deque<Job> left;
    {
        std::lock_guard lock(jobs_mutex_);
        // Swapped out so that the failure callbacks run without jobs_mutex_ held.
        left.swap(jobs_);
    }
    for (auto& job : left) job.fail(Error{ErrorKind::closed, "client closed"});
    if (subscriber_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
        subscriber_.join();
    }
    {
        std::lock_guard lock(listen_mutex_);
        for (auto& [id, l] : listeners_) l.alive->store(false);
        listeners_.clear();
    }
    // Closed only after the subscriber thread has been joined, so the descriptor is not pulled
    // away while that thread waits on it.
    if (wake_fd_ >= 0) ::close(wake_fd_);
    wake_fd_ = -1;
}

}  // namespace redis_detail

RedisAddress parse_redis_url(std::string_view url) {
    constexpr std::string_view scheme = "redis://";
    if (!url.starts_with(scheme)) throw std::invalid_argument("store address must start with redis://");
    std::string_view rest = url.substr(scheme.size());
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    if (rest.find('@') != std::string_view::npos)
        throw std::invalid_argument("store address must not hold a password; use the setting or QT_STORE_PASSWORD");
    RedisAddress a;
    auto colon = rest.rfind(':');
    // Without a colon, `colon` is npos, so substr takes the whole text as the host and the port
    // stays 6379.
    a.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
        const std::string port(rest.substr(colon + 1));
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        // *end catches trailing text: "70x" stops at the x and is refused, as are an empty port
        // and 70000.
        if (port.empty() || *end || p < 1 || p > 65535) throw std::invalid_argument("store address has a bad port");
        a.port = static_cast<int>(p);
    }
    if (a.host.empty()) throw std::invalid_argument("store address has no host");
    return a;
}

std::shared_ptr<Client> connect_redis(std::string_view url, ClientOptions options) {
    return std::make_shared<redis_detail::RedisClient>(url.starts_with("redis-cluster://") ? parse_cluster_url(url) : parse_redis_url(url),
                                                       std::move(options));
}

}  // namespace qt::store
