#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/store/json_text.hpp"
#include "platform/store/redis_client.hpp"
#include "platform/store/write_check.hpp"

namespace qt::store::redis_detail {

std::mutex listed_mutex;
std::condition_variable listed_cv;
std::set<std::string> listed_partitions, listing_partitions;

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

}  // namespace qt::store::redis_detail
