#pragma once
// One blocking connection to a redis-server and the calls of the store's functions over it.
// Internal to the Redis store (redis_*.cpp).

#include <hiredis/hiredis.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/store/cluster_router.hpp"
#include "platform/store/redis_scripts.hpp"
#include "platform/store/redis_store.hpp"

namespace qt::store::redis_detail {

using Clock = std::chrono::steady_clock;

struct ConnectionLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct BadData : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ReplyDeleter {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

timeval to_timeval(std::chrono::milliseconds ms);

std::string reply_text(const redisReply* r);

// One blocking connection. Every failure of the socket (including a timeout, after which the
// reply stream cannot be trusted) throws ConnectionLost; the owner then reconnects.
// Opened with a cluster's address it is a connection to each node, as the slots of the calls
// need them (cluster_router.hpp): a call goes to the node serving the slot of its keys, and a
// pipeline whose calls address several slots goes out as one batch per slot, in order.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { drop(); }
    bool connected() const { return cluster_ ? cluster_->has_map() : ctx_ != nullptr; }
    void drop();
    // Cluster only: runs on each node's new connection (the library check), may throw BadData.
    void set_node_check(ClusterRouter::OpenHook check) { node_check_ = std::move(check); }
    // Cluster only: how long one call may take, redirections included (the client's timeout).
    // Without it, the timeout given to open() is used.
    void set_call_timeout(std::chrono::milliseconds t) { call_timeout_ = t; }
    bool is_cluster() const { return cluster_ != nullptr; }
    // Cluster only: the slot map is read again before the next call.
    void refresh_map() {
        if (cluster_) cluster_->mark_stale();
    }

    // Returns an error text (never holding the password) or "" on success.
    std::string open(const RedisAddress& address, std::chrono::milliseconds timeout, const std::string& user,
                     const std::string& password);

    // A server that is still loading its data after a restart answers "LOADING" and runs nothing:
    // the command (or the whole pipeline) is sent again after a short pause, for up to the
    // connection's timeout, so a restart costs a wait, not an error.
    Reply command(const std::vector<std::string>& args);

    // Sends every command in one write and reads their replies in order: one round trip, and on
    // the server one read for all of them. A later command runs only after the earlier ones, so a
    // blocking one (BLPOP) holds back those behind it.
    std::vector<Reply> pipeline(const std::vector<std::vector<std::string>>& commands);

    redisContext* context() { return ctx_; }

    // A connection whose server went away (restarted, killed) shows the end of its stream, and an
    // idle one has nothing else to read: checked before a job sends anything, so a restart costs a
    // reconnection, not an operation whose outcome is unknown.
    bool looks_dead() const;

private:
    std::vector<Reply> cluster_pipeline(const std::vector<std::vector<std::string>>& commands);
    Reply send_one(const std::vector<std::string>& args);
    std::vector<Reply> send_all(const std::vector<std::vector<std::string>>& commands);
    // Sleeps before sending again to a loading server; throws ConnectionLost once `until` passed.
    void pause_while_loading(std::chrono::steady_clock::time_point until, int attempt);

    redisContext* ctx_ = nullptr;
    std::unique_ptr<ClusterRouter> cluster_;
    ClusterRouter::OpenHook node_check_;
    std::chrono::milliseconds call_timeout_{0};
    std::chrono::milliseconds timeout_{1000};
};

// The library check on a raw connection (a cluster's node): throws BadData.
void check_library(redisContext* c, const redis_scripts::Library& lib);

// The store's functions are one library per deployment, loaded by the set-up step
// (store_setup.hpp); a client never loads or replaces them. It checks once per connection that the
// library's version is that of the rules it was built with.
extern const char* const kNotSetUp;

std::vector<std::string> fcall_command(const std::string& function, const std::vector<std::string>& keys,
                                       const std::vector<std::string>& args);

bool is_missing_function(const Reply& r);

// How many replicas must confirm a write before it counts as done (ClientOptions::wait_replicas).
struct ReplicaWait {
    int replicas = 0;  // 0: the primary's answer is enough
    std::chrono::milliseconds timeout{500};
};

// After a write on `c`: nullopt once `w.replicas` replicas hold every write this connection made
// (at once when none are asked for), else why not. Throws ConnectionLost like any command.
std::optional<std::string> await_replicas(Connection& c, const ReplicaWait& w);

void check_library(Connection& c, const redis_scripts::Library& lib);

Reply call(Connection& c, const redis_scripts::Library&, const std::string& function, const std::vector<std::string>& keys,
           const std::vector<std::string>& args);

}  // namespace qt::store::redis_detail
