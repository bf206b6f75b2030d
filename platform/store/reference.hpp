#pragma once
// A reference names one node of the store by its path; making one does no I/O. Every operation is
// asynchronous: its continuation may run on a store thread, or on the client's main queue when the
// client was opened with `completions_on_main_queue`.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/store/error.hpp"
#include "platform/store/path.hpp"
#include "platform/store/snapshot.hpp"

namespace qt::store {

class Client;

// The value that the store replaces with its own clock, in milliseconds since the epoch.
struct ServerTime {};

using ListenerId = std::uint64_t;
using ReadCallback = std::function<void(const SnapshotResult&)>;
// Listener calls always run on the client's main queue.
using ValueHandler = std::function<void(const SnapshotResult&)>;

// What a transaction function decides after seeing the node's current value.
struct TransactionStep {
    bool abort = false;
    nlohmann::json value;  // the node's new value when not aborted
    static TransactionStep write(nlohmann::json v) { return {false, std::move(v)}; }
    static TransactionStep cancel() { return {true, {}}; }
};
// May run several times (once per attempt) and on any thread; it must only compute.
using TransactionFn = std::function<TransactionStep(const Snapshot& current)>;
struct TransactionResult {
    bool committed = false;  // false: aborted by the function, or an error
    Snapshot snapshot;       // the value written, or the value the function saw last
    std::optional<Error> error;
};
using TransactionCallback = std::function<void(const TransactionResult&)>;

class Reference {
public:
    Reference() = default;
    Reference(std::shared_ptr<Client> client, Path path);

    // One key; a key with "/" or other characters outside the key set is kept as one (invalid)
    // key, so every operation on it is refused rather than reaching another node.
    Reference child(std::string_view key) const;
    Reference parent() const;
    Reference root() const;
    // A child with a new push key (no I/O).
    Reference push() const;

    std::string key() const;  // "" for the root
    const Path& path() const { return path_; }
    bool valid() const { return client_ != nullptr; }
    Client& client() const { return *client_; }

    void set_value(std::string_view text, Completion done = {}) const;
    void set_value(std::int32_t number, Completion done = {}) const;
    void set_value(ServerTime, Completion done = {}) const;
    // Writes a whole subtree from JSON text; text that is not JSON is refused.
    void set_raw_json(std::string_view json_text, Completion done = {}) const;
    void set_json(nlohmann::json value, Completion done = {}) const;

    void get(ReadCallback done) const;

    // Called once soon after with the current snapshot, then after changes at or below this node
    // (quick changes may be merged into one call, and a call never repeats the value of the one
    // before, except after a reconnection). Removal takes this reference's path and the id.
    ListenerId add_value_listener(ValueHandler handler) const;
    void remove_value_listener(ListenerId id) const;

    // Read, compute, write; the write happens only if nothing at, above or below the node changed
    // since the read, otherwise the function runs again on the new value.
    void run_transaction(TransactionFn fn, TransactionCallback done) const;

private:
    std::shared_ptr<Client> client_;
    Path path_;
};

}  // namespace qt::store
