// The Redis store's listeners: their channels, the subscriber connection and the reads that
// deliver their snapshots.
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/store/redis_client.hpp"

namespace qt::store::redis_detail {

ListenerId RedisClient::listen(const Path& path, ValueHandler handler) {
    if (closed_) return 0;
    std::unique_lock lock(listen_mutex_);
    const ListenerId id = next_id_++;
    if (path_error(path)) {
        // No such node can exist, so nothing is subscribed (a key from outside must never name a
        // channel or a pattern); the listener hears once that the node is missing, as on the
        // embedded store.
        lock.unlock();
        deliver([handler = std::move(handler), snap = Snapshot(self(), path, std::nullopt)] { handler(SnapshotResult{snap, std::nullopt}); });
        return id;
    }
    Listener l{path, std::make_shared<ValueHandler>(std::move(handler)), std::make_shared<std::atomic<bool>>(true), {}, 0,
               false, false, false, std::nullopt};
    l.channels = listen_channels(path);
    std::vector<std::string> subscribe{"SUBSCRIBE"}, psubscribe{"PSUBSCRIBE"};
    for (const auto& ch : l.channels) {
        if (channel_refs_[ch]++ == 0) (is_pattern(ch) ? psubscribe : subscribe).push_back(ch);
        if (!confirmed_.count(ch)) ++l.unconfirmed;
    }
    const bool ready = l.unconfirmed == 0;
    listeners_.emplace(id, std::move(l));
    if (!subscriber_.joinable()) subscriber_ = std::thread([this] { subscribe_loop(); });
    if (subscribe.size() > 1 || psubscribe.size() > 1) {
        if (subscribe.size() > 1) outbox_.push_back(std::move(subscribe));
        if (psubscribe.size() > 1) outbox_.push_back(std::move(psubscribe));
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }
    lock.unlock();
    if (ready) request_refresh(id, true);
    return id;
}

std::vector<std::string> RedisClient::listen_channels(const Path& path) const {
    std::vector<std::string> out;
    // Above the partitions a listener hears every replaced-notice by the one pattern the game's
    // user may subscribe to (a server's rights name patterns literally), and keeps those below it.
    if (path.size() >= 2) out.push_back(layout_.notice(path));
    else out.push_back(layout_.replaced_below(Path{}));
    for (std::size_t d = 1; d <= path.size(); ++d)
        out.push_back(layout_.replaced(Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(d))));
    return out;
}

void RedisClient::unlisten(const Path& path, ListenerId id) {
    std::lock_guard lock(listen_mutex_);
    auto it = listeners_.find(id);
    if (it == listeners_.end() || it->second.path != path) return;
    it->second.alive->store(false);
    std::vector<std::string> unsubscribe{"UNSUBSCRIBE"}, punsubscribe{"PUNSUBSCRIBE"};
    for (const auto& ch : it->second.channels)
        if (--channel_refs_[ch] == 0) {
            channel_refs_.erase(ch);
            confirmed_.erase(ch);
            (is_pattern(ch) ? punsubscribe : unsubscribe).push_back(ch);
        }
    listeners_.erase(it);
    if (unsubscribe.size() > 1 || punsubscribe.size() > 1) {
        if (unsubscribe.size() > 1) outbox_.push_back(std::move(unsubscribe));
        if (punsubscribe.size() > 1) outbox_.push_back(std::move(punsubscribe));
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
    }
}

void RedisClient::request_refresh(ListenerId id, bool force) {
    Path path;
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
    }
    enqueue(Job{Clock::now() + options_.timeout,
                [this, id, path](Connection& c, bool&) { refresh_done(id, read_path(c, path), true); },
                [this, id](const Error&) { refresh_done(id, std::nullopt, false); }});
}

void RedisClient::refresh_done(ListenerId id, const std::optional<json>& value, bool ok) {
    bool again = false;
    {
        std::lock_guard lock(listen_mutex_);
        auto it = listeners_.find(id);
        if (it == listeners_.end()) return;
        Listener& l = it->second;
        l.refreshing = false;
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
    std::vector<ListenerId> ready;
    {
        std::lock_guard lock(listen_mutex_);
        // A channel asked for twice (a reconnection racing a new listener) confirms once.
        if (!channel_refs_.count(channel) || !confirmed_.insert(channel).second) return;
        for (auto& [id, l] : listeners_)
            if (l.unconfirmed > 0 && std::find(l.channels.begin(), l.channels.end(), channel) != l.channels.end())
                if (--l.unconfirmed == 0) ready.push_back(id);
    }
    for (auto id : ready) request_refresh(id, true);
}

void RedisClient::subscribe_loop() {
    Connection c;
    auto backoff = std::chrono::milliseconds(10);
    while (!closed_) {
        if (!c.connected()) {
            std::string error = c.open(address_, options_.timeout, options_.user, options_.password);
            if (!error.empty()) {
                std::this_thread::sleep_for(backoff);
                backoff = std::min(backoff * 2, std::chrono::milliseconds(500));
                continue;
            }
            backoff = std::chrono::milliseconds(10);
            // A fresh connection holds no subscriptions: ask for every channel again, and make every
            // listener wait for them before its snapshot is delivered anew.
            std::lock_guard lock(listen_mutex_);
            confirmed_.clear();
            outbox_.clear();
            std::vector<std::string> all{"SUBSCRIBE"}, patterns{"PSUBSCRIBE"};
            for (const auto& [ch, n] : channel_refs_) (is_pattern(ch) ? patterns : all).push_back(ch);
            for (auto& [id, l] : listeners_) l.unconfirmed = l.channels.size();
            if (all.size() > 1) outbox_.push_back(std::move(all));
            if (patterns.size() > 1) outbox_.push_back(std::move(patterns));
        }
        redisContext* ctx = c.context();
        {
            std::vector<std::vector<std::string>> out;
            {
                std::lock_guard lock(listen_mutex_);
                out.swap(outbox_);
            }
            for (const auto& cmd : out) {
                std::vector<const char*> argv;
                std::vector<size_t> lens;
                for (const auto& a : cmd) {
                    argv.push_back(a.data());
                    lens.push_back(a.size());
                }
                redisAppendCommandArgv(ctx, static_cast<int>(cmd.size()), argv.data(), lens.data());
            }
            int done = 0;
            bool lost = false;
            while (!done && !lost) lost = redisBufferWrite(ctx, &done) != REDIS_OK;
            if (lost) {
                c.drop();
                continue;
            }
        }
        pollfd fds[2] = {{ctx->fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, 200) < 0) continue;
        if (fds[1].revents & POLLIN) {
            std::uint64_t n;
            [[maybe_unused]] auto r = ::read(wake_fd_, &n, sizeof n);
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (redisBufferRead(ctx) != REDIS_OK) {
            c.drop();
            continue;
        }
        for (;;) {
            void* raw = nullptr;
            if (redisReaderGetReply(ctx->reader, &raw) != REDIS_OK) {
                c.drop();
                break;
            }
            if (!raw) break;
            Reply r(static_cast<redisReply*>(raw));
            if (r->type != REDIS_REPLY_ARRAY || r->elements < 3) continue;
            const std::string kind = reply_text(r->element[0]);
            const std::string channel = reply_text(r->element[1]);
            // A pattern's notices name the pattern second, as listeners keep it.
            if (kind == "subscribe" || kind == "psubscribe") {
                on_subscribed(channel);
            } else if (kind == "message" || kind == "pmessage") {
                const std::string sent_on = kind == "pmessage" && r->elements > 3 ? reply_text(r->element[2]) : channel;
                std::vector<ListenerId> hit;
                {
                    std::lock_guard lock(listen_mutex_);
                    for (const auto& [id, l] : listeners_) {
                        if (l.unconfirmed != 0 || std::find(l.channels.begin(), l.channels.end(), channel) == l.channels.end())
                            continue;
                        if (kind == "pmessage" && l.path.size() == 1 && !sent_on.starts_with(layout_.replaced(l.path) + "/"))
                            continue;
                        hit.push_back(id);
                    }
                }
                for (auto id : hit) request_refresh(id, false);
            }
        }
    }
}

}  // namespace qt::store::redis_detail
