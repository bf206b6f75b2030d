// The Redis store's listeners: their channels, the subscriber (sharded notices, shard_subscriber.hpp)
// and the reads that deliver their snapshots.
#include <unistd.h>

#include <algorithm>

#include "platform/store/redis_client.hpp"
#include "platform/store/shard_subscriber.hpp"

namespace qt::store::redis_detail {
namespace {

// Whether a write at `written` (a path below the unit, "" for the unit) can change the node at
// `node`: one is the other or lies below it.
bool related(const std::string& written, const std::string& node) {
    if (written.empty() || node.empty() || written == node) return true;
    const auto& [shorter, longer] = written.size() < node.size() ? std::tie(written, node) : std::tie(node, written);
    return longer.starts_with(shorter) && longer[shorter.size()] == '/';
}

}  // namespace

void RedisClient::wake_subscriber() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

// Called with listen_mutex_ held: takes a reference on each channel for listener `l`.
void RedisClient::add_channels(Listener& l, const std::vector<std::string>& channels) {
    for (const auto& ch : channels) {
        if (std::find(l.channels.begin(), l.channels.end(), ch) != l.channels.end()) continue;
        l.channels.push_back(ch);
        ++channel_refs_[ch];
        if (!confirmed_.count(ch)) ++l.unconfirmed;
    }
}

void RedisClient::drop_channel(const std::string& ch) {
    if (--channel_refs_[ch] == 0) channel_refs_.erase(ch);
}

ListenerId RedisClient::listen(const Path& path, ValueHandler handler) {
    if (closed_) return 0;
    std::unique_lock lock(listen_mutex_);
    const ListenerId id = next_id_++;
    if (path_error(path)) {
        // No such node can exist, so nothing is subscribed (a key from outside must never name a
        // channel); the listener hears once that the node is missing, as on the embedded store.
        lock.unlock();
        deliver([handler = std::move(handler), snap = Snapshot(self(), path, std::nullopt)] { handler(SnapshotResult{snap, std::nullopt}); });
        return id;
    }
    Listener l;
    l.path = path;
    l.handler = std::make_shared<ValueHandler>(std::move(handler));
    l.alive = std::make_shared<std::atomic<bool>>(true);
    // A node in a unit hears the unit's channel; one above the units hears the channels of all
    // that is listed below it, which its reads find (channels_below).
    l.above = path.size() < kUnitDepth;
    // One above the units has its first snapshot from the read that finds its channels.
    l.force_on_confirm = !l.above;
    if (!l.above) {
        for (std::size_t i = kUnitDepth; i < path.size(); ++i) l.rel += (i > kUnitDepth ? "/" : "") + path[i];
        add_channels(l, {layout_.unit(path[0], path[1], path[2]) + ":c"});
    }
    const bool ready = l.unconfirmed == 0;
    listeners_.emplace(id, std::move(l));
    if (!subscriber_.joinable()) subscriber_ = std::thread([this] { subscribe_loop(); });
    wake_subscriber();
    lock.unlock();
    if (ready) request_refresh(id, true);
    return id;
}

void RedisClient::unlisten(const Path& path, ListenerId id) {
    std::lock_guard lock(listen_mutex_);
    auto it = listeners_.find(id);
    if (it == listeners_.end() || it->second.path != path) return;
    it->second.alive->store(false);
    for (const auto& ch : it->second.channels) drop_channel(ch);
    listeners_.erase(it);
    wake_subscriber();
}

void RedisClient::request_refresh(ListenerId id, bool force) {
    Path path;
    bool above = false;
    {
        std::lock_guard lock(listen_mutex_);
        auto it = listeners_.find(id);
        if (it == listeners_.end()) return;
        it->second.force = it->second.force || force;
        if (it->second.refreshing) {
            // Notices that arrive while a read is under way are merged into one more read.
            it->second.again = true;
            return;
        }
        it->second.refreshing = true;
        path = it->second.path;
        above = it->second.above;
    }
    enqueue(Job{Clock::now() + options_.timeout,
                [this, id, path, above](Connection& c, bool&) {
                    std::vector<std::string> channels;
                    if (above) channels = channels_below(c, path);
                    auto value = read_path(c, path);
                    refresh_done(id, value ? std::optional<json>(*value) : std::nullopt, true, above ? &channels : nullptr);
                },
                [this, id](const Error&) { refresh_done(id, std::nullopt, false, nullptr); }});
}

void RedisClient::refresh_done(ListenerId id, const std::optional<json>& value, bool ok, const std::vector<std::string>* channels) {
    bool again = false;
    {
        std::lock_guard lock(listen_mutex_);
        auto it = listeners_.find(id);
        if (it == listeners_.end()) return;
        Listener& l = it->second;
        l.refreshing = false;
        if (channels) {
            const std::size_t before = l.unconfirmed;
            add_channels(l, *channels);
            // New channels: once they are heard, one more read catches what came before.
            if (l.unconfirmed > before) wake_subscriber();
        }
        if (ok) {
            std::string text = value ? value->dump() : "null";
            if (l.force || !l.last || *l.last != text) {
                l.last = std::move(text);
                deliver([alive = l.alive, handler = l.handler, snap = Snapshot(self(), l.path, value)] {
                    if (alive->load()) (*handler)(SnapshotResult{snap, std::nullopt});
                });
            }
            l.force = false;
        }
        // A failed read is not reported: the subscriber's reconnection delivers the value again.
        again = l.again && !closed_;
        l.again = false;
    }
    if (again) request_refresh(id, false);
}

void RedisClient::on_subscribed(const std::string& channel) {
    std::vector<std::pair<ListenerId, bool>> ready;
    {
        std::lock_guard lock(listen_mutex_);
        // A channel asked for twice (a reconnection racing a new listener) confirms once.
        if (!channel_refs_.count(channel) || !confirmed_.insert(channel).second) return;
        for (auto& [id, l] : listeners_)
            if (l.unconfirmed > 0 && std::find(l.channels.begin(), l.channels.end(), channel) != l.channels.end())
                if (--l.unconfirmed == 0) {
                    ready.emplace_back(id, l.force_on_confirm);
                    l.force_on_confirm = false;
                }
    }
    for (auto [id, force] : ready) request_refresh(id, force);
}

void RedisClient::on_lost(const std::string& channel) {
    std::lock_guard lock(listen_mutex_);
    if (!confirmed_.erase(channel)) return;
    // Heard again once subscribed anew; then the listener gets its snapshot anew.
    for (auto& [id, l] : listeners_)
        if (std::find(l.channels.begin(), l.channels.end(), channel) != l.channels.end()) {
            ++l.unconfirmed;
            l.force_on_confirm = true;
        }
}

void RedisClient::on_notice(const std::string& channel, const std::string& payload) {
    std::vector<ListenerId> hit;
    {
        std::lock_guard lock(listen_mutex_);
        for (const auto& [id, l] : listeners_) {
            if (std::find(l.channels.begin(), l.channels.end(), channel) == l.channels.end()) continue;
            if (!l.above && !related(payload, l.rel)) continue;
            hit.push_back(id);
        }
    }
    for (auto id : hit) request_refresh(id, false);
}

void RedisClient::subscribe_loop() {
    ShardSubscriber subscriber(address_, ClusterRouter::Login{options_.user, options_.password, options_.timeout},
                               ShardSubscriber::Events{[this](const std::string& ch) { on_subscribed(ch); },
                                                       [this](const std::string& ch) { on_lost(ch); },
                                                       [this](const std::string& ch, const std::string& payload) { on_notice(ch, payload); }});
    while (!closed_) {
        std::set<std::string> wanted;
        {
            std::lock_guard lock(listen_mutex_);
            for (const auto& [ch, n] : channel_refs_) wanted.insert(ch);
        }
        subscriber.want(std::move(wanted));
        subscriber.step(wake_fd_, std::chrono::milliseconds(200));
    }
}

}  // namespace qt::store::redis_detail
