#include "platform/store/redis_store.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <hiredis/hiredis.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/log.hpp"
#include "platform/store/json_text.hpp"
#include "platform/store/push_key.hpp"
#include "platform/store/redis_scripts.hpp"
#include "platform/store/write_check.hpp"

namespace qt::store {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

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

timeval to_timeval(std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

std::string reply_text(const redisReply* r) { return r && r->str ? std::string(r->str, r->len) : std::string(); }

// One blocking connection. Every failure of the socket (including a timeout, after which the
// reply stream cannot be trusted) throws ConnectionLost; the owner then reconnects.
class Connection {
public:
    ~Connection() { drop(); }
    bool connected() const { return ctx_ != nullptr; }
    void drop() {
        if (ctx_) redisFree(ctx_);
        ctx_ = nullptr;
    }

    // Returns an error text (never holding the password) or "" on success.
    std::string open(const RedisAddress& address, std::chrono::milliseconds timeout, const std::string& user,
                     const std::string& password) {
        drop();
        redisContext* c = redisConnectWithTimeout(address.host.c_str(), address.port, to_timeval(timeout));
        if (!c || c->err) {
            std::string e = c ? c->errstr : "out of memory";
            if (c) redisFree(c);
            return "cannot reach the store: " + e;
        }
        redisSetTimeout(c, to_timeval(timeout));
        ctx_ = c;
        if (!password.empty()) {
            try {
                Reply r = user.empty() ? command({"AUTH", password}) : command({"AUTH", user, password});
                if (r->type == REDIS_REPLY_ERROR) {
                    drop();
                    return "the store refused the user name or password";
                }
            } catch (const ConnectionLost& e) {
                return e.what();
            }
        }
        return {};
    }

    Reply command(const std::vector<std::string>& args) {
        if (!ctx_) throw ConnectionLost("not connected");
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        auto* r = static_cast<redisReply*>(redisCommandArgv(ctx_, static_cast<int>(args.size()), argv.data(), lens.data()));
        if (!r) {
            std::string e = ctx_->errstr;
            drop();
            throw ConnectionLost("connection to the store lost: " + e);
        }
        return Reply(r);
    }

    // Sends every command in one write and reads their replies in order: one round trip, and on
    // the server one read for all of them. A later command runs only after the earlier ones, so a
    // blocking one (BLPOP) holds back those behind it.
    std::vector<Reply> pipeline(const std::vector<std::vector<std::string>>& commands) {
        if (!ctx_) throw ConnectionLost("not connected");
        for (const auto& args : commands) {
            std::vector<const char*> argv;
            std::vector<size_t> lens;
            for (const auto& a : args) {
                argv.push_back(a.data());
                lens.push_back(a.size());
            }
            redisAppendCommandArgv(ctx_, static_cast<int>(args.size()), argv.data(), lens.data());
        }
        std::vector<Reply> out;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            void* raw = nullptr;
            if (redisGetReply(ctx_, &raw) != REDIS_OK || !raw) {
                std::string e = ctx_->errstr;
                drop();
                throw ConnectionLost("connection to the store lost: " + e);
            }
            out.emplace_back(static_cast<redisReply*>(raw));
        }
        return out;
    }

    redisContext* context() { return ctx_; }

    // A connection whose server went away (restarted, killed) shows the end of its stream, and an
    // idle one has nothing else to read: checked before a job sends anything, so a restart costs a
    // reconnection, not an operation whose outcome is unknown.
    bool looks_dead() const {
        if (!ctx_ || ctx_->fd < 0) return true;
        pollfd p{ctx_->fd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }

private:
    redisContext* ctx_ = nullptr;
};

// The store's functions are one library per deployment, loaded by the set-up step
// (store_setup.hpp); a client never loads or replaces them. It checks once per connection that the
// library's version is that of the rules it was built with.
const char* const kNotSetUp = "the store is not set up for this version (run quarterturn-sim store-setup)";

std::vector<std::string> fcall_command(const std::string& function, const std::vector<std::string>& keys,
                                       const std::vector<std::string>& args) {
    std::vector<std::string> argv{"FCALL", function, std::to_string(keys.size())};
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool is_missing_function(const Reply& r) {
    return r->type == REDIS_REPLY_ERROR && reply_text(r.get()).starts_with("ERR Function not found");
}

void check_library(Connection& c, const redis_scripts::Library& lib) {
    Reply r = c.command({"FCALL", lib.version_fn, "0"});
    if (r->type == REDIS_REPLY_ERROR && reply_text(r.get()).starts_with("ERR unknown command"))
        throw BadData("the store needs redis-server 7 or later (FUNCTION)");
    if (r->type != REDIS_REPLY_STRING || reply_text(r.get()) != lib.version) throw BadData(kNotSetUp);
}

Reply call(Connection& c, const redis_scripts::Library&, const std::string& function, const std::vector<std::string>& keys,
           const std::vector<std::string>& args) {
    Reply r = c.command(fcall_command(function, keys, args));
    if (is_missing_function(r)) throw BadData(kNotSetUp);
    return r;
}

// Stored text is another client's writing: measured and scanned before it is decoded.
constexpr std::size_t kMaxStoredBytes = 1024 * 1024;

// A stored value, or nullopt (with a log line naming where it lies) when its text is damaged.
std::optional<json> parse_stored(const std::string& text, std::string_view where) {
    std::string why;
    auto v = parse_capped(text, kMaxStoredBytes, &why);
    if (!v || v->is_null()) {
        log::warn("store: skipped a damaged value at " + std::string(where) + " (" + (v ? std::string("null") : why) + ")");
        return std::nullopt;
    }
    return v;
}

// A node as the scripts' read_node gives it, with the stamp it had then.
struct NodeRead {
    std::int64_t stamp = 0;
    std::optional<json> value;
};

// The text of one element of a script's answer; integers in decimal.
std::string element_text(const redisReply* r) {
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    return reply_text(r);
}

// A unit from its hash's fields (field, JSON, ...): its plain value under "", else its children.
// A damaged child is left out (with a log line), so one bad field never hides the rest.
std::optional<json> unit_value(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
    json children = json::object();
    for (std::size_t i = from; i + 1 < to; i += 2) {
        if (parts[i].empty()) return parse_stored(parts[i + 1], "a unit's value");
        if (auto v = parse_stored(parts[i + 1], "child " + parts[i])) children[parts[i]] = std::move(*v);
    }
    if (children.empty()) return std::nullopt;
    return children;
}

// `parts` = {stamp, kind, ...} (redis_scripts.cpp, read_node) for the node at `path`.
NodeRead parse_node(const std::vector<std::string>& parts, const Path& path) {
    if (parts.size() < 2) throw BadData("unexpected answer to a read");
    NodeRead out;
    {
        const std::string& s = parts[0];
        char* end = nullptr;
        out.stamp = std::strtoll(s.c_str(), &end, 10);
        if (s.empty() || *end) throw BadData("unexpected answer to a read");
    }
    const std::string& kind = parts[1];
    if (kind == "n") return out;
    if (kind == "u") {
        out.value = unit_value(parts, 2, parts.size());
        return out;
    }
    if (kind == "o") {
        json units = json::object();
        for (std::size_t i = 2; i + 1 < parts.size();) {
            const std::string& key = parts[i];
            const std::size_t count = std::strtoull(parts[i + 1].c_str(), nullptr, 10);
            if (count > parts.size() - i - 2) throw BadData("unexpected answer to a read");
            if (auto v = unit_value(parts, i + 2, i + 2 + count)) units[key] = std::move(*v);
            i += 2 + count;
        }
        if (!units.empty()) out.value = std::move(units);
        return out;
    }
    if (parts.size() < 3) throw BadData("unexpected answer to a read");
    if (kind == "v") {
        out.value = parse_stored(parts[2], path_text(path));
        return out;
    }
    if (kind != "c") throw BadData("unexpected answer to a read");
    // The child of the unit that holds the node, walked down to the node.
    auto stored = parse_stored(parts[2], path_text(path));
    if (!stored) return out;
    json doc = std::move(*stored);
    const json* node = &doc;
    for (std::size_t i = 4; i < path.size(); ++i) {
        if (!node->is_object()) return out;
        auto it = node->find(path[i]);
        if (it == node->end()) return out;
        node = &*it;
    }
    out.value = *node;
    return out;
}

NodeRead parse_node(redisReply* const* e, std::size_t n, const Path& path) {
    std::vector<std::string> parts;
    parts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) parts.push_back(element_text(e[i]));
    return parse_node(parts, path);
}

// The answer of a write script.
struct WriteAnswer {
    enum Kind { ok, conflict, wait, refused } kind = ok;
    std::string reason;
    NodeRead current;  // ok: the stamp of the written node; conflict: the node as it is now
};

WriteAnswer parse_write_answer(const Reply& r, const Path& path = {}) {
    if (r->type == REDIS_REPLY_ERROR) throw BadData("store script failed: " + reply_text(r.get()));
    if (r->type != REDIS_REPLY_ARRAY || r->elements < 1) throw BadData("unexpected answer to a write");
    const std::string tag = reply_text(r->element[0]);
    if (tag == "ok") {
        // {'ok', count}: after a write the written node's stamp is the partition's write count.
        const std::int64_t count = r->elements > 1 && r->element[1]->type == REDIS_REPLY_INTEGER ? r->element[1]->integer : 0;
        return {WriteAnswer::ok, {}, {count, std::nullopt}};
    }
    if (tag == "conflict") return {WriteAnswer::conflict, {}, parse_node(r->element + 1, r->elements - 1, path)};
    if (tag == "wait") return {WriteAnswer::wait, {}, {}};
    return {WriteAnswer::refused, r->elements > 1 ? reply_text(r->element[1]) : "refused", {}};
}

// Key layout (docs/store.md): a partition is the subtree at depth 2; its keys share the hash tag
// {P0/P1} so that one script can reach all of them on a cluster too.
struct Layout {
    std::string prefix;
    std::string partition(const std::string& p0, const std::string& p1) const { return prefix + ":{" + p0 + "/" + p1 + "}"; }
    std::string top(const std::string& p0) const { return prefix + ":{" + p0 + "}"; }
    std::string roots() const { return prefix + ":r"; }
    std::string notice(const Path& p) const { return prefix + ":n:" + path_text(p); }
    std::string replaced(const Path& p) const { return prefix + ":w:" + path_text(p); }
    // A pattern of the replaced-notices of every node below `p`. It holds "*", which no channel
    // does: keys never hold it, nor does the prefix (the client refuses one with glob characters).
    std::string replaced_below(const Path& p) const {
        return prefix + ":w:" + (p.empty() ? std::string() : path_text(p) + "/") + "*";
    }
};

// Partitions that some client of this process has listed on a server (address and prefix in the
// entry): listing is idempotent, so one client doing it is enough, and a join costs no extra trips.
// A partition being listed right now is in `listing_partitions`; other clients wait for that one
// listing rather than all sending their own.
std::mutex listed_mutex;
std::condition_variable listed_cv;
std::set<std::string> listed_partitions, listing_partitions;

// The last value of a node that a client read or wrote, with its stamp, as the first guess of a
// transaction there. At most this many nodes per client.
constexpr std::size_t kSeenNodes = 256;
// A transaction lined up behind the holder of a node's turn waits at most this long for it, then
// reads and tries anyway (a holder that died must not stall the rest for longer).
constexpr std::chrono::milliseconds kTurnWait{250};
// Conflicts a transaction retries without pausing; after that it spreads its retries by a short
// random pause, in case turns cannot be used (a server whose turn keys keep vanishing).
constexpr int kRetriesWithoutPause = 8;

bool is_pattern(const std::string& channel) { return channel.find('*') != std::string::npos; }

class RedisClient final : public Client {
public:
    RedisClient(RedisAddress address, ClientOptions options)
        : Client(std::move(options)), address_(std::move(address)), layout_{options_.key_prefix}, turn_id_(make_push_key()) {
        if (layout_.prefix.find_first_of("*?[]\\") != std::string::npos)
            throw std::invalid_argument("store key prefix must not hold *, ?, [, ] or \\");
        if (options_.password.empty())
            if (const char* env = std::getenv("QT_STORE_PASSWORD")) options_.password = env;
        if (options_.user.empty())
            if (const char* env = std::getenv("QT_STORE_USER")) options_.user = env;
        auto rules = options_.rules ? options_.rules : std::make_shared<NoRules>();
        fn_ = redis_scripts::library(rules->lua_source());
        wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        worker_ = std::thread([this] { work(); });
    }
    ~RedisClient() override { close(); }

    void write(const Path& path, WriteValue value, Completion done) override;
    void read(const Path& path, ReadCallback done) override;
    ListenerId listen(const Path& path, ValueHandler handler) override;
    void unlisten(const Path& path, ListenerId id) override;
    void transaction(const Path& path, TransactionFn fn, TransactionCallback done) override;
    void close() override;

private:
    struct Job {
        Clock::time_point deadline;
        // Runs on the worker; may throw ConnectionLost. Sets `retry` false once a repeat would be
        // unsafe (a transaction whose commit was sent).
        std::function<void(Connection&, bool& retry)> run;
        std::function<void(const Error&)> fail;
    };
    struct Listener {
        Path path;
        std::shared_ptr<ValueHandler> handler;
        std::shared_ptr<std::atomic<bool>> alive;
        std::vector<std::string> channels;
        std::size_t unconfirmed = 0;
        bool refreshing = false, again = false, force = false;
        std::optional<std::string> last;  // JSON text of the last call ("null" when missing)
    };

    std::shared_ptr<Client> self() { return weak_from_this().lock(); }
    void enqueue(Job job);
    void work();
    bool ensure_connected(Connection& c, Clock::time_point deadline);

    // Worker-side operations.
    std::optional<json> read_path(Connection& c, const Path& path);
    NodeRead read_partition(Connection& c, const Path& path);
    NodeRead plain_partition_read(Connection& c, const Path& path);
    std::vector<std::vector<std::string>> unit_read_commands(const Path& path) const;
    // nullopt: the unit is stored in the older layout and needs the read script.
    std::optional<NodeRead> parse_unit_read(const Reply& exec, const Path& path);
    // `expected` makes the write a compare-and-set against that stamp, taking a turn on the node.
    // `base` is the node's value at that stamp: a unit whose old and new values are both objects
    // then sends only the children that differ.
    WriteAnswer write_path(Connection& c, const Path& path, const WriteValue& value, const std::int64_t* expected,
                           const json* base = nullptr, const std::string& commit_id = {});
    // After a lost connection: reconnects and tells whether the commit `commit_id` on the node's
    // partition was applied; nullopt when that cannot be told (no server in time).
    std::optional<bool> commit_applied(Connection& c, const Path& path, const std::string& commit_id, Clock::time_point deadline);
    void ensure_registered(Connection& c, const Path& path);
    void run_transaction(Connection& c, const Path& path, const TransactionFn& fn, const TransactionCallback& done,
                         Clock::time_point deadline, bool& retry);
    // Sleeps until this client's turn on the node comes (or kTurnWait passes), then reads it; one
    // round trip.
    NodeRead wait_turn(Connection& c, const Path& path, Clock::time_point deadline);
    void release_turn(Connection& c, const Path& path);
    void remember(const Path& path, const NodeRead& node);
    std::vector<std::string> partition_args(const Path& path, std::vector<std::string> head) const;

    // Listener side.
    void subscribe_loop();
    void request_refresh(ListenerId id, bool force);
    void refresh_done(ListenerId id, const std::optional<json>& value, bool ok);
    void send_subscriber(std::vector<std::string> command);
    void on_subscribed(const std::string& channel);
    // What a listener on `path` subscribes to (docs/store.md, change notices): n:N for writes
    // below N (at depth 2 or more), w: of N and each ancestor down to depth 1 for writes that
    // replaced them; at depth 1 or 0, a pattern of the w: notices below.
    std::vector<std::string> listen_channels(const Path& path) const;

    RedisAddress address_;
    Layout layout_;
    const std::string turn_id_;  // names this client in the turn lines of contended nodes
    redis_scripts::Library fn_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_cv_;
    std::deque<Job> jobs_;
    std::atomic<bool> closed_{false};
    std::thread worker_;
    std::set<std::string> registered_;     // worker only: partitions known to be listed
    std::map<Path, NodeRead> seen_;        // worker only: see kSeenNodes
    bool ever_connected_ = false;          // worker only
    bool library_checked_ = false;         // worker only: on the current connection
    std::uint64_t commits_ = 0;            // worker only: ids of stamp-guarded commits

    std::mutex listen_mutex_;  // guards everything below
    std::map<ListenerId, Listener> listeners_;
    ListenerId next_id_ = 1;
    std::map<std::string, int> channel_refs_;
    std::set<std::string> confirmed_;
    std::vector<std::vector<std::string>> outbox_;  // commands for the subscriber connection
    std::thread subscriber_;
    int wake_fd_ = -1;
};

void RedisClient::enqueue(Job job) {
    {
        std::lock_guard lock(jobs_mutex_);
        if (!closed_) {
            jobs_.push_back(std::move(job));
            jobs_cv_.notify_one();
            return;
        }
    }
    job.fail(Error{ErrorKind::closed, "client closed"});
}

bool RedisClient::ensure_connected(Connection& c, Clock::time_point deadline) {
    auto backoff = std::chrono::milliseconds(10);
    while (!c.connected()) {
        if (closed_ || Clock::now() >= deadline) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        std::string error = c.open(address_, std::clamp(left, std::chrono::milliseconds(1), options_.timeout), options_.user, options_.password);
        if (error.empty()) {
            if (ever_connected_) {
                // The server may have come back without its data: list partitions again.
                std::lock_guard lock(listed_mutex);
                listed_partitions.clear();
            }
            ever_connected_ = true;
            registered_.clear();
            // A server that lost its data counts stamps from zero again: an old stamp could match.
            seen_.clear();
            library_checked_ = false;
            return true;
        }
        std::this_thread::sleep_for(std::min(backoff, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())));
        backoff = std::min(backoff * 2, std::chrono::milliseconds(500));
    }
    return true;
}

void RedisClient::work() {
    Connection c;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(jobs_mutex_);
            jobs_cv_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        bool retry = true;
        for (;;) {
            if (c.connected() && c.looks_dead()) c.drop();
            if (!ensure_connected(c, job.deadline)) {
                job.fail(Error{closed_ ? ErrorKind::closed : ErrorKind::timeout, "no connection to the store in time"});
                break;
            }
            try {
                if (!library_checked_ && !options_.read_only) {
                    check_library(c, fn_);
                    library_checked_ = true;
                }
                job.run(c, retry);
                break;
            } catch (const ConnectionLost& e) {
                c.drop();
                if (!retry) {
                    job.fail(Error{ErrorKind::unavailable, std::string(e.what()) + "; the write may have been applied"});
                    break;
                }
            } catch (const BadData& e) {
                job.fail(Error{ErrorKind::bad_data, e.what()});
                break;
            }
        }
    }
}

void RedisClient::ensure_registered(Connection& c, const Path& path) {
    const std::string tag = path[0] + "/" + path[1];
    if (registered_.count(tag)) return;
    const std::string entry = address_.host + ":" + std::to_string(address_.port) + ":" + layout_.prefix + ":" + tag;
    {
        std::unique_lock lock(listed_mutex);
        // Bounded by the client's timeout: a lister stuck on a dead server must not hold up the rest.
        listed_cv.wait_for(lock, options_.timeout, [&] { return !listing_partitions.count(entry); });
        if (listed_partitions.count(entry)) {
            registered_.insert(tag);
            return;
        }
        listing_partitions.insert(entry);
    }
    struct Done {
        const std::string& entry;
        bool listed = false;
        ~Done() {
            std::lock_guard lock(listed_mutex);
            listing_partitions.erase(entry);
            if (listed) listed_partitions.insert(entry);
            listed_cv.notify_all();
        }
    } done{entry};
    const std::string top = layout_.top(path[0]);
    const std::vector<std::string> keys{top + ":v", top + ":k"}, args{layout_.prefix, path[0], path[1]};
    auto replies = c.pipeline({fcall_command(fn_.root, {layout_.roots()}, {layout_.prefix, path[0]}), fcall_command(fn_.list, keys, args)});
    if (is_missing_function(replies[0]) || is_missing_function(replies[1])) throw BadData(kNotSetUp);
    parse_write_answer(replies[0]);
    WriteAnswer a = parse_write_answer(replies[1]);
    if (a.kind == WriteAnswer::refused) throw std::invalid_argument(a.reason);
    registered_.insert(tag);
    done.listed = true;
}

std::vector<std::string> RedisClient::partition_args(const Path& path, std::vector<std::string> head) const {
    head.insert(head.end(), path.begin(), path.end());
    return head;
}

WriteAnswer RedisClient::write_path(Connection& c, const Path& path, const WriteValue& value, const std::int64_t* expected,
                                    const json* base, const std::string& commit_id) {
    std::string text = value.server_time ? std::string() : value.value.dump();
    if (path.size() == 1) {
        parse_write_answer(call(c, fn_, fn_.root, {layout_.roots()}, {layout_.prefix, path[0]}));
        const std::string top = layout_.top(path[0]);
        return parse_write_answer(call(c, fn_, fn_.top, {top + ":v", top + ":k"},
                                       {layout_.prefix, path[0], value.server_time ? "1" : "0", text}));
    }
    try {
        ensure_registered(c, path);
    } catch (const std::invalid_argument& e) {
        return {WriteAnswer::refused, e.what(), {}};
    }
    std::string mode = expected ? "cas" : "set", removed;
    const std::size_t value_bytes = text.size();
    if (expected && base && path.size() == kUnitDepth && base->is_object() && value.value.is_object()) {
        // The stamp guarantees the server still holds `base`, so the changed children say it all.
        json changed = json::object();
        for (auto it = value.value.begin(); it != value.value.end(); ++it) {
            auto old = base->find(it.key());
            if (old == base->end() || *old != it.value()) changed[it.key()] = it.value();
        }
        for (auto it = base->begin(); it != base->end(); ++it)
            if (!value.value.contains(it.key())) removed += (removed.empty() ? "" : "/") + it.key();
        mode = "patch";
        text = changed.dump();
    }
    auto args = partition_args(path, {layout_.prefix, mode, expected ? std::to_string(*expected) : "0", value.server_time ? "1" : "0",
                                      text, expected ? turn_id_ : std::string(), std::to_string(value_bytes), removed,
                                      expected ? commit_id : std::string()});
    if (text.size() > kMaxWriteBytes) return {WriteAnswer::refused, "value larger than 64 KiB", {}};
    return parse_write_answer(call(c, fn_, fn_.write, {layout_.partition(path[0], path[1]) + ":v"}, args), path);
}

std::optional<bool> RedisClient::commit_applied(Connection& c, const Path& path, const std::string& commit_id,
                                               Clock::time_point deadline) {
    c.drop();
    if (!ensure_connected(c, deadline)) return std::nullopt;
    try {
        Reply r = c.command({"GET", layout_.partition(path[0], path[1]) + ":x:" + turn_id_});
        if (r->type == REDIS_REPLY_ERROR) return std::nullopt;
        check_library(c, fn_);
        library_checked_ = true;
        return r->type == REDIS_REPLY_STRING && reply_text(r.get()) == commit_id;
    } catch (const ConnectionLost&) {
        return std::nullopt;
    }
}

void RedisClient::remember(const Path& path, const NodeRead& node) {
    if (seen_.size() >= kSeenNodes && !seen_.count(path)) seen_.erase(seen_.begin());
    seen_[path] = node;
}

// A node inside a unit is read with plain commands in one MULTI (no script: a script would turn
// every field into a Lua string and back); the stamp is worked out here as the scripts' stamp()
// does. Other nodes, and units of the older layout (WRONGTYPE), go through the read script.
std::vector<std::vector<std::string>> RedisClient::unit_read_commands(const Path& path) const {
    const std::string base = layout_.partition(path[0], path[1]);
    auto rel = [&](std::size_t j) {
        std::string out;
        for (std::size_t i = 2; i < 2 + j; ++i) out += (i > 2 ? "/" : "") + path[i];
        return out;
    };
    const std::size_t n = path.size() - 2;
    std::vector<std::string> stamps{"HMGET", base + ":s", "s:" + rel(n)};
    for (std::size_t i = 0; i < n; ++i) stamps.push_back("o:" + rel(i));
    std::vector<std::string> data = n == 1 ? std::vector<std::string>{"HGETALL", base + ":d:" + path[2]}
                                           : std::vector<std::string>{"HGET", base + ":d:" + path[2], path[3]};
    return {{"MULTI"}, std::move(stamps), std::move(data), {"EXEC"}};
}

std::optional<NodeRead> RedisClient::parse_unit_read(const Reply& exec, const Path& path) {
    if (exec->type != REDIS_REPLY_ARRAY || exec->elements != 2) throw BadData("unexpected answer to a read: " + reply_text(exec.get()));
    const redisReply* stamps = exec->element[0];
    const redisReply* data = exec->element[1];
    if (data->type == REDIS_REPLY_ERROR && reply_text(data).starts_with("WRONGTYPE")) return std::nullopt;
    if (stamps->type != REDIS_REPLY_ARRAY || data->type == REDIS_REPLY_ERROR) throw BadData("unexpected answer to a read");
    std::int64_t stamp = 0;
    for (std::size_t i = 0; i < stamps->elements; ++i)
        if (stamps->element[i]->type == REDIS_REPLY_STRING) stamp = std::max<std::int64_t>(stamp, std::atoll(stamps->element[i]->str));
    std::vector<std::string> parts{std::to_string(stamp)};
    if (path.size() == 3) {
        parts.emplace_back("u");
        for (std::size_t i = 0; data->type == REDIS_REPLY_ARRAY && i < data->elements; ++i) parts.push_back(reply_text(data->element[i]));
    } else if (data->type == REDIS_REPLY_STRING) {
        parts.emplace_back("c");
        parts.push_back(reply_text(data));
    } else {
        parts.emplace_back("n");
    }
    NodeRead node = parse_node(parts, path);
    remember(path, node);
    return node;
}

NodeRead RedisClient::read_partition(Connection& c, const Path& path) {
    if (path.size() >= 3) {
        auto replies = c.pipeline(unit_read_commands(path));
        if (auto node = parse_unit_read(replies.back(), path)) return *node;
    }
    if (options_.read_only) return plain_partition_read(c, path);
    Reply r = call(c, fn_, fn_.read, {layout_.partition(path[0], path[1]) + ":v"}, partition_args(path, {layout_.prefix}));
    if (r->type != REDIS_REPLY_ARRAY) throw BadData("unexpected answer to a read: " + reply_text(r.get()));
    NodeRead node = parse_node(r->element, r->elements, path);
    remember(path, node);
    return node;
}

// A reader's way to a partition or a unit of the older layout, with plain commands only: the
// partition's value or its unit list, then every unit in one MULTI. Not one moment of the
// partition (a write may land between the two), which a checker that reads after the writers
// finished does not need.
NodeRead RedisClient::plain_partition_read(Connection& c, const Path& path) {
    const std::string base = layout_.partition(path[0], path[1]);
    if (path.size() >= 3) {
        Reply r = c.command({"GET", base + ":d:" + path[2]});  // a unit of the older layout
        NodeRead out;
        if (r->type != REDIS_REPLY_STRING) return out;
        auto unit = parse_stored(reply_text(r.get()), path_text(path));
        const json* node = unit ? &*unit : nullptr;
        for (std::size_t i = 3; node && i < path.size(); ++i) {
            auto it = node->is_object() ? node->find(path[i]) : node->end();
            node = node->is_object() && it != node->end() ? &*it : nullptr;
        }
        if (node) out.value = *node;
        return out;
    }
    auto replies = c.pipeline({{"GET", base + ":v"}, {"ZRANGE", base + ":k", "0", "-1"}});
    NodeRead out;
    if (replies[0]->type == REDIS_REPLY_STRING) {
        out.value = parse_stored(reply_text(replies[0].get()), path_text(path));
        return out;
    }
    std::vector<std::string> units;
    for (std::size_t i = 0; replies[1]->type == REDIS_REPLY_ARRAY && i < replies[1]->elements; ++i)
        units.push_back(reply_text(replies[1]->element[i]));
    if (units.empty()) return out;
    std::vector<std::vector<std::string>> commands{{"MULTI"}};
    for (const auto& u : units) commands.push_back({"HGETALL", base + ":d:" + u});
    commands.push_back({"EXEC"});
    auto got = c.pipeline(commands);
    const Reply& exec = got.back();
    if (exec->type != REDIS_REPLY_ARRAY || exec->elements != units.size()) throw BadData("unexpected answer to a read");
    json value = json::object();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const redisReply* f = exec->element[i];
        std::optional<json> unit;
        if (f->type == REDIS_REPLY_ARRAY) {
            std::vector<std::string> parts;
            for (std::size_t k = 0; k < f->elements; ++k) parts.push_back(reply_text(f->element[k]));
            unit = unit_value(parts, 0, parts.size());
        } else {
            unit = plain_partition_read(c, Path{path[0], path[1], units[i]}).value;
        }
        if (unit) value[units[i]] = std::move(*unit);
    }
    if (!value.empty()) out.value = std::move(value);
    return out;
}

NodeRead RedisClient::wait_turn(Connection& c, const Path& path, Clock::time_point deadline) {
    // BLPOP must give up well before the socket's timeout, which would count as a lost connection.
    auto wait = std::min({kTurnWait, options_.timeout / 2,
                          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())});
    wait = std::max(wait, std::chrono::milliseconds(1));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(wait.count()) / 1000.0);
    const std::string base = layout_.partition(path[0], path[1]);
    // The wait and the read of the node go out together: one round trip.
    std::vector<std::vector<std::string>> commands{{"BLPOP", base + ":t:" + turn_id_, seconds}};
    if (path.size() >= 3) {
        for (auto& cmd : unit_read_commands(path)) commands.push_back(std::move(cmd));
        auto replies = c.pipeline(commands);
        if (auto node = parse_unit_read(replies.back(), path)) return *node;
        return read_partition(c, path);
    }
    const std::vector<std::string> keys{base + ":v"};
    const auto args = partition_args(path, {layout_.prefix});
    commands.push_back(fcall_command(fn_.read, keys, args));
    auto replies = c.pipeline(commands);
    Reply r = std::move(replies[1]);
    if (is_missing_function(r)) r = call(c, fn_, fn_.read, keys, args);
    if (r->type != REDIS_REPLY_ARRAY) throw BadData("unexpected answer to a read: " + reply_text(r.get()));
    NodeRead node = parse_node(r->element, r->elements, path);
    remember(path, node);
    return node;
}

void RedisClient::release_turn(Connection& c, const Path& path) {
    Reply r = call(c, fn_, fn_.release, {layout_.partition(path[0], path[1]) + ":v"}, partition_args(path, {layout_.prefix, turn_id_}));
    if (r->type == REDIS_REPLY_ERROR) throw BadData("store script failed: " + reply_text(r.get()));
}

std::optional<json> RedisClient::read_path(Connection& c, const Path& path) {
    if (path_error(path)) return std::nullopt;  // never a key name built from a bad key
    if (path.size() >= 2) return read_partition(c, path).value;
    // Above the partitions a read gathers them one by one; on a cluster they live on other slots,
    // so such a read is not one moment of the tree.
    auto members = [&](const std::string& key) {
        Reply r = c.command({"SMEMBERS", key});
        std::vector<std::string> out;
        for (std::size_t i = 0; r->type == REDIS_REPLY_ARRAY && i < r->elements; ++i) out.push_back(reply_text(r->element[i]));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto read_top = [&](const std::string& p0) -> std::optional<json> {
        Reply v = c.command({"GET", layout_.top(p0) + ":v"});
        if (v->type == REDIS_REPLY_STRING) return parse_stored(reply_text(v.get()), p0);
        json out = json::object();
        for (const auto& p1 : members(layout_.top(p0) + ":k"))
            if (auto part = read_partition(c, Path{p0, p1}).value) out[p1] = std::move(*part);
        if (out.empty()) return std::nullopt;
        return out;
    };
    if (path.size() == 1) return read_top(path[0]);
    json out = json::object();
    for (const auto& p0 : members(layout_.roots()))
        if (auto top = read_top(p0)) out[p0] = std::move(*top);
    return out.empty() ? std::nullopt : std::optional(std::move(out));
}

void RedisClient::write(const Path& path, WriteValue value, Completion done) {
    auto fail = [this, done](const Error& e) { complete([done, e] { done(e); }); };
    if (options_.read_only) return fail(Error{ErrorKind::refused, "this client only reads"});
    if (auto e = write_path_error(path, value.value)) return fail(Error{ErrorKind::refused, *e});
    if (!value.server_time)
        if (auto e = normalise_value(value.value)) return fail(Error{ErrorKind::refused, *e});
    enqueue(Job{Clock::now() + options_.timeout,
                [this, path, value = std::move(value), done](Connection& c, bool&) {
                    // A plain set is safe to repeat after a lost connection: it writes the same value.
                    WriteAnswer a = write_path(c, path, value, nullptr);
                    std::optional<Error> result;
                    if (a.kind != WriteAnswer::ok) result = Error{ErrorKind::refused, a.reason};
                    complete([done, result] { done(result); });
                },
                fail});
}

void RedisClient::read(const Path& path, ReadCallback done) {
    auto fail = [this, done](const Error& e) { complete([done, e] { done(SnapshotResult{{}, e}); }); };
    if (auto e = path_error(path)) return fail(Error{ErrorKind::refused, *e});
    enqueue(Job{Clock::now() + options_.timeout,
                [this, path, done](Connection& c, bool&) {
                    auto value = read_path(c, path);
                    complete([done, snap = Snapshot(self(), path, std::move(value))] { done(SnapshotResult{snap, std::nullopt}); });
                },
                fail});
}

void RedisClient::transaction(const Path& path, TransactionFn fn, TransactionCallback done) {
    auto fail = [this, done](const Error& e) { complete([done, e] { done(TransactionResult{false, {}, e}); }); };
    if (options_.read_only) return fail(Error{ErrorKind::refused, "this client only reads"});
    if (auto e = transaction_path_error(path)) return fail(Error{ErrorKind::refused, *e});
    const auto deadline = Clock::now() + options_.timeout;
    enqueue(Job{deadline,
                [this, path, fn, done, deadline](Connection& c, bool& retry) { run_transaction(c, path, fn, done, deadline, retry); },
                fail});
}

// One round trip per attempt in the usual case: the first attempt computes on the value this
// client saw last (a read only when it has none), a lost race answers with the node as it is now,
// and a client that lines up behind another's turn gets the node with its turn. A value that was
// not read in this transaction is never the ground for giving up: an abort or a refusal on it is
// checked against a fresh read first.
void RedisClient::run_transaction(Connection& c, const Path& path, const TransactionFn& fn, const TransactionCallback& done,
                                  Clock::time_point deadline, bool& retry) {
    retry = true;
    NodeRead seen;
    bool fresh = false;
    if (auto it = seen_.find(path); it != seen_.end()) {
        seen = it->second;
    } else {
        seen = read_partition(c, path);
        fresh = true;
    }
    bool may_hold_turn = false;
    // Lets the next client in line go when this one stops without a commit; the outcome it
    // reports stands either way, so a failure here is only a late turn for the others.
    auto give_up_turn = [&] {
        if (!may_hold_turn) return;
        try {
            release_turn(c, path);
        } catch (const BadData&) {
        }
    };
    std::optional<std::mt19937> jitter;  // seeded only when a transaction has to pause
    for (int attempt = 0;; ++attempt) {
        retry = true;
        Snapshot current(self(), path, seen.value);
        TransactionStep step = fn(current);
        std::optional<std::string> refused;
        if (!step.abort) {
            refused = write_path_error(path, step.value);
            if (!refused) refused = normalise_value(step.value);
        }
        if (step.abort || refused) {
            if (!fresh) {
                seen = read_partition(c, path);
                fresh = true;
                continue;
            }
            give_up_turn();
            if (step.abort)
                complete([done, current] { done(TransactionResult{false, current, std::nullopt}); });
            else
                complete([done, current, refused] { done(TransactionResult{false, current, Error{ErrorKind::refused, *refused}}); });
            return;
        }
        // A commit carries an id that the server keeps beside the partition for a minute: when the
        // connection drops before the answer, the id tells after reconnecting whether it was
        // applied, so the transaction either reports its commit or runs again; only when no
        // server answers in time is the outcome unknown.
        const std::string commit_id = std::to_string(++commits_);
        WriteAnswer a;
        try {
            a = write_path(c, path, WriteValue{step.value}, &seen.stamp, seen.value ? &*seen.value : nullptr, commit_id);
        } catch (const ConnectionLost& lost) {
            const auto applied = commit_applied(c, path, commit_id, deadline);
            if (!applied) {
                retry = false;
                throw;
            }
            if (*applied) {
                complete([done, snap = Snapshot(self(), path, step.value)] { done(TransactionResult{true, snap, std::nullopt}); });
                return;
            }
            seen = read_partition(c, path);
            fresh = true;
            continue;
        }
        if (a.kind == WriteAnswer::ok) {
            remember(path, NodeRead{a.current.stamp, step.value});
            complete([done, snap = Snapshot(self(), path, step.value)] { done(TransactionResult{true, snap, std::nullopt}); });
            return;
        }
        if (a.kind == WriteAnswer::refused) {
            // The script checks the stamp before the rules, so the refused value was computed on
            // the node as it is.
            give_up_turn();
            complete([done, current, a] { done(TransactionResult{false, current, Error{ErrorKind::refused, a.reason}}); });
            return;
        }
        // Lost the race; the commit was not applied, so starting over is safe.
        retry = true;
        may_hold_turn = true;
        if (attempt >= 200 || Clock::now() >= deadline) {
            give_up_turn();
            complete([done, current] { done(TransactionResult{false, current, Error{ErrorKind::timeout, "transaction kept conflicting"}}); });
            return;
        }
        if (a.kind == WriteAnswer::wait) {
            seen = wait_turn(c, path, deadline);
        } else {
            seen = a.current;
            remember(path, seen);
            if (attempt >= kRetriesWithoutPause) {
                if (!jitter) jitter.emplace(std::random_device{}());
                std::this_thread::sleep_for(std::chrono::microseconds((*jitter)() % (50u * static_cast<unsigned>(std::min(attempt, 20)))));
            }
        }
        fresh = true;
    }
}

// ---- listeners ---------------------------------------------------------------------------------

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

void RedisClient::close() {
    {
        std::lock_guard lock(jobs_mutex_);
        if (closed_.exchange(true)) return;
        jobs_cv_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
    std::deque<Job> left;
    {
        std::lock_guard lock(jobs_mutex_);
        left.swap(jobs_);
    }
    for (auto& job : left) job.fail(Error{ErrorKind::closed, "client closed"});
    if (subscriber_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
        subscriber_.join();
    }
    {
        std::lock_guard lock(listen_mutex_);
        for (auto& [id, l] : listeners_) l.alive->store(false);
        listeners_.clear();
    }
    if (wake_fd_ >= 0) ::close(wake_fd_);
    wake_fd_ = -1;
}

}  // namespace

RedisAddress parse_redis_url(std::string_view url) {
    constexpr std::string_view scheme = "redis://";
    if (!url.starts_with(scheme)) throw std::invalid_argument("store address must start with redis://");
    std::string_view rest = url.substr(scheme.size());
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    if (rest.find('@') != std::string_view::npos)
        throw std::invalid_argument("store address must not hold a password; use the setting or QT_STORE_PASSWORD");
    RedisAddress a;
    auto colon = rest.rfind(':');
    a.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
        const std::string port(rest.substr(colon + 1));
        char* end = nullptr;
        const long p = std::strtol(port.c_str(), &end, 10);
        if (port.empty() || *end || p < 1 || p > 65535) throw std::invalid_argument("store address has a bad port");
        a.port = static_cast<int>(p);
    }
    if (a.host.empty()) throw std::invalid_argument("store address has no host");
    return a;
}

std::shared_ptr<Client> connect_redis(std::string_view url, ClientOptions options) {
    return std::make_shared<RedisClient>(parse_redis_url(url), std::move(options));
}

}  // namespace qt::store
