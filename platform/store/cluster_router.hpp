#pragma once
// The command side of the cluster client: one connection per node (opened on first use, logged in,
// checked by the owner's hook), every call sent to the primary that serves the slot of its keys.
// Redirections are followed here: MOVED refreshes the slot map and sends again, ASK sends once more
// to the node named, after ASKING; TRYAGAIN, CLUSTERDOWN and a server still loading its data are
// retried with backoff until the deadline. Used from one thread.

#include <hiredis/hiredis.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/store/cluster_map.hpp"

namespace qt::store {

struct ClusterReplyFree {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using ClusterReply = std::unique_ptr<redisReply, ClusterReplyFree>;
using Command = std::vector<std::string>;

// The connection to a node broke after a call was sent: the call may have run.
struct ClusterLinkLost : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// No node served the call before the deadline; nothing of it ran (or the outcome of a retried
// part is known).
struct ClusterUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Queues one command on `ctx` (sent with the next read of a reply), each argument binary-safe.
void append_command(redisContext* ctx, const Command& args);

// The slot a call's commands address: that of the first command naming a key; -1 for none.
int command_slot(const Command& command);

class ClusterRouter {
public:
    using Clock = std::chrono::steady_clock;
    struct Login {
        std::string user, password;
        std::chrono::milliseconds timeout{5000};
    };
    // Runs on every new connection before its first call (after its login); throws to refuse the
    // node (the exception goes to the caller of run()), or ClusterUnavailable for a node to be
    // tried again later.
    using OpenHook = std::function<void(redisContext*)>;

    ClusterRouter(std::vector<RedisAddress> seeds, Login login, OpenHook on_open = {});
    ~ClusterRouter();
    ClusterRouter(const ClusterRouter&) = delete;
    ClusterRouter& operator=(const ClusterRouter&) = delete;

    // Sends `commands` in one write to the node serving their slot (all keys of one call share a
    // slot; a call with no key goes where the last call went, so WAIT follows its write) and returns their replies in order. Commands
    // before a redirected one stand; from that one on (from its MULTI, inside a transaction)
    // they are sent again where the cluster says.
    std::vector<ClusterReply> run(const std::vector<Command>& commands, Clock::time_point deadline);
    ClusterReply run_one(const Command& command, Clock::time_point deadline);

    // Reads the slot map from a reachable node; "" or why not.
    std::string refresh(Clock::time_point deadline);
    bool has_map() const { return map_.has_value(); }
    void mark_stale() { stale_ = true; }
    const std::optional<SlotMap>& map() const { return map_; }
    // Counts changes of the slot map, so a subscriber can tell that slots moved.
    std::uint64_t map_version() const { return map_version_; }

    // Closes connections whose server went away (restarted, killed); true if any was.
    bool drop_dead();
    void drop_all();

    // The seeds, then every node of the last map.
    std::vector<RedisAddress> known_nodes() const;

private:
    struct Node;
    Node& node(const RedisAddress& address);
    // Opens the connection if needed; "" or why it cannot.
    std::string open(Node& n, std::chrono::milliseconds timeout);
    // Runs the owner's hook once per connection; "" or why the node is not ready yet.
    std::string check(Node& n);
    std::optional<RedisAddress> target_for(int slot);

    std::vector<RedisAddress> seeds_;
    Login login_;
    OpenHook on_open_;
    std::map<RedisAddress, std::unique_ptr<Node>> nodes_;
    std::optional<SlotMap> map_;
    std::uint64_t map_version_ = 0;
    bool stale_ = false;        // refresh before the next attempt
    bool refresh_due_ = false;  // refresh before the next call (a slot moved)
    std::optional<RedisAddress> prefer_;  // asked first by the next refresh
    std::optional<RedisAddress> last_;    // where the last call went
    std::size_t next_seed_ = 0;
};

}  // namespace qt::store
