/*
 * Turns commands into replies over either one hiredis context or a cluster router, and keeps
 * whichever open() set up until drop() releases it. command() and pipeline() branch on that
 * choice: the single server goes through send_one or send_all inside a retry loop for LOADING
 * answers, the cluster through cluster_pipeline. A lost link surfaces as ConnectionLost, while an
 * error answered by the server comes back as an ordinary reply for the caller to inspect. The free
 * functions at the end build on command() to check the function library, call its functions and
 * wait for replicas.
 */
#include "platform/store/redis_connection.hpp"

#include <poll.h>

#include <algorithm>
#include <thread>

namespace qt::store::redis_detail {

timeval to_timeval(std::chrono::milliseconds ms) {
    // Splits into whole seconds and the remaining microseconds: 1500 ms becomes 1 s and 500000 us.
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

// Copies by length, so zero bytes inside a value survive. A null reply, or one without text such
// as an integer or array, gives "".
std::string reply_text(const redisReply* r) { return r && r->str ? std::string(r->str, r->len) : std::string(); }

// May be called repeatedly: both members are empty afterwards, so the destructor or a second
// failure finds nothing left to free.
void Connection::drop() {
    if (ctx_) redisFree(ctx_);
    ctx_ = nullptr;
    cluster_.reset();
}

std::string Connection::open(const RedisAddress& address, std::chrono::milliseconds timeout, const std::string& user,
                             const std::string& password) {
    drop();
    if (!address.cluster_nodes.empty()) {
        // Nodes are reached later than this opening, so they get the whole call timeout, not what
        // is left of the job that opened the connection.
        timeout_ = call_timeout_.count() > 0 ? call_timeout_ : timeout;
        cluster_ = std::make_unique<ClusterRouter>(address.cluster_nodes, ClusterRouter::Login{user, password, timeout_}, node_check_);
        std::string e;
        try {
            e = cluster_->refresh(Clock::now() + timeout);
        } catch (...) {
            // Without the router connected() reports false, so a failed opening is not mistaken
            // for a usable one.
            cluster_.reset();
            throw;
        }
        if (!e.empty()) cluster_.reset();
        return e;
    }
    redisContext* c = redisConnectWithTimeout(address.host.c_str(), address.port, to_timeval(timeout));
    // On failure hiredis usually still returns a context, which holds the error text; the text is
    // copied before the context is freed.
    if (!c || c->err) {
        std::string e = c ? c->errstr : "out of memory";
        if (c) redisFree(c);
        return "cannot reach the store: " + e;
    }
    // The connect timeout covers only the connecting; this one bounds the later reads and writes
    // on the socket.
    redisSetTimeout(c, to_timeval(timeout));
    // Set before AUTH, because command() below sends on ctx_ and takes its retry limit from
    // timeout_.
    ctx_ = c;
    timeout_ = timeout;
    if (!password.empty()) {
        try {
            Reply r = user.empty() ? command({"AUTH", password}) : command({"AUTH", user, password});
            if (r->type == REDIS_REPLY_ERROR) {
                drop();
                return "the store refused the user name or password";
            }
        } catch (const ConnectionLost& e) {
            // Whoever threw has already dropped the context, so only the text is left to hand
            // back.
            return e.what();
        }
    }
    return {};
}

namespace {

bool is_loading(const Reply& r) { return r->type == REDIS_REPLY_ERROR && reply_text(r.get()).starts_with("LOADING"); }

}  // namespace

void Connection::pause_while_loading(std::chrono::steady_clock::time_point until, int attempt) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) {
        // Dropped before throwing, so that ConnectionLost leaves the object unconnected here as it
        // does after a socket failure.
        drop();
        throw ConnectionLost("the store is still loading its data");
    }
    // Attempts 0 to 4 pause 5, 10, 20, 40 and 80 ms, later ones stay at 80. The time left is
    // rounded down to whole milliseconds, hence the extra one: with 3.4 ms left the pause is 4 ms,
    // which ends past the limit instead of just short of it.
    const auto pause = std::min(std::chrono::milliseconds(5 << std::min(attempt, 4)),
                                std::chrono::duration_cast<std::chrono::milliseconds>(until - now) + std::chrono::milliseconds(1));
    std::this_thread::sleep_for(pause);
}

Reply Connection::command(const std::vector<std::string>& args) {
    if (cluster_) return std::move(cluster_pipeline({args})[0]);
    const auto until = std::chrono::steady_clock::now() + timeout_;
    for (int attempt = 0;; ++attempt) {
        Reply r = send_one(args);
        if (!is_loading(r)) return r;
        pause_while_loading(until, attempt);
    }
}

std::vector<Reply> Connection::pipeline(const std::vector<std::vector<std::string>>& commands) {
    if (cluster_) return cluster_pipeline(commands);
    const auto until = std::chrono::steady_clock::now() + timeout_;
    for (int attempt = 0;; ++attempt) {
        auto replies = send_all(commands);
        // Loading may end part-way through: the commands before then were refused, those after
        // ran. Every pipeline sent is safe to repeat (reads, listings, a turn's wait).
        if (std::none_of(replies.begin(), replies.end(), is_loading)) return replies;
        pause_while_loading(until, attempt);
    }
}

// The argument pointers borrow from `args`, and the lengths go with them so that values may hold
// spaces or zero bytes.
Reply Connection::send_one(const std::vector<std::string>& args) {
    if (!ctx_) throw ConnectionLost("not connected");
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(args.size()), argv.data(), lens.data()));
    if (!r) {
        // The text lives in the context that drop() frees, so it is copied first.
        std::string e = ctx_->errstr;
        drop();
        throw ConnectionLost("connection to the store lost: " + e);
    }
    return Reply(r);
}

std::vector<Reply> Connection::cluster_pipeline(const std::vector<std::vector<std::string>>& commands) {
    // Runs of commands on one slot; a command without a key (MULTI, EXEC, WAIT) stays with its
    // neighbours, and a MULTI block is never cut.
    std::vector<Reply> out;
    std::size_t from = 0;
    while (from < commands.size()) {
        int slot = -1;
        bool in_multi = false;
        std::size_t to = from;
        // The first command never breaks the loop, as no slot is known yet, so each run holds at
        // least one command and the outer loop advances.
        for (; to < commands.size(); ++to) {
            const auto& name = commands[to][0];
            const int s = command_slot(commands[to]);
            // For slots 5, 5, none, 9 the first run takes three commands and stops at the fourth,
            // which starts the next run. Inside MULTI a differing slot does not cut.
            if (s >= 0 && slot >= 0 && s != slot && !in_multi) break;
            if (s >= 0) slot = s;
            if (name == "MULTI") in_multi = true;
            if (name == "EXEC" || name == "DISCARD") in_multi = false;
        }
        const std::vector<std::vector<std::string>> run(commands.begin() + static_cast<std::ptrdiff_t>(from),
                                                        commands.begin() + static_cast<std::ptrdiff_t>(to));
        std::vector<ClusterReply> got;
        try {
            // The deadline is set anew for each run, not once for the whole pipeline.
            got = cluster_->run(run, Clock::now() + timeout_);
        } catch (const ClusterLinkLost& e) {
            // Both router errors become ConnectionLost, so callers handle one type for either kind
            // of store. Replies of earlier runs are discarded, although their commands were
            // already sent.
            throw ConnectionLost(e.what());
        } catch (const ClusterUnavailable& e) {
            throw ConnectionLost(e.what());
        }
        for (auto& r : got) out.emplace_back(r.release());
        from = to;
    }
    return out;
}

std::vector<Reply> Connection::send_all(const std::vector<std::vector<std::string>>& commands) {
    if (!ctx_) throw ConnectionLost("not connected");
    for (const auto& args : commands) append_command(ctx_, args);
    std::vector<Reply> out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        // The first call flushes the buffered commands, then each call reads one reply. A failure
        // part-way discards the replies already read, since the stream can no longer be matched to
        // the commands.
        if (redisGetReply(ctx_, &raw) != REDIS_OK || !raw) {
            std::string e = ctx_->errstr;
            drop();
            throw ConnectionLost("connection to the store lost: " + e);
        }
        out.emplace_back(static_cast<redisReply*>(raw));
    }
    return out;
}

bool Connection::looks_dead() const {
    // A cluster's dead node connections are closed and opened anew when a call needs them.
    if (cluster_) {
        cluster_->drop_dead();
        return false;
    }
    if (!ctx_ || ctx_->fd < 0) return true;
    pollfd p{ctx_->fd, POLLIN, 0};
    // A zero timeout makes this a look without waiting. Hang-ups and socket errors are reported
    // even though only POLLIN is asked for, and a failing poll (-1) counts as dead too.
    return ::poll(&p, 1, 0) != 0;
}

const char* const kNotSetUp = "the store is not set up for this version (run quarterturn-sim store-setup)";

std::vector<std::string> fcall_command(const std::string& function, const std::vector<std::string>& keys,
                                       const std::vector<std::string>& args) {
    // The key count tells the server where keys end and arguments begin: keys k1, k2 and argument
    // a give FCALL f 2 k1 k2 a.
    std::vector<std::string> argv{"FCALL", function, std::to_string(keys.size())};
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool is_missing_function(const Reply& r) {
    return r->type == REDIS_REPLY_ERROR && reply_text(r.get()).starts_with("ERR Function not found");
}

void check_library(redisContext* c, const redis_scripts::Library& lib) {
    auto* raw = static_cast<redisReply*>(redisCommand(c, "FCALL %s 0", lib.version_fn.c_str()));
    if (!raw) throw ClusterUnavailable("connection to the store lost");
    Reply r(raw);
    if (r->type == REDIS_REPLY_ERROR && reply_text(r.get()).starts_with("ERR unknown command"))
        throw BadData("the store needs redis-server 7 or later (FUNCTION)");
    // A node that cannot answer yet (loading, its cluster down) is tried again, not refused.
    if (r->type == REDIS_REPLY_ERROR && !reply_text(r.get()).starts_with("ERR Function not found"))
        throw ClusterUnavailable("the store node is not ready: " + reply_text(r.get()));
    // A missing function also ends here: its reply is an error, not a string, so it reads as not
    // set up.
    if (r->type != REDIS_REPLY_STRING || reply_text(r.get()) != lib.version) throw BadData(kNotSetUp);
}

std::optional<std::string> await_replicas(Connection& c, const ReplicaWait& w) {
    if (w.replicas <= 0) return std::nullopt;
    // WAIT takes a timeout of 0 as waiting without end, so at least 1 ms is sent.
    Reply r = c.command({"WAIT", std::to_string(w.replicas), std::to_string(std::max<std::int64_t>(w.timeout.count(), 1))});
    if (r->type == REDIS_REPLY_INTEGER && r->integer >= w.replicas) return std::nullopt;
    const std::string got = r->type == REDIS_REPLY_INTEGER ? std::to_string(r->integer) : reply_text(r.get());
    // Returned, not thrown, because the write has already taken place and only its replication is
    // in doubt.
    return "the write was made but " + got + " of " + std::to_string(w.replicas) + " replicas confirmed it within " +
           std::to_string(w.timeout.count()) + " ms; it may be lost if the server fails";
}

// No case for a loading server is needed: command() waits that out or throws ConnectionLost.
void check_library(Connection& c, const redis_scripts::Library& lib) {
    Reply r = c.command({"FCALL", lib.version_fn, "0"});
    if (r->type == REDIS_REPLY_ERROR && reply_text(r.get()).starts_with("ERR unknown command"))
        throw BadData("the store needs redis-server 7 or later (FUNCTION)");
    if (r->type != REDIS_REPLY_STRING || reply_text(r.get()) != lib.version) throw BadData(kNotSetUp);
}

Reply call(Connection& c, const redis_scripts::Library&, const std::string& function, const std::vector<std::string>& keys,
           const std::vector<std::string>& args) {
    Reply r = c.command(fcall_command(function, keys, args));
    // On a cluster, a node restarted without its data may for a moment still claim its old slots
    // (until it hears that its replica took over): the map is read again and the call sent where
    // it says, for up to a second, before the store counts as not set up.
    for (int attempt = 0; attempt < 10 && c.is_cluster() && is_missing_function(r); ++attempt) {
        // Pauses run 10, 20, 40 and then 80 ms, about 630 ms over ten attempts. Sending again
        // cannot apply a write twice, since a node without the function ran nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 << std::min(attempt, 3)));
        c.refresh_map();
        r = c.command(fcall_command(function, keys, args));
    }
    if (is_missing_function(r)) throw BadData(kNotSetUp);
    return r;
}

}  // namespace qt::store::redis_detail
