/*
 * Chooses a store back end from the address text and supplies what the back ends share: references
 * into the tree and the routing of callbacks. Completions and listener calls are routed
 * separately, since only completions depend on completions_on_main_queue. Either kind runs on the
 * calling thread when it is not posted.
 */
#include "platform/store/client.hpp"

#include <stdexcept>

#include "platform/store/embedded_store.hpp"
#include "platform/store/redis_store.hpp"

namespace qt::store {

const char* to_string(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::refused: return "refused";
        case ErrorKind::unavailable: return "unavailable";
        case ErrorKind::timeout: return "timeout";
        case ErrorKind::bad_data: return "bad data";
        case ErrorKind::closed: return "closed";
    }
    return "error";
}

// Needs the client to be held by a shared_ptr already; shared_from_this throws std::bad_weak_ptr
// otherwise.
Reference Client::root() { return Reference(shared_from_this(), {}); }

Reference Client::at(std::string_view slash_path) { return Reference(shared_from_this(), split_path(slash_path)); }

void Client::complete(std::function<void()> fn) const {
    if (options_.completions_on_main_queue && options_.main_queue)
        options_.main_queue->post(std::move(fn));
    else
        fn();
}

void Client::deliver(std::function<void()> fn) const {
    if (options_.main_queue)
        options_.main_queue->post(std::move(fn));
    else
        fn();
}

std::shared_ptr<Client> connect(std::string_view url, ClientOptions options) {
    if (url == "embedded" || url == "memory:") {
        return EmbeddedDatabase::shared(options.data_file, options.rules)->connect(std::move(options));
    }
    if (url.starts_with("embedded:")) {
        // Skips the 9 characters of "embedded:", so "embedded:save.json" opens save.json,
        // replacing a data_file the caller set.
        options.data_file = std::string(url.substr(9));
        return EmbeddedDatabase::shared(options.data_file, options.rules)->connect(std::move(options));
    }
    if (url.starts_with("redis://") || url.starts_with("redis-cluster://")) return connect_redis(url, std::move(options));
    throw std::invalid_argument("store address must be embedded, memory:, redis://HOST:PORT or redis-cluster://HOST:PORT,...");
}

}  // namespace qt::store
