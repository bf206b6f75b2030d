/*
 * Keeps a JSON tree in memory, optionally mirrored to a file, and lets several clients read,
 * change and watch it under one mutex. Writes and transactions go through apply_locked, which
 * checks path, shape and rules against a copy of the unit, then swaps the copy in and saves the
 * tree. notify_locked next collects one delivery for each listener whose value changed. These
 * deliveries run after the mutex is released and post the handler calls to the listening client.
 * Methods ending in _locked need the caller to hold the mutex.
 */
#include "platform/store/embedded_store.hpp"

#include <fstream>
#include <span>
#include <map>
#include <stdexcept>

#include "platform/data_folder.hpp"
#include "platform/log.hpp"
#include "platform/store/json_text.hpp"
#include "platform/store/write_check.hpp"

namespace qt::store {

// The client owns a share of the database, while the database's listeners refer to the client
// weakly, so the two do not keep each other alive.
class EmbeddedClient final : public Client {
public:
    EmbeddedClient(std::shared_ptr<EmbeddedDatabase> db, ClientOptions options)
        : Client(std::move(options)), db_(std::move(db)) {}
    ~EmbeddedClient() override { close(); }

    void write(const Path& path, WriteValue value, Completion done) override;
    void read(const Path& path, ReadCallback done) override;
    ListenerId listen(const Path& path, ValueHandler handler) override;
    void unlisten(const Path& path, ListenerId id) override;
    void transaction(const Path& path, TransactionFn fn, TransactionCallback done) override;
    void close() override;

private:
    friend class EmbeddedDatabase;
    std::shared_ptr<Client> self() { return weak_from_this().lock(); }
    void post_listener_call(std::shared_ptr<std::atomic<bool>> alive, std::shared_ptr<ValueHandler> handler,
                            SnapshotResult result) {
        deliver([alive = std::move(alive), handler = std::move(handler), result = std::move(result)] {
            // The flag is tested when the posted call runs, not when it is queued, so a handler
            // removed in between is not called.
            if (alive->load()) (*handler)(result);
        });
    }

    std::shared_ptr<EmbeddedDatabase> db_;
    std::atomic<bool> closed_{false};
};

namespace {

// Returns a pointer into the tree, valid only until the tree changes, or null when a key is
// missing or a plain value is in the way. An empty path gives the root.
const nlohmann::json* find(const nlohmann::json& root, const Path& path) {
    const nlohmann::json* node = &root;
    for (const auto& key : path) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(key);
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

// Sets `value` at `path` below `node`, turning plain values on the way into objects.
void put(nlohmann::json& node, const Path& path, std::size_t from, nlohmann::json value) {
    nlohmann::json* cur = &node;
    for (std::size_t i = from; i < path.size(); ++i) {
        // operator[] creates a missing key as null, which this turns into an object on the next
        // step. Putting 1 at a/b over {"a":5} gives {"a":{"b":1}}.
        if (!cur->is_object()) *cur = nlohmann::json::object();
        cur = &(*cur)[path[i]];
    }
    *cur = std::move(value);
}

// True when `after` lacks a child that `before` holds, at any depth. Stored values nest at most
// kMaxJsonDepth levels, so the recursion is bounded.
bool drops_children(const nlohmann::json& before, const nlohmann::json& after) {
    // Plain values and empty objects have no children to lose, so anything may replace them.
    if (!before.is_object() || before.empty()) return false;
    if (!after.is_object()) return true;
    for (auto it = before.begin(); it != before.end(); ++it) {
        auto now = after.find(it.key());
        if (now == after.end() || drops_children(*it, *now)) return true;
    }
    return false;
}

// The registry holds weak pointers: a database lives only as long as someone outside holds it, and
// a later shared() for the same name loads it again.
std::mutex registry_mutex;
std::map<std::string, std::weak_ptr<EmbeddedDatabase>> registry;

}  // namespace

EmbeddedDatabase::EmbeddedDatabase(std::shared_ptr<const Rules> rules, std::filesystem::path file)
    : rules_(rules ? std::move(rules) : std::make_shared<NoRules>()), file_(std::move(file)) {
    if (file_.empty() || !std::filesystem::exists(file_)) return;
    std::ifstream in(file_, std::ios::binary);
    // With exceptions off, parse returns a discarded value for bad text, so broken JSON and a top
    // level that is not an object end in the same throw.
    auto loaded = nlohmann::json::parse(in, nullptr, false);
    if (loaded.is_discarded() || !loaded.is_object())
        throw std::runtime_error("store file " + file_.string() + " is not a JSON object; left as it is");
    root_ = std::move(loaded);
}

std::shared_ptr<EmbeddedDatabase> EmbeddedDatabase::create(std::shared_ptr<const Rules> rules, std::filesystem::path file) {
    // std::make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<EmbeddedDatabase>(new EmbeddedDatabase(std::move(rules), std::move(file)));
}

std::shared_ptr<EmbeddedDatabase> EmbeddedDatabase::shared(const std::string& file, std::shared_ptr<const Rules> rules) {
    std::lock_guard lock(registry_mutex);
    // The key is the string as given, not a resolved path. If create() throws, the entry stays an
    // empty weak pointer and the next call tries again. While a database is alive, the rules
    // passed here are ignored.
    auto& slot = registry[file];
    if (auto db = slot.lock()) return db;
    auto db = create(std::move(rules), file);
    slot = db;
    return db;
}

std::shared_ptr<Client> EmbeddedDatabase::connect(ClientOptions options) {
    return std::make_shared<EmbeddedClient>(shared_from_this(), std::move(options));
}

std::optional<nlohmann::json> EmbeddedDatabase::value_at_locked(const Path& path) const {
    const auto* node = find(root_, path);
    if (!node) return std::nullopt;
    return *node;
}

// Returns nullopt once the write is applied and saved, or else the reason. The new unit is built
// apart from root_, so a refusal by any check leaves the tree as it was.
std::optional<std::string> EmbeddedDatabase::apply_locked(const Path& path, nlohmann::json value, std::size_t value_bytes,
                                                       const nlohmann::json* base) {
    // A transaction on a unit sends only the children it changes (as on Redis): that is what counts.
    const bool patch = path.size() == kUnitDepth && base && base->is_object() && value.is_object();
    // A transaction hands back the whole unit, which may be over the limit although its change is
    // small; its size is tested below, once the changed children are known.
    if (!patch && value_bytes > kMaxWriteBytes) return std::string("value larger than 64 KiB");
    if (auto e = write_path_error(path, value)) return e;
    if (auto e = normalise_value(value)) return e;
    // The same shape as the Redis layout: a top-level node holds a value or children, not both.
    const auto* top = find(root_, Path{path[0]});
    // With {"a":{"b":1}} stored, a write to a is refused; with {"a":5} stored, a write to a/b is
    // refused.
    if (path.size() == 1 && top && top->is_object()) return std::string("node has children; set below it");
    if (path.size() > 1 && top && !top->is_object()) return std::string("a top-level node above holds a plain value");

    // Nothing is deleted: a write keeps every child it finds at its path.
    if (const auto* old = find(root_, path); old && drops_children(*old, value))
        return std::string("the write would remove children (nothing is deleted)");

    // A path shorter than kUnitDepth forms its own unit, so unit_path is at most as long as path.
    const std::size_t unit_depth = std::min(path.size(), kUnitDepth);
    const Path unit_path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(unit_depth));
    const auto* unit = find(root_, unit_path);
    nlohmann::json unit_after;
    if (path.size() > unit_depth) {
        // Siblings of the written child are copied along, because the whole unit is put back into
        // the tree below.
        unit_after = unit ? *unit : nlohmann::json();
        put(unit_after, path, unit_depth, value);
    } else {
        unit_after = value;
    }
    // What the unit holds now of the children the write puts (see WriteCheck).
    auto stored_of = [&](const nlohmann::json& children) {
        // Children the unit does not hold yet are left out rather than set to null, so the rules
        // can tell a new child from a stored one.
        nlohmann::json out = nlohmann::json::object();
        if (!unit || !unit->is_object() || !children.is_object()) return out;
        for (auto it = children.begin(); it != children.end(); ++it)
            if (auto old = unit->find(it.key()); old != unit->end()) out[it.key()] = *old;
        return out;
    };
    // The count is taken after the change: replacing a child of a full unit passes, adding one
    // more does not.
    std::size_t children = 0;
    if (path.size() >= kUnitDepth && unit_after.is_object()) children = unit_after.size();
    if (children > kMaxUnitChildren) return std::string("a unit holds at most 10000 children");
    // The rules see what the write puts into the unit (see WriteCheck), as the Redis scripts do.
    std::optional<std::string> refused;
    if (path.size() > unit_depth) {
        // The rules get the whole direct child of the unit, merged with what it already held. If c
        // holds {"x":1}, writing 2 to c/y below the unit shows them {"c":{"x":1,"y":2}}.
        const nlohmann::json put_child = {{path[unit_depth], unit_after[path[unit_depth]]}};
        refused = rules_->check(WriteCheck{path, value, value_bytes, unit_path, put_child, stored_of(put_child), children});
    } else if (patch) {
        // From base {"a":1,"b":2} and value {"a":1,"b":3,"c":4} this keeps {"b":3,"c":4}. Children
        // missing from value need no handling, since drops_children has already refused them.
        nlohmann::json changed = nlohmann::json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            auto old = base->find(it.key());
            if (old == base->end() || *old != it.value()) changed[it.key()] = it.value();
        }
        const std::size_t changed_bytes = changed.dump().size();
        if (changed_bytes > kMaxWriteBytes) return std::string("value larger than 64 KiB");
        refused = rules_->check(WriteCheck{path, changed, changed_bytes, unit_path, changed, stored_of(changed), children});
    } else if (path.size() == unit_depth) {
        refused = rules_->check(WriteCheck{path, value, value_bytes, unit_path, unit_after, stored_of(unit_after), children});
    } else {
        const nlohmann::json before = unit ? *unit : nlohmann::json();
        refused = rules_->check(WriteCheck{path, value, value_bytes, unit_path, unit_after, before, 0});
    }
    if (refused) return refused;
    // A write is done once it is on disk; one that cannot be saved is taken back and reported.
    nlohmann::json before;
    // The copy for taking the write back is made only when there is a file, since persist_locked
    // cannot fail without one.
    if (!file_.empty()) before = root_;
    put(root_, unit_path, 0, std::move(unit_after));
    if (!persist_locked()) {
        root_ = std::move(before);
        // Both kinds of failure return text, so this flag is how callers tell an unsaved write
        // from a refused one. They clear it before each call.
        persist_failed_ = true;
        return std::string("the store file could not be written; the write was not kept");
    }
    return std::nullopt;
}

bool EmbeddedDatabase::persist_locked() {
    if (file_.empty()) return true;
    // Through the data folder's whole-file write: a temporary beside, fsync, rename, fsync of the
    // folder; a crash at any point leaves the previous tree or the new one.
    const std::string text = root_.dump();
    // A bare file name has an empty parent path; the current folder stands in for it.
    const DataFolder folder(file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path());
    if (folder.write_all(file_.filename(),
                         std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        return true;
    log::error("store: cannot write " + file_.string());
    return false;
}

// Builds the call that will hand `current` to the listener, or an empty function when its client
// is gone; callers test for that.
EmbeddedDatabase::Delivery EmbeddedDatabase::delivery_locked(Listener& l, nlohmann::json current) {
    auto client = l.client.lock();
    if (!client) return {};
    // Recorded when the delivery is made, not when the handler runs, so the next change is
    // compared with the latest value already on its way.
    l.last = current;
    auto snap = Snapshot(client, l.path, current.is_null() ? std::nullopt : std::optional(std::move(current)));
    return [client, alive = l.alive, handler = l.handler, snap = std::move(snap)] {
        client->post_listener_call(alive, handler, SnapshotResult{snap, std::nullopt});
    };
}

void EmbeddedDatabase::notify_locked(const Path& path, std::vector<Delivery>& out) {
    for (auto& l : listeners_) {
        // Both directions matter: a write to a/b changes what a listener on a sees, and may change
        // what one on a/b/c sees.
        if (!is_prefix(l.path, path) && !is_prefix(path, l.path)) continue;
        const auto* node = find(root_, l.path);
        nlohmann::json current = node ? *node : nlohmann::json();
        // A write above or below the listener that leaves its own value equal causes no call.
        if (l.last && *l.last == current) continue;
        if (auto d = delivery_locked(l, std::move(current))) out.push_back(std::move(d));
    }
}

void EmbeddedClient::write(const Path& path, WriteValue value, Completion done) {
    if (closed_) return complete([done] { done(Error{ErrorKind::closed, "client closed"}); });
    std::optional<std::string> refused;
    bool not_saved = false;
    // Declared outside the locked block on purpose: each delivery holds a strong client pointer,
    // and letting go of the last one runs close(), which takes the mutex.
    std::vector<EmbeddedDatabase::Delivery> calls;
    {
        std::lock_guard lock(db_->mutex_);
        // The time is read under the lock, so a wait for the mutex does not make it old, and
        // before the size is measured.
        if (value.server_time) value.value = now_ms();
        const std::size_t bytes = value.value.dump().size();
        db_->persist_failed_ = false;
        refused = db_->apply_locked(path, std::move(value.value), bytes);
        if (!refused) db_->notify_locked(path, calls);
        // Copied while the lock is held, because another client's write may reset the flag right
        // after.
        not_saved = db_->persist_failed_;
    }
    for (auto& c : calls) c();
    std::optional<Error> result;
    if (refused) result = Error{not_saved ? ErrorKind::unavailable : ErrorKind::refused, *refused};
    complete([done = std::move(done), result] { done(result); });
}

void EmbeddedClient::read(const Path& path, ReadCallback done) {
    if (closed_) return complete([done] { done(SnapshotResult{{}, Error{ErrorKind::closed, "client closed"}}); });
    std::optional<nlohmann::json> value;
    {
        std::lock_guard lock(db_->mutex_);
        // This copies the node, so the snapshot does not depend on the tree once the lock is gone.
        value = db_->value_at_locked(path);
    }
    complete([done = std::move(done), snap = Snapshot(self(), path, std::move(value))] {
        done(SnapshotResult{snap, std::nullopt});
    });
}

ListenerId EmbeddedClient::listen(const Path& path, ValueHandler handler) {
    // Ids start at 1, so 0 does not name a listener.
    if (closed_) return 0;
    EmbeddedDatabase::Delivery first;
    ListenerId id;
    {
        // Adding the listener and reading its first value under one lock means no write can fall
        // between them and be missed.
        std::lock_guard lock(db_->mutex_);
        id = db_->next_id_++;
        db_->listeners_.push_back(EmbeddedDatabase::Listener{
            id, path, std::static_pointer_cast<EmbeddedClient>(shared_from_this()),
            std::make_shared<ValueHandler>(std::move(handler)), std::make_shared<std::atomic<bool>>(true), std::nullopt});
        auto current = db_->value_at_locked(path);
        // A missing node also gives a first call, with a snapshot that has no value.
        first = db_->delivery_locked(db_->listeners_.back(), current ? std::move(*current) : nlohmann::json());
    }
    if (first) first();
    return id;
}

void EmbeddedClient::unlisten(const Path& path, ListenerId id) {
    std::lock_guard lock(db_->mutex_);
    std::erase_if(db_->listeners_, [&](const EmbeddedDatabase::Listener& l) {
        if (l.id != id || l.path != path) return false;
        // Erasing the entry stops new deliveries; clearing the flag also stops those already
        // posted.
        l.alive->store(false);
        return true;
    });
}

void EmbeddedClient::transaction(const Path& path, TransactionFn fn, TransactionCallback done) {
    if (closed_) return complete([done] { done(TransactionResult{false, {}, Error{ErrorKind::closed, "client closed"}}); });
    if (auto e = transaction_path_error(path))
        return complete([done, e] { done(TransactionResult{false, {}, Error{ErrorKind::refused, *e}}); });
    TransactionResult result;
    std::vector<EmbeddedDatabase::Delivery> calls;
    {
        // The whole read-compute-write runs under the database lock, so it never conflicts.
        std::lock_guard lock(db_->mutex_);
        auto current = db_->value_at_locked(path);
        // The function runs once, with the mutex held. The mutex is not recursive, so the function
        // must not call back into any client of this database.
        TransactionStep step = fn(Snapshot(self(), path, current));
        if (step.abort) {
            result.snapshot = Snapshot(self(), path, std::move(current));
        } else {
            const std::size_t bytes = step.value.dump().size();
            db_->persist_failed_ = false;
            // The value the function saw is passed as base, so that apply_locked can work out
            // which children changed.
            if (auto refused = db_->apply_locked(path, step.value, bytes, current ? &*current : nullptr)) {
                result.error = Error{db_->persist_failed_ ? ErrorKind::unavailable : ErrorKind::refused, *refused};
                result.snapshot = Snapshot(self(), path, std::move(current));
            } else {
                result.committed = true;
                // Read again from the tree, because apply_locked may have normalised the value on
                // its way in.
                result.snapshot = Snapshot(self(), path, db_->value_at_locked(path));
                db_->notify_locked(path, calls);
            }
        }
    }
    for (auto& c : calls) c();
    complete([done = std::move(done), result = std::move(result)] { done(result); });
}

void EmbeddedClient::close() {
    // Only the first call does the work; the destructor's call after an explicit close returns
    // here.
    if (closed_.exchange(true)) return;
    std::lock_guard lock(db_->mutex_);
    std::erase_if(db_->listeners_, [&](const EmbeddedDatabase::Listener& l) {
        auto c = l.client.lock();
        // A failed lock marks a listener whose client is gone. That includes this client when its
        // destructor is running, as its weak pointers have expired by then.
        if (c && c.get() != this) return false;
        l.alive->store(false);
        return true;
    });
}

}  // namespace qt::store
