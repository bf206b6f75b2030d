/*
 * Keeps a set of wanted channels subscribed on the nodes that serve them. want only replaces the
 * wanted set; step compares it with placed_, sends the difference, then polls all open connections
 * and passes each reply to handle. Any failure goes through lose_node, which takes the node's
 * channels out of placed_, so a later step finds them wanted but unplaced and sends them again.
 * stale_map_ makes node_for read the slot map anew before that.
 */
#include "platform/store/shard_subscriber.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace qt::store {
namespace {

using Clock = std::chrono::steady_clock;

// Splits into seconds and microseconds: 1500 ms gives 1 s and 500000 us.
timeval to_tv(std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

std::string text(const redisReply* r) { return r && r->str ? std::string(r->str, r->len) : std::string(); }

}  // namespace

// One connection and the channels sent over it; a null ctx means not connected. Entries are never
// erased from nodes_, so the Node pointers that step collects stay valid even when a node is lost
// midway.
struct ShardSubscriber::Node {
    RedisAddress address;
    redisContext* ctx = nullptr;
    std::set<std::string> channels;  // sent here, confirmed or not
    ~Node() {
        if (ctx) redisFree(ctx);
    }
};

ShardSubscriber::ShardSubscriber(RedisAddress address, ClusterRouter::Login login, Events events)
    : address_(std::move(address)), cluster_(!address_.cluster_nodes.empty()), login_(std::move(login)), events_(std::move(events)) {
    if (cluster_) router_ = std::make_unique<ClusterRouter>(address_.cluster_nodes, login_);
}

// Defined here because Node is incomplete in the header, and destroying nodes_ needs the full
// type.
ShardSubscriber::~ShardSubscriber() = default;

void ShardSubscriber::want(std::set<std::string> channels) { wanted_ = std::move(channels); }

// On one server every channel maps to that server. In a cluster a stale map is refreshed first,
// within the login timeout; a failed refresh leaves stale_map_ set, so the next call tries again.
std::optional<RedisAddress> ShardSubscriber::node_for(const std::string& channel) {
    if (!cluster_) return RedisAddress{address_.host, address_.port, {}};
    if (stale_map_ || !router_->has_map()) {
        if (!router_->refresh(Clock::now() + login_.timeout).empty()) return std::nullopt;
        stale_map_ = false;
    }
    return router_->map()->primary_of(key_slot(channel));
}

// Returns the open connection to this address or makes one; null when connecting or logging in
// fails. The entry then stays with a null ctx, so a later call starts over.
ShardSubscriber::Node* ShardSubscriber::connect(const RedisAddress& a) {
    auto& n = nodes_[a];
    if (!n) {
        n = std::make_unique<Node>();
        n->address = a;
    }
    if (n->ctx) return n.get();
    redisContext* c = redisConnectWithTimeout(a.host.c_str(), a.port, to_tv(login_.timeout));
    if (!c || c->err) {
        if (c) redisFree(c);
        return nullptr;
    }
    redisSetTimeout(c, to_tv(login_.timeout));
    if (!login_.password.empty()) {
        // A blocking round trip, done before any subscription is sent, so the next reply on the
        // connection can only be the answer to AUTH. A null reply means the connection failed.
        auto* r = static_cast<redisReply*>(login_.user.empty() ? redisCommand(c, "AUTH %s", login_.password.c_str())
                                                               : redisCommand(c, "AUTH %s %s", login_.user.c_str(), login_.password.c_str()));
        const bool ok = r && r->type != REDIS_REPLY_ERROR;
        if (r) freeReplyObject(r);
        if (!ok) {
            redisFree(c);
            return nullptr;
        }
    }
    n->ctx = c;
    return n.get();
}

// Closes the connection and reports each of its channels lost. ctx is nulled first, since the
// loops in step test it to know that they must stop using this node.
void ShardSubscriber::lose_node(Node& n) {
    if (n.ctx) redisFree(n.ctx);
    n.ctx = nullptr;
    for (const auto& ch : n.channels) {
        placed_.erase(ch);
        if (events_.lost) events_.lost(ch);
    }
    n.channels.clear();
    stale_map_ = true;
}

void ShardSubscriber::handle(Node& n, redisReply* r) {
    if (r->type == REDIS_REPLY_ERROR) {
        // A subscription the node refused (its slot is elsewhere now, or the cluster is down):
        // everything sent there goes again once the map is read anew.
        lose_node(n);
        return;
    }
    // Subscription replies are arrays of kind, channel and a third element: the payload for
    // smessage, a count for the others.
    if (r->type != REDIS_REPLY_ARRAY || r->elements < 3) return;
    const std::string kind = text(r->element[0]);
    const std::string channel = text(r->element[1]);
    if (kind == "ssubscribe") {
        // A channel dropped by step since it was sent is no longer in n.channels, so its late
        // confirmation is not reported.
        if (n.channels.count(channel) && events_.subscribed) events_.subscribed(channel);
    } else if (kind == "smessage") {
        if (events_.message) events_.message(channel, text(r->element[2]));
    } else if (kind == "sunsubscribe") {
        // Asked for (the channel is no longer wanted), or the node gave the slot away.
        if (n.channels.erase(channel)) {
            placed_.erase(channel);
            stale_map_ = true;
            if (wanted_.count(channel) && events_.lost) events_.lost(channel);
        }
    }
}

void ShardSubscriber::step(int wake_fd, std::chrono::milliseconds wait) {
    // Channels no longer wanted.
    std::map<Node*, std::vector<std::string>> leave, join;
    for (auto it = placed_.begin(); it != placed_.end();) {
        if (wanted_.count(it->first)) {
            ++it;
            continue;
        }
        // The entry exists: placed_ only holds addresses for which connect returned a node. The
        // loss is reported at once, without waiting for the node to confirm.
        Node& n = *nodes_[it->second];
        n.channels.erase(it->first);
        if (n.ctx) leave[&n].push_back(it->first);
        if (events_.lost) events_.lost(it->first);
        it = placed_.erase(it);
    }
    // Channels not yet sent (after a backoff when the last try found no node).
    if (Clock::now() >= retry_at_) {
        bool failed = false;
        for (const auto& ch : wanted_) {
            if (placed_.count(ch)) continue;
            const auto a = node_for(ch);
            Node* n = a ? connect(*a) : nullptr;
            if (!n) {
                failed = true;
                // The map may be what named an unreachable node, so it is read again before the
                // next channel is placed. The other channels still get their try.
                stale_map_ = true;
                continue;
            }
            n->channels.insert(ch);
            // Recorded before the node confirms, so the next step does not send the channel a
            // second time.
            placed_[ch] = *a;
            join[n].push_back(ch);
        }
        if (failed) {
            // Failed rounds in a row wait 10, 20, 40, 80, 160, 320 and then 500 ms; a round that
            // places everything sets the wait back to 10.
            retry_at_ = Clock::now() + backoff_;
            backoff_ = std::min(backoff_ * 2, std::chrono::milliseconds(500));
        } else {
            backoff_ = std::chrono::milliseconds(10);
        }
    }
    auto send = [&](const char* verb, std::map<Node*, std::vector<std::string>>& what) {
        for (auto& [n, channels] : what) {
            // The SUNSUBSCRIBE pass may have lost this node. Its channels were then taken out of
            // placed_, so skipping them here only delays them to a later step.
            if (!n->ctx) continue;
            // One command a channel: the channels of one command must share a slot.
            for (const auto& ch : channels) {
                const char* argv[2] = {verb, ch.data()};
                const size_t lens[2] = {std::char_traits<char>::length(verb), ch.size()};
                // Only queues the command in the output buffer; the loop below writes it out, and
                // the replies arrive through the poll further down.
                redisAppendCommandArgv(n->ctx, 2, argv, lens);
            }
            int done = 0;
            bool broken = false;
            while (!done && !broken) broken = redisBufferWrite(n->ctx, &done) != REDIS_OK;
            if (broken) lose_node(*n);
        }
    };
    send("SUNSUBSCRIBE", leave);
    send("SSUBSCRIBE", join);

    // wake_fd takes slot 0, so polled[i] belongs to fds[i + 1]; both lists must grow together.
    std::vector<pollfd> fds{{wake_fd, POLLIN, 0}};
    std::vector<Node*> polled;
    for (auto& [a, n] : nodes_)
        if (n->ctx) {
            fds.push_back({n->ctx->fd, POLLIN, 0});
            polled.push_back(n.get());
        }
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
    if (fds[0].revents & POLLIN) {
        std::uint64_t count;
        // Without this read the descriptor would stay readable and each later poll would return at
        // once.
        [[maybe_unused]] auto got = ::read(wake_fd, &count, sizeof count);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
        Node& n = *polled[i];
        if (!(fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) || !n.ctx) continue;
        if (redisBufferRead(n.ctx) != REDIS_OK) {
            lose_node(n);
            continue;
        }
        // One read can bring several replies, or part of one; a null raw means no complete reply
        // is left. ctx is tested every round because handle may have lost the node and freed its
        // reader.
        for (;;) {
            void* raw = nullptr;
            if (!n.ctx || redisReaderGetReply(n.ctx->reader, &raw) != REDIS_OK) {
                if (n.ctx) lose_node(n);
                break;
            }
            if (!raw) break;
            ClusterReply r(static_cast<redisReply*>(raw));
            handle(n, r.get());
        }
    }
    // Nodes holding no channel are closed, so a node that left the cluster is not kept open.
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        if (it->second->channels.empty() && it->second->ctx) {
            redisFree(it->second->ctx);
            it->second->ctx = nullptr;
        }
        ++it;
    }
}

}  // namespace qt::store
