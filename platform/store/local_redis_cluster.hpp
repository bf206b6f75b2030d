#pragma once
// A private Redis Cluster for tests and drills: `primaries` nodes with `replicas_each` replicas each,
// every node a LocalRedisServer on free loopback ports in a folder of its own, joined with
// `redis-cli --cluster create`; all stopped and their folders removed on destruction.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/local_redis_server.hpp"

namespace qt::store {

class LocalRedisCluster {
public:
    // Throws std::runtime_error when the servers do not start or the cluster does not form
    // within 30 s. Nodes declare a peer failed after `node_timeout` (a failover follows).
    explicit LocalRedisCluster(int primaries = 3, int replicas_each = 1,
                               std::chrono::milliseconds node_timeout = std::chrono::milliseconds(1000));
    ~LocalRedisCluster();
    LocalRedisCluster(const LocalRedisCluster&) = delete;
    LocalRedisCluster& operator=(const LocalRedisCluster&) = delete;

    static bool available();  // redis-server and redis-cli are on PATH

    // "redis-cluster://127.0.0.1:P1,127.0.0.1:P2,..." naming every node.
    std::string url() const;
    std::size_t size() const { return nodes_.size(); }
    LocalRedisServer& node(std::size_t i) { return *nodes_[i]; }
    // The node that serves `slot` now as its primary (index into the nodes), or -1.
    int primary_of(int slot) const;

    // True once every running node reports the cluster healthy, all slots served and every
    // replica linked to its primary.
    bool healthy() const;
    bool wait_healthy(std::chrono::milliseconds timeout) const;

private:
    std::vector<std::unique_ptr<LocalRedisServer>> nodes_;
};

}  // namespace qt::store
