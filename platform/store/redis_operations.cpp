#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "platform/store/json_text.hpp"
#include "platform/store/redis_client.hpp"
#include "platform/store/write_check.hpp"

namespace qt::store::redis_detail {

std::mutex listed_mutex;
std::condition_variable listed_cv;
std::set<std::string> listed_partitions, listing_partitions;

ReplicaWait replica_wait(const ClientOptions& options) {
    auto number = [](const char* name, const char* text, long most) {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        if (!*text || *end || v < 0 || v > most) throw std::invalid_argument(std::string(name) + " must be a whole number from 0 to " + std::to_string(most));
        return v;
    };
    ReplicaWait w{options.wait_replicas, options.wait_timeout};
    if (w.replicas == 0) {
        if (const char* env = std::getenv("QT_STORE_WAIT_REPLICAS")) w.replicas = static_cast<int>(number("QT_STORE_WAIT_REPLICAS", env, 16));
        if (const char* env = std::getenv("QT_STORE_WAIT_MS")) w.timeout = std::chrono::milliseconds(number("QT_STORE_WAIT_MS", env, 60000));
    }
    if (w.replicas < 0) throw std::invalid_argument("wait_replicas must not be negative");
    // A WAIT that outlasts the socket's timeout would count as a lost connection.
    w.timeout = std::clamp(w.timeout, std::chrono::milliseconds(1), std::max(options.timeout / 2, std::chrono::milliseconds(1)));
    return w;
}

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
    // On a cluster every node is checked as the client first reaches it.
    if (!options_.read_only) c.set_node_check([this](redisContext* ctx) { check_library(ctx, fn_); });
    c.set_call_timeout(options_.timeout);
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
    const bool unit = path.size() >= kUnitDepth;
    const std::string tag = path[0] + "/" + path[1] + (unit ? "/" + path[2] : std::string());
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
    // The root's list, the top-level node's and the partition's: three slots on a cluster. Once
    // its partition is listed, a new unit needs only its own listing.
    const std::string part = path[0] + "/" + path[1];
    const std::string part_entry = address_.host + ":" + std::to_string(address_.port) + ":" + layout_.prefix + ":" + part;
    bool part_listed = registered_.count(part) > 0;
    if (unit && !part_listed) {
        std::lock_guard lock(listed_mutex);
        part_listed = listed_partitions.count(part_entry) > 0;
    }
    const std::string top = layout_.top(path[0]);
    std::vector<std::vector<std::string>> calls;
    if (!unit || !part_listed) {
        calls.push_back(fcall_command(fn_.root, {layout_.roots()}, {layout_.prefix, path[0]}));
        calls.push_back(fcall_command(fn_.list, {top + ":v", top + ":k"}, {layout_.prefix, path[0], path[1]}));
    }
    if (unit) calls.push_back(list_unit_command(path, false));
    auto replies = c.pipeline(calls);
    for (const auto& r : replies)
        if (is_missing_function(r)) throw BadData(kNotSetUp);
    if (calls.size() > 1 || !unit) {
        parse_write_answer(replies[0]);
        WriteAnswer a = parse_write_answer(replies[1]);
        if (a.kind == WriteAnswer::refused) throw std::invalid_argument(a.reason);
        registered_.insert(part);
        if (unit) {
            std::lock_guard lock(listed_mutex);
            listed_partitions.insert(part_entry);
        }
    }
    if (unit) {
        adopt_old_unit(c, path, replies.back());
        probed_.insert(tag);
    }
    registered_.insert(tag);
    done.listed = true;
}

std::vector<std::string> RedisClient::partition_args(const Path& path, std::vector<std::string> head) const {
    head.insert(head.end(), path.begin(), path.end());
    return head;
}

std::string RedisClient::unit_rel(const Path& path) {
    std::string out;
    for (std::size_t i = 2; i < path.size(); ++i) out += (i > 2 ? "/" : "") + path[i];
    return out;
}

std::vector<std::string> RedisClient::unit_keys(const Path& path, bool turns) const {
    const std::string u = layout_.unit(path[0], path[1], path[2]);
    std::vector<std::string> keys{u + ":d", u + ":s"};
    if (turns) {
        const std::string rel = unit_rel(path);
        keys.insert(keys.end(), {u + ":r:" + rel, u + ":q:" + rel, u + ":x:" + turn_id_});
    }
    return keys;
}

Reply RedisClient::write_call(Connection& c, const std::string& function, const std::vector<std::string>& keys,
                              const std::vector<std::string>& args) {
    return call(c, fn_, function, keys, args);
}

WriteAnswer RedisClient::write_path(Connection& c, const Path& path, const json& value, bool server_time, const std::int64_t* expected,
                                    const json* base, const std::string& commit_id) {
    // The whole value as text, made only where it is sent: a patch sends only the changed children.
    auto whole = [&] { return server_time ? std::string() : value.dump(); };
    if (path.size() == 1) {
        const std::string text = whole();
        parse_write_answer(call(c, fn_, fn_.root, {layout_.roots()}, {layout_.prefix, path[0]}));
        const std::string top = layout_.top(path[0]);
        return parse_write_answer(call(c, fn_, fn_.top, {top + ":v", top + ":k"},
                                       {layout_.prefix, path[0], server_time ? "1" : "0", text}));
    }
    try {
        ensure_registered(c, path);
    } catch (const std::invalid_argument& e) {
        return {WriteAnswer::refused, e.what(), {}};
    }
    if (path.size() == 2) {
        const std::string text = whole();
        const std::string part = layout_.partition(path[0], path[1]);
        return parse_write_answer(write_call(c, fn_.mid, {part + ":v", part + ":u", part + ":k"},
                                             {layout_.prefix, path[0], path[1], server_time ? "1" : "0", text}));
    }
    std::string mode = expected ? "cas" : "set", removed, text;
    if (expected && base && path.size() == kUnitDepth && base->is_object() && value.is_object()) {
        // The stamp guarantees the server still holds `base`, so the changed children say it all.
        json changed = json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto old = base->find(it.key());
            if (old == base->end() || *old != it.value()) changed[it.key()] = it.value();
        }
        for (auto it = base->begin(); it != base->end(); ++it)
            if (!value.contains(it.key())) removed += (removed.empty() ? "" : "/") + it.key();
        mode = "patch";
        text = changed.dump();
    } else {
        text = whole();
    }
    auto args = partition_args(path, {layout_.prefix, mode, expected ? std::to_string(*expected) : "0", server_time ? "1" : "0",
                                      text, expected ? turn_id_ : std::string(), std::to_string(text.size()), removed,
                                      expected ? commit_id : std::string()});
    if (text.size() > kMaxWriteBytes) return {WriteAnswer::refused, "value larger than 64 KiB", {}};
    return parse_write_answer(write_call(c, fn_.write, unit_keys(path, expected != nullptr), args), path);
}

std::optional<bool> RedisClient::commit_applied(Connection& c, const Path& path, const std::string& commit_id,
                                               Clock::time_point deadline) {
    c.drop();
    if (!ensure_connected(c, deadline)) return std::nullopt;
    try {
        Reply r = c.command({"GET", layout_.unit(path[0], path[1], path[2]) + ":x:" + turn_id_});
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
    seen_[path] = node;  // shares the value
}

void RedisClient::release_turn(Connection& c, const Path& path) {
    const std::string u = layout_.unit(path[0], path[1], path[2]), rel = unit_rel(path);
    Reply r = call(c, fn_, fn_.release, {u + ":r:" + rel, u + ":q:" + rel}, partition_args(path, {layout_.prefix, turn_id_}));
    if (r->type == REDIS_REPLY_ERROR) throw BadData("store script failed: " + reply_text(r.get()));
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
                    WriteAnswer a = write_path(c, path, value.value, value.server_time, nullptr);
                    std::optional<Error> result;
                    if (a.kind != WriteAnswer::ok) result = Error{ErrorKind::refused, a.reason};
                    // Repeating the write after a lost connection in the wait is as safe as above.
                    else if (auto e = await_replicas(c, wait_)) result = Error{ErrorKind::unavailable, *e};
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
                    complete([done, snap = Snapshot::shared(self(), path, std::move(value))] { done(SnapshotResult{snap, std::nullopt}); });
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
    // A made commit waits for its replicas (after `before`, on the same connection); the reason it
    // could not be confirmed, if any.
    auto confirm_commit = [&](const auto& before) -> std::optional<std::string> {
        try {
            before();
            return await_replicas(c, wait_);
        } catch (const ConnectionLost& e) {
            c.drop();
            return std::string("the write was made but its replicas could not be asked (") + e.what() + ")";
        }
    };
    auto report_unconfirmed = [&](const auto& value, const std::string& why) {
        complete([done, snap = Snapshot(self(), path, value), why] {
            done(TransactionResult{false, snap, Error{ErrorKind::unavailable, why}});
        });
    };
    std::optional<std::mt19937> jitter;  // seeded only when a transaction has to pause
    for (int attempt = 0;; ++attempt) {
        retry = true;
        // The attempt's snapshot shares the node it computes on (the remembered one, or the one
        // just read), which is also the base of the patch below: nothing is copied.
        Snapshot current = Snapshot::shared(self(), path, seen.value);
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
            a = write_path(c, path, step.value, false, &seen.stamp, current.json(), commit_id);
        } catch (const ConnectionLost& lost) {
            const auto applied = commit_applied(c, path, commit_id, deadline);
            if (!applied) {
                retry = false;
                throw;
            }
            if (*applied && wait_.replicas > 0) {
                // A new connection cannot ask the replicas about a write of the old one; but a
                // replica that has this connection's own next write has everything before it
                // (replication keeps order). So the commit's id is written again and waited for.
                if (const auto unconfirmed = confirm_commit([&] {
                        c.command({"SET", layout_.unit(path[0], path[1], path[2]) + ":x:" + turn_id_, commit_id, "PX", "60000"});
                    })) {
                    report_unconfirmed(step.value, *unconfirmed);
                    return;
                }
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
            // The value made is remembered and reported as one shared value.
            auto made = std::make_shared<const json>(std::move(step.value));
            remember(path, NodeRead{a.current.stamp, made});
            // The commit is made: from here on it is never run again, only confirmed or not.
            if (const auto unconfirmed = confirm_commit([] {})) {
                report_unconfirmed(*made, *unconfirmed);
                return;
            }
            complete([done, snap = Snapshot::shared(self(), path, std::move(made))] { done(TransactionResult{true, snap, std::nullopt}); });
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

}  // namespace qt::store::redis_detail
