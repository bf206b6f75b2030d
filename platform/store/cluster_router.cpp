#include "platform/store/cluster_router.hpp"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <thread>

namespace qt::store {
namespace {

timeval to_timeval(std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

std::string upper(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

std::string error_text(const redisReply* r) {
    return r && r->type == REDIS_REPLY_ERROR && r->str ? std::string(r->str, r->len) : std::string();
}

enum class Redirect { none, moved, ask, again, down };

Redirect redirect_of(const redisReply* r) {
    const std::string e = error_text(r);
    if (e.empty()) return Redirect::none;
    if (e.starts_with("MOVED ")) return Redirect::moved;
    if (e.starts_with("ASK ")) return Redirect::ask;
    if (e.starts_with("TRYAGAIN")) return Redirect::again;
    // A node that lost its quorum, or one still loading its data after a restart.
    if (e.starts_with("CLUSTERDOWN") || e.starts_with("LOADING") || e.starts_with("MASTERDOWN")) return Redirect::down;
    return Redirect::none;
}

}  // namespace

void append_command(redisContext* ctx, const Command& args) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    argv.reserve(args.size());
    lens.reserve(args.size());
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    redisAppendCommandArgv(ctx, static_cast<int>(args.size()), argv.data(), lens.data());
}

int command_slot(const Command& command) {
    if (command.empty()) return -1;
    const std::string name = upper(command[0]);
    if (name == "FCALL" || name == "FCALL_RO" || name == "EVAL" || name == "EVALSHA") {
        if (command.size() < 4 || command[2] == "0") return -1;
        return key_slot(command[3]);
    }
    static const char* const keyless[] = {"MULTI", "EXEC", "DISCARD", "WAIT", "PING", "ASKING", "AUTH", "CLUSTER",
                                          "FUNCTION", "ACL", "INFO", "TIME", "READONLY", "HELLO", "CONFIG"};
    for (const char* k : keyless)
        if (name == k) return -1;
    if (command.size() < 2) return -1;
    return key_slot(command[1]);
}

struct ClusterRouter::Node {
    RedisAddress address;
    redisContext* ctx = nullptr;
    bool checked = false;  // the owner's hook has passed on this connection
    ~Node() { drop(); }
    void drop() {
        if (ctx) redisFree(ctx);
        ctx = nullptr;
        checked = false;
    }
    std::vector<ClusterReply> pipeline(const std::vector<Command>& commands) {
        for (const auto& args : commands) append_command(ctx, args);
        std::vector<ClusterReply> out;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            void* raw = nullptr;
            if (redisGetReply(ctx, &raw) != REDIS_OK || !raw) {
                const std::string e = ctx->errstr;
                drop();
                throw ClusterLinkLost("connection to the store node " + address_text(address) + " lost: " + e);
            }
            out.emplace_back(static_cast<redisReply*>(raw));
        }
        return out;
    }
};

// The first map is asked of a seed drawn at random, so that many clients starting at once (every
// game of a launch, or the players of store-load) do not all ask the first node named.
ClusterRouter::ClusterRouter(std::vector<RedisAddress> seeds, Login login, OpenHook on_open)
    : seeds_(std::move(seeds)), login_(std::move(login)), on_open_(std::move(on_open)),
      next_seed_(seeds_.empty() ? 0 : std::random_device{}() % seeds_.size()) {}

ClusterRouter::~ClusterRouter() = default;

ClusterRouter::Node& ClusterRouter::node(const RedisAddress& address) {
    auto& slot = nodes_[address];
    if (!slot) {
        slot = std::make_unique<Node>();
        slot->address = address;
    }
    return *slot;
}

std::string ClusterRouter::open(Node& n, std::chrono::milliseconds timeout) {
    if (n.ctx) return {};
    timeout = std::clamp(timeout, std::chrono::milliseconds(1), login_.timeout);
    redisContext* c = redisConnectWithTimeout(n.address.host.c_str(), n.address.port, to_timeval(timeout));
    if (!c || c->err) {
        std::string e = c ? c->errstr : "out of memory";
        if (c) redisFree(c);
        return "cannot reach the store node " + address_text(n.address) + ": " + e;
    }
    redisSetTimeout(c, to_timeval(login_.timeout));
    n.ctx = c;
    if (!login_.password.empty()) {
        std::vector<ClusterReply> r;
        try {
            r = n.pipeline({login_.user.empty() ? Command{"AUTH", login_.password} : Command{"AUTH", login_.user, login_.password}});
        } catch (const ClusterLinkLost& e) {
            return e.what();
        }
        if (r[0]->type == REDIS_REPLY_ERROR) {
            n.drop();
            return "the store refused the user name or password";
        }
    }
    return {};
}

std::string ClusterRouter::check(Node& n) {
    if (!on_open_ || n.checked) return {};
    try {
        on_open_(n.ctx);
    } catch (const ClusterUnavailable& e) {
        // Not ready yet: like a node that cannot be reached, it is asked again after a pause.
        n.drop();
        return e.what();
    } catch (...) {
        n.drop();
        throw;
    }
    n.checked = true;
    return {};
}

std::string ClusterRouter::refresh(Clock::time_point deadline) {
    std::vector<RedisAddress> candidates = known_nodes();
    if (prefer_) {
        candidates.erase(std::remove(candidates.begin(), candidates.end(), *prefer_), candidates.end());
        candidates.insert(candidates.begin(), *prefer_);
        next_seed_ = 0;
        prefer_.reset();
    }
    refresh_due_ = false;
    std::string why = "no node of the store answered";
    // Start from the node after the last one asked, so a dead one is not asked first every time.
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const RedisAddress& a = candidates[(next_seed_ + k) % candidates.size()];
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        Node& n = node(a);
        if (auto e = open(n, left); !e.empty()) {
            why = e;
            continue;
        }
        std::optional<SlotMap> got;
        try {
            auto r = n.pipeline({{"CLUSTER", "SHARDS"}});
            got = parse_cluster_shards(r[0].get(), a.host);
            if (!got) {
                r = n.pipeline({{"CLUSTER", "SLOTS"}});
                got = parse_cluster_slots(r[0].get(), a.host);
                if (!got) why = "the store at " + address_text(a) + " is not a cluster: " + error_text(r[0].get());
            }
        } catch (const ClusterLinkLost& e) {
            why = e.what();
            continue;
        }
        // A node that has not yet heard of a failover may report a shard without a primary: a map
        // covering fewer slots than the last one is taken only when no other node does better.
        if (got && got->covered_slots() > 0) {
            next_seed_ = (next_seed_ + k) % candidates.size();
            if (!map_ || map_->covered_slots() <= got->covered_slots() || got->covered_slots() == kClusterSlots || k + 1 == candidates.size()) {
                // Calls go to primaries only: a link to a replica that only gave the map is closed.
                const bool serves = std::any_of(got->shards.begin(), got->shards.end(),
                                                [&](const SlotMap::Shard& s) { return s.primary == a; });
                if (!serves) n.drop();
                map_ = std::move(got);
                ++map_version_;
                stale_ = false;
                return {};
            }
        }
    }
    if (map_) {
        stale_ = false;
        return {};
    }
    return why;
}

std::vector<RedisAddress> ClusterRouter::known_nodes() const {
    std::vector<RedisAddress> out = seeds_;
    auto add = [&](const RedisAddress& a) {
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    };
    if (map_)
        for (const auto& s : map_->shards) {
            add(s.primary);
            for (const auto& r : s.replicas) add(r);
        }
    return out;
}

std::optional<RedisAddress> ClusterRouter::target_for(int slot) {
    if (!map_) return std::nullopt;
    // A call without a key (WAIT for the replicas of the last write) goes where the last call went.
    if (slot < 0) {
        if (last_) return last_;
        return map_->shards.empty() ? std::nullopt : std::optional(map_->shards.front().primary);
    }
    return map_->primary_of(slot);
}

std::vector<ClusterReply> ClusterRouter::run(const std::vector<Command>& commands, Clock::time_point deadline) {
    int slot = -1;
    for (const auto& c : commands)
        if ((slot = command_slot(c)) >= 0) break;
    std::vector<ClusterReply> out(commands.size());
    std::size_t from = 0;
    std::optional<RedisAddress> ask;
    if (refresh_due_) stale_ = true;
    auto backoff = std::chrono::milliseconds(2);
    std::string why = "no node of the store served the call in time";
    auto pause = [&] {
        if (Clock::now() + backoff >= deadline) throw ClusterUnavailable(why);
        std::this_thread::sleep_for(backoff);
        backoff = std::min(backoff * 2, std::chrono::milliseconds(100));
    };
    while (from < commands.size()) {
        if (!map_ || stale_) {
            if (auto e = refresh(deadline); !e.empty()) {
                why = e;
                pause();
                continue;
            }
        }
        const auto target = ask ? ask : target_for(slot);
        if (!target) {
            why = "no node of the store serves slot " + std::to_string(slot);
            stale_ = true;
            pause();
            continue;
        }
        Node& n = node(*target);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw ClusterUnavailable(why);
        // The hook (the library check) runs here, inside the call, so a node that refuses is the
        // caller's error; reading the map needs no such check.
        auto problem = open(n, left);
        if (problem.empty()) problem = check(n);
        if (!problem.empty()) {
            // Nothing was sent: the node is down or gone, so ask the cluster again.
            why = problem;
            stale_ = true;
            ask.reset();
            pause();
            continue;
        }
        std::vector<Command> batch;
        if (ask) batch.push_back({"ASKING"});
        batch.insert(batch.end(), commands.begin() + static_cast<std::ptrdiff_t>(from), commands.end());
        std::vector<ClusterReply> got;
        last_ = *target;
        try {
            got = n.pipeline(batch);
        } catch (const ClusterLinkLost&) {
            stale_ = true;
            throw;
        }
        const std::size_t skip = ask ? 1 : 0;
        ask.reset();
        // The first reply that redirects; inside MULTI ... EXEC the whole block goes again.
        std::size_t redirected = got.size();
        std::optional<std::size_t> multi;
        Redirect kind = Redirect::none;
        for (std::size_t i = skip; i < got.size(); ++i) {
            const std::string name = upper(batch[i][0]);
            if (name == "MULTI") multi = i;
            kind = redirect_of(got[i].get());
            if (kind != Redirect::none) {
                redirected = multi ? *multi : i;
                break;
            }
            if (name == "EXEC" || name == "DISCARD") multi.reset();
        }
        for (std::size_t i = skip; i < redirected; ++i) out[from + i - skip] = std::move(got[i]);
        if (redirected == got.size()) return out;
        // A transaction that was cut short must not stay open on that connection.
        if (multi && upper(batch.back()[0]) != "EXEC") n.drop();
        const std::size_t at = std::find_if(got.begin() + static_cast<std::ptrdiff_t>(skip), got.end(),
                                            [](const ClusterReply& r) { return redirect_of(r.get()) != Redirect::none; }) -
                               got.begin();
        const std::string e = error_text(got[at].get());
        from += redirected - skip;
        why = "the store kept redirecting the call: " + e;
        if (kind == Redirect::moved || kind == Redirect::ask) {
            // "MOVED slot host:port" / "ASK slot host:port"
            const auto space = e.rfind(' ');
            auto to = parse_node_address(std::string_view(e).substr(space + 1), target->host);
            if (!to) throw ClusterUnavailable("unexpected redirection: " + e);
            if (kind == Redirect::ask) {
                ask = to;
            } else {
                if (map_) map_->assign(slot, *to);
                ++map_version_;
                // Slots seldom move alone: the whole map is read again before the next call, first
                // from the node that now serves this slot (which knows of the move).
                refresh_due_ = true;
                prefer_ = *to;
            }
            if (Clock::now() >= deadline) throw ClusterUnavailable(why);
            continue;
        }
        if (kind == Redirect::down) stale_ = true;
        pause();
    }
    return out;
}

ClusterReply ClusterRouter::run_one(const Command& command, Clock::time_point deadline) {
    auto r = run({command}, deadline);
    return std::move(r[0]);
}

bool ClusterRouter::drop_dead() {
    bool any = false;
    for (auto& [a, n] : nodes_) {
        if (!n->ctx) continue;
        pollfd p{n->ctx->fd, POLLIN, 0};
        if (n->ctx->fd < 0 || ::poll(&p, 1, 0) != 0) {
            n->drop();
            any = true;
        }
    }
    if (any) stale_ = true;
    return any;
}

void ClusterRouter::drop_all() {
    for (auto& [a, n] : nodes_) n->drop();
    stale_ = true;
}

}  // namespace qt::store
