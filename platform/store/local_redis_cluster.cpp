/*
 * Builds a Redis Cluster out of LocalRedisServer processes and answers questions about its state.
 * The constructor starts the nodes, has redis-cli join them and then waits until healthy() holds.
 * primary_of() and healthy() keep no record of roles: they ask the running nodes again on each
 * call, over a short-lived connection, so their answers follow failovers and stopped nodes.
 */
#include "platform/store/local_redis_cluster.hpp"

#include <unistd.h>

#include <hiredis/hiredis.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace qt::store {
namespace {

// The text a node answers to `command`, or "" when it does not answer.
std::string ask(int port, const char* command) {
    // 0.3 s to connect and, below, 1 s for the answer, so a hung node delays a caller only
    // briefly.
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port, timeval{0, 300000});
    if (!c || c->err) {
        if (c) redisFree(c);
        return {};
    }
    redisSetTimeout(c, timeval{1, 0});
    auto* r = static_cast<redisReply*>(redisCommand(c, command));
    // An error reply carries text as well and is returned like an answer; the callers then find
    // none of their fields in it.
    std::string out = r && r->str ? std::string(r->str, r->len) : std::string();
    if (r) freeReplyObject(r);
    redisFree(c);
    return out;
}

// The value of a "name:value" line: "role:master\r\n" with name "role" gives "master". A missing
// field gives "", which matches none of the values the callers compare with. On a last line
// without an end, substr clamps the count to the rest of the text.
std::string field(const std::string& info, const std::string& name) {
    const auto at = info.find(name + ":");
    if (at == std::string::npos) return {};
    const auto from = at + name.size() + 1;
    return info.substr(from, info.find_first_of("\r\n", from) - from);
}

}  // namespace

bool LocalRedisCluster::available() {
    return LocalRedisServer::available() && std::system("command -v redis-cli >/dev/null 2>&1") == 0;
}

// If a step here throws, the nodes already in nodes_ are destroyed with it, which stops their
// servers and removes their folders.
LocalRedisCluster::LocalRedisCluster(int primaries, int replicas_each, std::chrono::milliseconds node_timeout) {
    // Each primary counts itself plus its replicas: 3 primaries with 1 replica each make 3 * (1 +
    // 1) = 6 nodes.
    const int total = primaries * (1 + replicas_each);
    for (int i = 0; i < total; ++i) {
        // Each node's cluster bus gets a port of its own (by default it would be the port + 10000).
        nodes_.push_back(std::make_unique<LocalRedisServer>(
            false, std::string(),
            std::vector<std::string>{"--cluster-enabled", "yes", "--cluster-config-file", "nodes.conf", "--cluster-node-timeout",
                                     std::to_string(node_timeout.count()), "--cluster-port", std::to_string(free_loopback_port()),
                                     // Slots of a lost shard stay down alone; the rest keeps serving.
                                     "--cluster-require-full-coverage", "no", "--cluster-replica-validity-factor", "0",
                                     "--cluster-allow-replica-migration", "no", "--appendonly", "no",
                                     // A replica that comes back syncs at once, not after 5 s.
                                     "--repl-diskless-sync-delay", "0"}));
    }
    // redis-cli hands out the roles, so an index in nodes_ does not tell whether a node is a
    // primary; primary_of() finds that out.
    std::string command = "redis-cli --cluster create";
    for (const auto& n : nodes_) command += " 127.0.0.1:" + std::to_string(n->port());
    // The log lies in the first node's folder and goes away with it.
    const auto log = nodes_[0]->dir() / "create.log";
    command += " --cluster-replicas " + std::to_string(replicas_each) + " --cluster-yes >" + log.string() + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Only the last 2000 characters go into the message, where the reason for the failure
        // stands.
        throw std::runtime_error("redis-cli --cluster create failed: " + text.substr(text.size() > 2000 ? text.size() - 2000 : 0));
    }
    // Joining the nodes does not yet mean that the replicas have synced; healthy() also checks
    // their links.
    if (!wait_healthy(std::chrono::seconds(30))) throw std::runtime_error("the cluster did not become healthy in 30 s");
}

LocalRedisCluster::~LocalRedisCluster() = default;

// Stopped nodes are named too, so the text stays the same for the cluster's whole life.
std::string LocalRedisCluster::url() const {
    std::string out = "redis-cluster://";
    for (std::size_t i = 0; i < nodes_.size(); ++i) out += (i ? "," : "") + std::string("127.0.0.1:") + std::to_string(nodes_[i]->port());
    return out;
}

// Asks each running node in turn whether it is a primary and whether its own line covers `slot`.
// Trusting only a node's word about itself avoids a peer's outdated view of it.
int LocalRedisCluster::primary_of(int slot) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        if (!nodes_[i]->running()) continue;
        const std::string role = field(ask(nodes_[i]->port(), "INFO replication"), "role");
        if (role != "master") continue;
        // CLUSTER NODES names the slots a node serves on its own ("myself") line.
        const std::string nodes = ask(nodes_[i]->port(), "CLUSTER NODES");
        // Walks the answer line by line; a last line without '\n' ends the loop by moving
        // line_start to the end of the text.
        std::size_t line_start = 0;
        while (line_start < nodes.size()) {
            const auto end = nodes.find('\n', line_start);
            const std::string line = nodes.substr(line_start, end - line_start);
            line_start = end == std::string::npos ? nodes.size() : end + 1;
            if (line.find("myself") == std::string::npos) continue;
            // Fields 9 on: "A-B" ranges or single slots; "[...]" entries are slots in migration.
            std::size_t pos = 0;
            // Eight finds leave pos on the eighth space, just before field 9. A primary without
            // slots has no such space, so pos becomes npos and the next loop is skipped.
            for (int f = 0; f < 8 && pos != std::string::npos; ++f) pos = line.find(' ', pos + 1);
            while (pos != std::string::npos) {
                const auto next = line.find(' ', pos + 1);
                const std::string range = line.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
                // Step on before the checks below, or a skipped entry would be read again forever.
                pos = next;
                if (range.empty() || range[0] == '[') continue;
                const auto dash = range.find('-');
                // atoi stops at the dash: "0-5460" gives from 0 and to 5460, while a lone "7000"
                // gives 7000 for both.
                const int from = std::atoi(range.c_str());
                const int to = dash == std::string::npos ? from : std::atoi(range.c_str() + dash + 1);
                if (slot >= from && slot <= to) return static_cast<int>(i);
            }
        }
    }
    return -1;
}

// Stopped nodes are passed over, so a cluster can be healthy again after a failover. A running
// node that does not answer yields empty fields and counts as unhealthy.
bool LocalRedisCluster::healthy() const {
    for (const auto& n : nodes_) {
        if (!n->running()) continue;
        const std::string info = ask(n->port(), "CLUSTER INFO");
        // 16384 is the number of slots in any Redis Cluster. The count is checked besides the
        // state because, without required full coverage, the state can be "ok" while a lost
        // shard's slots are down.
        if (field(info, "cluster_state") != "ok" || field(info, "cluster_slots_ok") != "16384") return false;
        const std::string repl = ask(n->port(), "INFO replication");
        if (field(repl, "role") == "slave" && field(repl, "master_link_status") != "up") return false;
    }
    return true;
}

bool LocalRedisCluster::wait_healthy(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (healthy()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline, so that even a zero timeout checks once.
    return healthy();
}

}  // namespace qt::store
