#pragma once
// The Redis store's client: one command connection on a worker thread of its own, and a subscriber
// connection for change notices. Its operations are in redis_operations.cpp, its listeners in
// redis_listeners.cpp. Internal to the Redis store (redis_*.cpp).

#include <sys/eventfd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/store/client.hpp"
#include "platform/store/push_key.hpp"
#include "platform/store/redis_codec.hpp"
#include "platform/store/redis_connection.hpp"
#include "platform/store/redis_scripts.hpp"
#include "platform/store/redis_store.hpp"

namespace qt::store::redis_detail {

// Partitions that some client of this process has listed on a server (address and prefix in the
// entry): listing is idempotent, so one client doing it is enough, and a join costs no extra trips.
// A partition being listed right now is in `listing_partitions`; other clients wait for that one
// listing rather than all sending their own.
extern std::mutex listed_mutex;
extern std::condition_variable listed_cv;
extern std::set<std::string> listed_partitions, listing_partitions;

// The last value of a node that a client read or wrote, with its stamp, as the first guess of a
// transaction there. At most this many nodes per client.
constexpr std::size_t kSeenNodes = 256;
// A transaction lined up behind the holder of a node's turn waits at most this long for it, then
// reads and tries anyway (a holder that died must not stall the rest for longer).
constexpr std::chrono::milliseconds kTurnWait{250};
// Conflicts a transaction retries without pausing; after that it spreads its retries by a short
// random pause, in case turns cannot be used (a server whose turn keys keep vanishing).
constexpr int kRetriesWithoutPause = 8;

// The options' durability, with $QT_STORE_WAIT_REPLICAS and $QT_STORE_WAIT_MS when the options
// ask for no replicas; the wait stays inside the connection's timeout. Throws
// std::invalid_argument for a count or a time that is not a small whole number.
ReplicaWait replica_wait(const ClientOptions& options);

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
        wait_ = replica_wait(options_);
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
        bool above = false;            // above the units: hears every unit listed below
        bool force_on_confirm = true;  // first snapshot, or anew after a lost subscription
        std::string rel;               // the path below the unit ("" for the unit)
        std::optional<std::string> last;  // JSON text of the last call ("null" when missing)
    };

    std::shared_ptr<Client> self() { return weak_from_this().lock(); }
    void enqueue(Job job);
    void work();
    bool ensure_connected(Connection& c, Clock::time_point deadline);

    // Worker-side operations.
    std::shared_ptr<const json> read_path(Connection& c, const Path& path);
    NodeRead read_partition(Connection& c, const Path& path);
    std::optional<json> read_gathered(Connection& c, const Path& path);
    std::vector<std::vector<std::string>> unit_read_commands(const Path& path) const;
    // `written`: whether the unit was ever written in this layout.
    NodeRead parse_unit_read(const Reply& exec, const Path& path, bool* written);
    // Units kept in the layout before units had tags of their own (redis_reads.cpp).
    std::vector<std::string> list_unit_command(const Path& path, bool retire) const;
    void adopt_old_unit(Connection& c, const Path& path, const Reply& listed);
    NodeRead old_unit_read(Connection& c, const Path& path);
    std::vector<std::string> channels_below(Connection& c, const Path& path);
    // The keys a unit's functions declare, with those of the turn and the commit id for `turns`.
    std::vector<std::string> unit_keys(const Path& path, bool turns) const;
    static std::string unit_rel(const Path& path);
    // A call of a function that writes.
    Reply write_call(Connection& c, const std::string& function, const std::vector<std::string>& keys,
                     const std::vector<std::string>& args);
    // `expected` makes the write a compare-and-set against that stamp, taking a turn on the node.
    // `base` is the node's value at that stamp: a unit whose old and new values are both objects
    // then sends only the children that differ.
    WriteAnswer write_path(Connection& c, const Path& path, const json& value, bool server_time, const std::int64_t* expected,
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
    void refresh_done(ListenerId id, const std::optional<json>& value, bool ok, const std::vector<std::string>* channels);
    void on_subscribed(const std::string& channel);
    void on_lost(const std::string& channel);
    void on_notice(const std::string& channel, const std::string& payload);
    void add_channels(Listener& l, const std::vector<std::string>& channels);
    void drop_channel(const std::string& channel);
    void wake_subscriber();

    RedisAddress address_;
    Layout layout_;
    const std::string turn_id_;  // names this client in the turn lines of contended nodes
    redis_scripts::Library fn_;
    ReplicaWait wait_;

    std::mutex jobs_mutex_;
    std::condition_variable jobs_cv_;
    std::deque<Job> jobs_;
    std::atomic<bool> closed_{false};
    std::thread worker_;
    std::set<std::string> registered_;     // worker only: partitions and units known to be listed
    std::set<std::string> probed_;         // worker only: units (and partitions) known to have no copy in the older layout
    std::map<Path, NodeRead> seen_;        // worker only: see kSeenNodes
    bool ever_connected_ = false;          // worker only
    bool library_checked_ = false;         // worker only: on the current connection
    std::uint64_t commits_ = 0;            // worker only: ids of stamp-guarded commits

    std::mutex listen_mutex_;  // guards everything below
    std::map<ListenerId, Listener> listeners_;
    ListenerId next_id_ = 1;
    std::map<std::string, int> channel_refs_;
    std::set<std::string> confirmed_;
    std::thread subscriber_;
    int wake_fd_ = -1;
};

}  // namespace qt::store::redis_detail
