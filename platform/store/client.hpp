#pragma once
// A connection to the online store. Two back ends share this interface: the embedded store (in
// this process, the default) and the Redis store. Open one with `connect`.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/main_queue.hpp"
#include "platform/store/path.hpp"
#include "platform/store/reference.hpp"
#include "platform/store/rules.hpp"

namespace qt::store {

struct ClientOptions {
    // Listener calls are posted here; the main loop drains it once per frame. Must outlive the
    // client. When null, listener calls run on a store thread (tools and benchmarks only).
    MainQueue* main_queue = nullptr;
    // Also post completions of reads, writes and transactions to `main_queue`.
    bool completions_on_main_queue = false;
    // Longest wait for one operation, including reconnecting; then it fails with `timeout`.
    std::chrono::milliseconds timeout{5000};
    // The game's write rules; null allows what the store's shape checks allow.
    std::shared_ptr<const Rules> rules;
    // Redis only: the user name and password from the settings (`AUTH user password`); empty ones
    // take $QT_STORE_USER and $QT_STORE_PASSWORD; no user name logs in as the server's default
    // user. The password is never logged.
    std::string user;
    std::string password;
    // Redis only: a client that only reads (checkers, tools): it calls none of the store's
    // functions, so it runs on a server whatever its rules, and refuses writes and transactions.
    bool read_only = false;
    // Redis only: prefix of every key and notice channel, so several games can share a server.
    // It must not hold the glob characters * ? [ ] \ (listeners subscribe to patterns under it).
    std::string key_prefix = "qt";
    // Redis only: acknowledged durability. With `wait_replicas` above 0 a write or a commit reports
    // success only once that many replicas hold it (WAIT after the write); when fewer confirm it
    // within `wait_timeout`, the caller gets an `unavailable` error saying the write was made on
    // the primary but not confirmed, never success. 0 (the default) takes $QT_STORE_WAIT_REPLICAS
    // when set; the timeout then $QT_STORE_WAIT_MS. Durability on the server's own disk is the
    // server's setting (appendfsync always; docs/store.md).
    int wait_replicas = 0;
    std::chrono::milliseconds wait_timeout{500};
    // Tools and tests only: the server-time placeholder is written as this time in milliseconds
    // instead of the store's clock (0: the store's clock), on either back end.
    std::int64_t fixed_server_time_ms = 0;
    // Embedded only: file that keeps the tree between runs (written after every write); empty keeps
    // it in memory.
    std::string data_file;
};

// What a write puts at a path: a JSON value, or the server's clock.
struct WriteValue {
    nlohmann::json value;
    bool server_time = false;
};

class Client : public std::enable_shared_from_this<Client> {
public:
    virtual ~Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Reference root();
    // Reference at a trusted constant path such as "Groups"; outside input goes through child().
    Reference at(std::string_view slash_path);

    // Path-level operations behind Reference.
    virtual void write(const Path& path, WriteValue value, Completion done) = 0;
    virtual void read(const Path& path, ReadCallback done) = 0;
    virtual ListenerId listen(const Path& path, ValueHandler handler) = 0;
    virtual void unlisten(const Path& path, ListenerId id) = 0;
    virtual void transaction(const Path& path, TransactionFn fn, TransactionCallback done) = 0;

    // Stops the client's threads and drops its listeners and queued work (which fail with
    // `closed`). Idempotent; the destructor calls it.
    virtual void close() = 0;

    const ClientOptions& options() const { return options_; }

protected:
    explicit Client(ClientOptions options) : options_(std::move(options)) {}

    // Runs `fn` now, or posts it to the main queue when the options ask for that.
    void complete(std::function<void()> fn) const;
    // Posts a listener call to the main queue (or runs it now without one).
    void deliver(std::function<void()> fn) const;

    ClientOptions options_;
};

// "embedded" or "memory:" (the process's embedded store; persisted to options.data_file when set),
// "embedded:FILE" (the embedded store kept in FILE), "redis://HOST:PORT", or
// "redis-cluster://HOST:PORT[,HOST:PORT...]" (a Redis Cluster, by any of its nodes). Throws
// std::invalid_argument for any other text.
std::shared_ptr<Client> connect(std::string_view url, ClientOptions options = {});

}  // namespace qt::store
