#pragma once
// The embedded store: the whole tree in this process, behind one lock. Several clients connect to
// one database (that is how tests play several players at once); each client has its own main
// queue for listener calls. Writes, reads and transactions complete before the call returns.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/store/client.hpp"

namespace qt::store {

class EmbeddedClient;

class EmbeddedDatabase : public std::enable_shared_from_this<EmbeddedDatabase> {
public:
    // A new database. With a file, the tree is loaded from it (std::runtime_error when the file is
    // not a valid tree; it is then left untouched) and written back, whole and synced, after every
    // write; a write that cannot be saved is not applied and its caller gets an error.
    static std::shared_ptr<EmbeddedDatabase> create(std::shared_ptr<const Rules> rules = {},
                                                    std::filesystem::path file = {});
    // The process's database for `file` ("" for the in-memory one), made on first use with `rules`.
    static std::shared_ptr<EmbeddedDatabase> shared(const std::string& file, std::shared_ptr<const Rules> rules);

    std::shared_ptr<Client> connect(ClientOptions options = {});

private:
    friend class EmbeddedClient;
    struct Listener {
        ListenerId id;
        Path path;
        std::weak_ptr<EmbeddedClient> client;
        std::shared_ptr<ValueHandler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
        std::optional<nlohmann::json> last;  // value of the last call; nullopt before the first
    };
    using Delivery = std::function<void()>;

    EmbeddedDatabase(std::shared_ptr<const Rules> rules, std::filesystem::path file);

    // `base`: for a transaction, the node's value that its function computed on (null when it was
    // missing); the rules then see only the children that differ, as on the Redis store.
    std::optional<std::string> apply_locked(const Path& path, nlohmann::json value, std::size_t value_bytes,
                                            const nlohmann::json* base = nullptr);
    std::optional<nlohmann::json> value_at_locked(const Path& path) const;
    void notify_locked(const Path& path, std::vector<Delivery>& out);
    Delivery delivery_locked(Listener& l, nlohmann::json current_or_null);
    bool persist_locked();  // false when the file could not be written

    std::shared_ptr<const Rules> rules_;
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json root_ = nlohmann::json::object();
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
    bool persist_failed_ = false;  // set by apply_locked when the tree could not be saved
};

}  // namespace qt::store
