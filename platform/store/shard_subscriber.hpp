#pragma once
// The listening side of the Redis store: sharded change notices (SSUBSCRIBE), each channel on the
// node that serves its slot, with a connection per such node. On one server that node is the
// server. When a slot moves (the node that lost it ends those subscriptions), a node goes away or
// a subscription is refused, the channel is reported lost and subscribed again where the slot map
// now says; a listener then waits for it again and reads its node anew. Used from one thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/store/cluster_router.hpp"
#include "platform/store/redis_store.hpp"

namespace qt::store {

class ShardSubscriber {
public:
    struct Events {
        std::function<void(const std::string& channel)> subscribed;  // confirmed by its node
        std::function<void(const std::string& channel)> lost;        // no longer heard (for now)
        std::function<void(const std::string& channel, const std::string& payload)> message;
    };

    ShardSubscriber(RedisAddress address, ClusterRouter::Login login, Events events);
    ~ShardSubscriber();
    ShardSubscriber(const ShardSubscriber&) = delete;
    ShardSubscriber& operator=(const ShardSubscriber&) = delete;

    // The channels wanted now: the difference to what is subscribed is sent on the next step.
    void want(std::set<std::string> channels);
    // Sends what is due, then waits up to `wait` for notices or for `wake_fd` (which it drains)
    // and handles what arrived.
    void step(int wake_fd, std::chrono::milliseconds wait);

private:
    struct Node;
    std::optional<RedisAddress> node_for(const std::string& channel);
    Node* connect(const RedisAddress& a);
    void lose_node(Node& n);
    void handle(Node& n, redisReply* r);

    RedisAddress address_;
    bool cluster_;
    ClusterRouter::Login login_;
    Events events_;
    std::unique_ptr<ClusterRouter> router_;  // cluster only: for the slot map
    std::set<std::string> wanted_;
    std::map<std::string, RedisAddress> placed_;  // channel -> node it was sent to
    std::map<RedisAddress, std::unique_ptr<Node>> nodes_;
    bool stale_map_ = true;
    std::chrono::steady_clock::time_point retry_at_{};
    std::chrono::milliseconds backoff_{10};
};

}  // namespace qt::store
