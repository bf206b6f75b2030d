/*
 * Builds object trees in a scene from JSON templates, and copies trees that already exist. A
 * template name leads through the asset folders to a file whose parsed form is kept for the whole
 * process, and Builder turns that into objects and components, leaving references and active flags
 * to a last pass over the finished tree. Components show their fields to a visitor, so loading,
 * dumping and remapping references all go through the same call. Path answers and parsed files are
 * shared between threads behind locks, while each TemplateLibrary has a cache of its own that
 * takes no lock.
 */
#include "platform/templates.hpp"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"
#include "platform/templates_prepared.hpp"

namespace qt {

using nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Registry

ComponentRegistry::ComponentRegistry() {
    // These types are known to every registry from the start. Any other type has to be added
    // before a template names it, or Builder logs an error and leaves the component out.
    add<Body>();
    add<BoxCollider>();
    add<CircleCollider>();
}

// Created on first use, which the language makes thread-safe. Builder takes its components from
// this one registry.
ComponentRegistry& ComponentRegistry::global() {
    static ComponentRegistry registry;
    return registry;
}

// A second add under the same name replaces the earlier factory; components already made are not
// touched.
void ComponentRegistry::add(std::string type_name, Factory factory) {
    std::unique_lock lock(mutex_);
    factories_[std::move(type_name)] = std::move(factory);
}

std::unique_ptr<Component> ComponentRegistry::make(std::string_view type_name) const {
    // The factory is copied out so that it runs after the lock is released. A constructor that
    // itself called add() would otherwise wait for the lock its own thread holds.
    Factory factory;
    {
        std::shared_lock lock(mutex_);
        auto it = factories_.find(type_name);
        if (it == factories_.end()) return nullptr;
        factory = it->second;
    }
    return factory();
}

// Gives an empty Factory for an unknown name, so test the result before calling it. The copy stays
// usable if the type is registered anew later.
ComponentRegistry::Factory ComponentRegistry::factory(std::string_view type_name) const {
    std::shared_lock lock(mutex_);
    auto it = factories_.find(type_name);
    return it == factories_.end() ? Factory() : it->second;
}

bool ComponentRegistry::has(std::string_view type_name) const {
    std::shared_lock lock(mutex_);
    return factories_.find(type_name) != factories_.end();
}

// ---------------------------------------------------------------------------------------------
// Asset paths

struct AssetPaths::Found {
    // Guards both maps below, since every AssetPaths with the same folders may hold this one
    // object.
    std::mutex mutex;
    // A miss is kept too, as an empty path, so a file that appears after the first failed look is
    // not noticed.
    std::unordered_map<std::string, std::filesystem::path> by_name;
    // Parsed template files by resource name: a file found and parsed once is the answer for
    // the whole process (neither the folders' answers nor the parsed files are ever dropped).
    std::unordered_map<std::string, std::shared_ptr<const void>> templates;
};

// The order here is the search order: the folder from the environment comes before those set at
// build time, so a file there hides one of the same name in the others.
AssetPaths::AssetPaths() {
    if (const char* env = std::getenv("QT_ASSET_DIR"); env && *env) roots_.emplace_back(env);
#ifdef QT_ASSET_DIR
    roots_.emplace_back(QT_ASSET_DIR);
#endif
#ifdef QT_GENERATED_ASSET_DIR
    roots_.emplace_back(QT_GENERATED_ASSET_DIR);
#endif
    // One set of kept answers for these folders; a change of $QT_ASSET_DIR starts another.
    static std::mutex mutex;
    // Only the latest list of folders is remembered. An AssetPaths made for earlier folders keeps
    // its own answers alive through found_, and going back to those folders starts with none.
    static std::vector<std::filesystem::path> kept_for;
    static std::shared_ptr<Found> kept;
    std::lock_guard lock(mutex);
    if (!kept || kept_for != roots_) {
        kept = std::make_shared<Found>();
        kept_for = roots_;
    }
    found_ = kept;
}

// The first folder holding a regular file wins. The error_code form makes a folder that cannot be
// read count as a miss instead of throwing.
std::filesystem::path AssetPaths::look(const std::filesystem::path& rel) const {
    for (const auto& root : roots_) {
        std::filesystem::path p = root / rel;
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return p;
    }
    return {};
}

std::filesystem::path AssetPaths::find(std::string_view resource, std::string_view extension) const {
    std::filesystem::path rel(std::string(resource) + std::string(extension));
    // Joining a folder with an absolute path would drop the folder, so such names give an empty
    // path. The loop below compares whole parts: "a/../b" is refused, while "a..b" is an ordinary
    // name.
    if (resource.empty() || rel.is_absolute() || rel.has_root_name()) return {};
    for (const auto& part : rel)
        if (part == "..") return {};
    if (!found_) return look(rel);
    const std::string name = rel.string();
    {
        std::lock_guard lock(found_->mutex);
        if (auto it = found_->by_name.find(name); it != found_->by_name.end()) return it->second;
    }
    // The disk is searched without the lock, so two threads may look for the same name at once.
    // emplace then keeps whichever answer came first.
    std::filesystem::path p = look(rel);
    std::lock_guard lock(found_->mutex);
    found_->by_name.emplace(name, p);
    return p;
}

// The type is erased to void, so the caller must cast back to exactly what was stored;
// templates_detail::load stores and reads a const json. Null means nothing is kept under that
// name.
std::shared_ptr<const void> AssetPaths::kept_template(std::string_view resource) const {
    if (!found_) return nullptr;
    std::lock_guard lock(found_->mutex);
    auto it = found_->templates.find(std::string(resource));
    return it == found_->templates.end() ? nullptr : it->second;
}

void AssetPaths::keep_template(std::string_view resource, std::shared_ptr<const void> file) const {
    if (!found_) return;
    std::lock_guard lock(found_->mutex);
    // emplace leaves an existing entry alone: the first file kept for a name stays the answer.
    found_->templates.emplace(std::string(resource), std::move(file));
}

namespace {

// A loaded value with the stamp its file had just before the load. An entry whose stamp no longer
// matches the file counts as stale.
struct SharedAsset {
    std::shared_ptr<const void> value;
    std::uintmax_t size = 0;
    std::int64_t changed = 0;  // nanoseconds
};

// A file's size and time of change, asked for in one look; false when it cannot be read.
bool file_stamp(const std::filesystem::path& path, std::uintmax_t& size, std::int64_t& changed) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    size = static_cast<std::uintmax_t>(st.st_size);
    // Seconds and nanoseconds join into one number, so two changes within the same second still
    // differ where the file system records them.
    changed = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

struct SharedAssets {
    std::mutex mutex;
    std::map<std::string, SharedAsset, std::less<>> kept;
};

SharedAssets& shared_assets() {
    static SharedAssets assets;
    return assets;
}

}  // namespace

// Gives the value made by `load`, calling it again only when the file's size or time of change
// differs from the kept entry. The caller casts the result back, so one `kind` must stand for one
// type: the kind is part of the key to keep two readings of the same file apart.
std::shared_ptr<const void> shared_asset(std::string_view kind, const std::filesystem::path& path,
                                         const std::function<std::shared_ptr<const void>()>& load) {
    std::uintmax_t size = 0;
    std::int64_t changed = 0;
    // Stamped before loading on purpose: if the file changes during the load, the entry carries
    // the old stamp and the next call loads again.
    const bool known = file_stamp(path, size, changed);
    std::string key(kind);
    // The zero byte separates the two parts, so kind "ab" with path "c" cannot give the same key
    // as kind "a" with path "bc".
    key += '\0';
    key += path.string();
    auto& assets = shared_assets();
    if (known) {
        std::lock_guard lock(assets.mutex);
        if (auto it = assets.kept.find(key); it != assets.kept.end() && it->second.size == size &&
                                             it->second.changed == changed)
            return it->second.value;
    }
    std::shared_ptr<const void> value = load();  // read outside the lock; a race reads twice
    // A file without a stamp is loaded at each call and never kept, as there would be nothing to
    // compare later. With a stamp even a null value is kept, so a failed load is not tried again
    // until the file changes.
    if (known) {
        std::lock_guard lock(assets.mutex);
        assets.kept.insert_or_assign(std::move(key), SharedAsset{value, size, changed});
    }
    return value;
}

// ---------------------------------------------------------------------------------------------
// Field loading and dumping

namespace templates_detail {

// Accepts two or three numbers; [1, 2] gives (1, 2, 0). On failure `out` is left as it was, which
// callers rely on to keep a default.
bool read_vec(const json& j, Vec3& out) {
    if (!j.is_array() || j.size() < 2 || j.size() > 3) return false;
    for (const auto& e : j)
        if (!e.is_number()) return false;
    out = {j[0].get<float>(), j[1].get<float>(), j.size() > 2 ? j[2].get<float>() : 0.0f};
    return true;
}

}  // namespace templates_detail

namespace {

using templates_detail::read_vec;

// Fills a component from its JSON: the component calls field() with each name and variable it has.
// A missing key leaves the variable at its default without a word, and a value of the wrong kind
// leaves it with a warning. References are only noted in refs_, to be resolved by
// Builder::finish().
class JsonReader : public FieldVisitor {
public:
    JsonReader(const json& data, Object* root, std::vector<PendingRef>& refs, std::string_view type)
        : data_(data), root_(root), refs_(refs), type_(type) {}

    void field(std::string_view n, bool& v) override {
        if (auto* j = take(n)) {
            if (j->is_boolean()) v = j->get<bool>();
            else bad(n, "true or false");
        }
    }
    void field(std::string_view n, int& v) override {
        if (auto* j = take(n)) {
            // Only JSON integers pass: 3 is taken, while 3.0 is reported and the default kept.
            if (j->is_number_integer()) v = j->get<int>();
            else bad(n, "an integer");
        }
    }
    void field(std::string_view n, float& v) override {
        if (auto* j = take(n)) {
            if (j->is_number()) v = j->get<float>();
            else bad(n, "a number");
        }
    }
    void field(std::string_view n, double& v) override {
        if (auto* j = take(n)) {
            if (j->is_number()) v = j->get<double>();
            else bad(n, "a number");
        }
    }
    void field(std::string_view n, std::string& v) override {
        if (auto* j = take(n)) {
            if (j->is_string()) v = j->get<std::string>();
            else bad(n, "a string");
        }
    }
    void field(std::string_view n, Vec2& v) override {
        if (auto* j = take(n)) {
            Vec3 t;
            // A third number is accepted and dropped.
            if (read_vec(*j, t)) v = t.xy();
            else bad(n, "[x, y]");
        }
    }
    void field(std::string_view n, Vec3& v) override {
        if (auto* j = take(n)) {
            if (!read_vec(*j, v)) bad(n, "[x, y, z]");
        }
    }
    void field(std::string_view n, ObjRef& v) override {
        if (auto* j = take(n)) {
            if (j->is_null()) v = ObjRef();
            else if (j->is_string()) refs_.push_back({&v, nullptr, 0, j->get<std::string>(), root_});
            else bad(n, "an object path");
        }
    }
    void field(std::string_view n, std::vector<ObjRef>& v) override {
        if (auto* j = take(n)) {
            if (!j->is_array()) return bad(n, "a list of object paths");
            // The list gets its full length at once, because pending entries point to places in it
            // by index. Elements that are not strings stay as empty references, so the positions
            // of the others hold.
            v.assign(j->size(), ObjRef());
            for (std::size_t i = 0; i < j->size(); ++i) {
                const json& e = (*j)[i];
                if (e.is_string()) refs_.push_back({nullptr, &v, i, e.get<std::string>(), root_});
            }
        }
    }
    void field(std::string_view n, std::vector<std::string>& v) override { list(n, v, &json::is_string); }
    void field(std::string_view n, std::vector<int>& v) override { list(n, v, &json::is_number_integer); }
    void field(std::string_view n, std::vector<float>& v) override { list(n, v, &json::is_number); }

    // Keys the component has no field for are logged; the names are only gathered when the
    // count says some key was not taken (templates are read for every board).
    void report_unknown() {
        // "type" names the component and is no field. With the keys type, a and b, two are
        // expected; if the component asked only for a, taken_ is 1 and the search for the odd key
        // begins.
        const std::size_t expected = data_.size() - (data_.contains("type") ? 1 : 0);
        if (taken_ >= expected) return;
        std::set<std::string> fields;
        // A second visitor that writes down the field names and leaves the values alone.
        struct Names : FieldVisitor {
            std::set<std::string>* out;
#define QT_NAME(T) \
    void field(std::string_view n, T&) override { out->insert(std::string(n)); }
            QT_NAME(bool) QT_NAME(int) QT_NAME(float) QT_NAME(double) QT_NAME(std::string) QT_NAME(Vec2)
            QT_NAME(Vec3) QT_NAME(ObjRef) QT_NAME(std::vector<ObjRef>) QT_NAME(std::vector<std::string>)
            QT_NAME(std::vector<int>) QT_NAME(std::vector<float>)
#undef QT_NAME
        } names;
        names.out = &fields;
        // Without component_ the set of names would stay empty and each key but "type" would be
        // reported, so load_fields sets it before calling this.
        if (component_) component_->fields(names);
        for (auto it = data_.begin(); it != data_.end(); ++it) {
            if (it.key() == "type" || fields.count(it.key())) continue;
            log::warn("template: " + std::string(type_) + " has no field '" + it.key() + "'");
        }
    }
    Component* component_ = nullptr;

private:
    // Counts each key that was found, even if its value then proves to be of the wrong kind: such
    // a key is known and gets its own warning from bad().
    const json* take(std::string_view n) {
        auto it = data_.find(n);
        if (it == data_.end()) return nullptr;
        ++taken_;
        return &*it;
    }
    void bad(std::string_view n, const char* want) {
        log::warn("template: " + std::string(type_) + "." + std::string(n) + " must be " + want + "; kept its default");
    }
    // All or nothing: the elements gather in a separate list that replaces `v` only at the end, so
    // a single element of the wrong kind keeps the whole default.
    template <class T>
    void list(std::string_view n, std::vector<T>& v, bool (json::*check)() const noexcept) {
        if (auto* j = take(n)) {
            if (!j->is_array()) return bad(n, "a list");
            std::vector<T> out;
            for (const auto& e : *j) {
                if (!(e.*check)()) return bad(n, "a list of one kind");
                out.push_back(e.get<T>());
            }
            v = std::move(out);
        }
    }

    const json& data_;
    Object* root_;
    std::vector<PendingRef>& refs_;
    std::string_view type_;
    std::size_t taken_ = 0;
};

// The counterpart of JsonReader: collects each field of a component into one JSON object under the
// field's name. The "type" key is not written, so the caller has to add it if the result is to
// serve as a template component.
class JsonWriter : public FieldVisitor {
public:
    json out = json::object();
    void field(std::string_view n, bool& v) override { out[std::string(n)] = v; }
    void field(std::string_view n, int& v) override { out[std::string(n)] = v; }
    void field(std::string_view n, float& v) override { out[std::string(n)] = v; }
    void field(std::string_view n, double& v) override { out[std::string(n)] = v; }
    void field(std::string_view n, std::string& v) override { out[std::string(n)] = v; }
    void field(std::string_view n, Vec2& v) override { out[std::string(n)] = {v.x, v.y}; }
    void field(std::string_view n, Vec3& v) override { out[std::string(n)] = {v.x, v.y, v.z}; }
    // Writes the object's name and not its path, so the output alone does not tell where in the
    // tree the object sits. A reference without an object becomes null.
    static json name_of(const ObjRef& r) {
        Object* o = r.get();
        return o ? json(o->name()) : json(nullptr);
    }
    void field(std::string_view n, ObjRef& v) override { out[std::string(n)] = name_of(v); }
    void field(std::string_view n, std::vector<ObjRef>& v) override {
        json a = json::array();
        for (auto& r : v) a.push_back(name_of(r));
        out[std::string(n)] = a;
    }
    void field(std::string_view n, std::vector<std::string>& v) override { out[std::string(n)] = v; }
    void field(std::string_view n, std::vector<int>& v) override { out[std::string(n)] = v; }
    void field(std::string_view n, std::vector<float>& v) override { out[std::string(n)] = v; }
};

// Points references at the copies of the objects they named. Only the two reference overloads are
// overridden; fields of other kinds pass through unchanged.
class Remapper : public FieldVisitor {
public:
    explicit Remapper(const std::unordered_map<std::uint64_t, Object*>& map) : map_(map) {}
    // Packs both halves of an id into one map key: index 3 with generation 2 gives 3 * 2^32 + 2 =
    // 12884901890. The generation has to take part, or an old id could match a newer object at the
    // same index.
    static std::uint64_t key(ObjectId id) { return (std::uint64_t(id.index) << 32) | id.generation; }
    void remap(ObjRef& r) const {
        auto it = map_.find(key(r.id()));
        // A target outside the copied tree is not in the map, so the reference keeps naming the
        // original. A reference that gives no object is left alone.
        if (it != map_.end() && r.get()) r = ObjRef(it->second);
    }
    void field(std::string_view, ObjRef& v) override { remap(v); }
    void field(std::string_view, std::vector<ObjRef>& v) override {
        for (auto& r : v) remap(r);
    }

private:
    const std::unordered_map<std::uint64_t, Object*>& map_;
};

}  // namespace

// Appends to `refs` and resolves nothing itself, so the component and `root` must outlive the
// later pass over them. report_unknown() comes after fields() because it compares the number of
// keys taken.
void load_fields(Component& component, const json& data, Object* root, std::vector<PendingRef>& refs) {
    JsonReader reader(data, root, refs, component.type_name());
    component.fields(reader);
    reader.component_ = &component;
    reader.report_unknown();
}

json dump_fields(Component& component) {
    JsonWriter w;
    component.fields(w);
    return w.out;
}

// Follows a path of child names from `root`; "#n" picks a child by position. "Panel/#2/Label" goes
// to the child Panel, then to its child at index 2, then to that one's child Label. A step that
// fails ends the walk with null. There is no step to a parent.
Object* resolve_path(Object* root, std::string_view path) {
    if (!root || path.empty()) return nullptr;
    if (path == ".") return root;
    Object* o = root;
    std::size_t start = 0;
    while (o && start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Empty parts and "." stay where they are, so "a//b" and "a/b/" both mean "a/b".
        if (part.empty() || part == ".") {
        } else if (part[0] == '#') {
            char* end = nullptr;
            std::string digits(part.substr(1));
            long idx = std::strtol(digits.c_str(), &end, 10);
            // The whole rest of the part has to be a number that is not negative: "#", "#2x" and
            // "#-1" all give null.
            o = (end && *end == '\0' && !digits.empty() && idx >= 0) ? o->child(static_cast<std::size_t>(idx)) : nullptr;
        } else {
            o = o->find_child(part);
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// Templates

TemplateLibrary::TemplateLibrary(Scene& scene, AssetPaths paths)
    : impl_(std::make_unique<Impl>()), scene_(scene), paths_(std::move(paths)) {}

TemplateLibrary::~TemplateLibrary() = default;

// Takes a copy of the node and puts it before any file of that name, since load() asks the cache
// first. It also works for a name that failed earlier, and holds for this library only.
void TemplateLibrary::define(std::string resource, const json& node) {
    impl_->cache[std::move(resource)] = std::make_shared<const json>(node);
    impl_->ready.clear();  // a name, or a template one includes, may lead to another file now
}

namespace {

// Template files parsed once per process: every board of every engine (the simulator runs
// thousands) shares them. Keyed by file path; the files do not change while the game runs. The
// store is never destroyed: freeing the scene's tree of JSON values node by node at exit would
// cost a start that stops after its first frame about 2 ms, for memory the process gives back
// whole anyway.
std::shared_ptr<const json> parse_file(const std::filesystem::path& file) {
    // The lock is held during reading and parsing too, so threads that want the same file wait for
    // one parse instead of repeating it.
    static std::mutex mutex;
    static auto& parsed = *new std::unordered_map<std::string, std::shared_ptr<const json>>;
    std::lock_guard lock(mutex);
    if (auto it = parsed.find(file.string()); it != parsed.end()) return it->second;
    // Read whole in one read, then parsed: parsing from the stream, or copying it a character at
    // a time, costs a start about a millisecond, and the scene's file is most of its reading.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string text;
    // The file was opened at its end, so the position is its size. It is -1 when the file could
    // not be opened; the text then stays empty, fails to parse, and null is returned.
    if (const std::streamoff size = in.tellg(); size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(text.data(), size);
        // Cuts the text to what was really read, in case the file became shorter in between.
        text.resize(static_cast<std::size_t>(in.gcount()));
    }
    // The last argument turns exceptions off: bad JSON comes back as a discarded value. A failure
    // is not stored here, so another library asking for the file reads it again.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return nullptr;
    auto shared = std::make_shared<const json>(std::move(j));
    parsed[file.string()] = shared;
    return shared;
}

// The templates a node includes, at any depth of its children.
void gather_includes(const json& node, std::vector<std::string>& out) {
    if (!node.is_object()) return;
    if (auto t = node.find("template"); t != node.end() && t->is_string()) out.push_back(t->get<std::string>());
    if (auto c = node.find("children"); c != node.end() && c->is_array())
        for (const json& child : *c) gather_includes(child, out);
}

}  // namespace

// Finds and parses a template and all it includes, so that later builds find them in memory. Files
// that are missing or do not parse are passed over in silence; load() reports them when they are
// really needed.
void preload_template_files(const AssetPaths& paths, std::string_view resource) {
    std::vector<std::string> todo{std::string(resource)};
    std::set<std::string> seen;
    while (!todo.empty()) {
        const std::string name = std::move(todo.back());
        todo.pop_back();
        // Each name is handled once, which also ends the loop when templates include each other in
        // a circle.
        if (!seen.insert(name).second) continue;
        const std::filesystem::path file = paths.find(name, ".json");
        if (file.empty()) continue;
        if (const auto parsed = parse_file(file)) gather_includes(*parsed, todo);
    }
}

// Asks in order: this library's cache, its list of failures, the files kept for these folders, and
// last the disk. Templates from define() are found in the first step and never reach the shared
// store, so they cannot leak into other libraries.
std::shared_ptr<const json> templates_detail::load(TemplateLibrary::Impl& impl, const AssetPaths& paths,
                                                   std::string_view resource) {
    std::string key(resource);
    if (auto it = impl.cache.find(key); it != impl.cache.end()) return it->second;
    // A failed name is neither looked for nor logged again by this library.
    if (impl.failed.count(key)) return nullptr;
    if (auto kept = paths.kept_template(resource)) {
        auto parsed = std::static_pointer_cast<const json>(std::move(kept));
        impl.cache[key] = parsed;
        return parsed;
    }
    std::filesystem::path file = paths.find(resource, ".json");
    if (file.empty()) {
        impl.failed.insert(key);
        log::error("template '" + key + "' not found");
        return nullptr;
    }
    auto parsed = parse_file(file);
    if (!parsed) {
        impl.failed.insert(key);
        log::error("template '" + key + "' is not a JSON object: " + file.string());
        return nullptr;
    }
    impl.cache[key] = parsed;
    paths.keep_template(resource, parsed);
    return parsed;
}

namespace {

// The plain pointer lives as long as the cache entry behind it; a define() of the same name can
// end it.
const json* load_template(TemplateLibrary::Impl& impl, const AssetPaths& paths, std::string_view resource) {
    return templates_detail::load(impl, paths, resource).get();
}

}  // namespace

// Asking loads the template into the cache, and the first question about a missing one logs an
// error.
bool TemplateLibrary::exists(std::string_view resource) const {
    return load_template(*impl_, paths_, resource) != nullptr;
}

namespace {

// The state of one build. build() creates the tree depth first and collects what has to wait in
// refs and activation; finish() then settles both, and must run only once the whole tree stands.
struct Builder {
    Scene& scene;
    TemplateLibrary::Impl& impl;
    const AssetPaths& paths;
    std::vector<PendingRef> refs;
    std::vector<std::pair<Object*, bool>> activation;
    bool ok = true;

    // `file_root` is the top object of the template file the node was written in, from which its
    // reference paths start; null means that this node is that top. `depth` counts children and
    // included templates alike. Null is returned before anything is created for the node.
    Object* build(const json& node, Object* parent, Object* file_root, int depth) {
        if (depth > 32) {
            log::error("template nesting deeper than 32 levels (a template that includes itself?)");
            ok = false;
            return nullptr;
        }
        if (!node.is_object()) {
            log::error("template node is not a JSON object");
            ok = false;
            return nullptr;
        }
        Object* o = nullptr;
        if (auto t = node.find("template"); t != node.end()) {
            if (!t->is_string()) {
                log::error("template: \"template\" must name a template");
                ok = false;
                return nullptr;
            }
            const json* inner = load_template(impl, paths, t->get<std::string>());
            if (!inner) {
                ok = false;
                return nullptr;
            }
            // The included template is built first, with a root of its own so that its paths keep
            // working wherever it is used. The name, place, components and children below are then
            // laid over the finished object.
            o = build(*inner, parent, nullptr, depth + 1);
            if (!o) return nullptr;
        } else {
            // The name is set below when it is a string; any other value is logged and skipped.
            o = &scene.create("Object", parent);
        }
        if (!file_root) file_root = o;

        if (auto n = node.find("name"); n != node.end()) {
            if (n->is_string()) o->set_name(n->get<std::string>());
            else log::warn("template: \"name\" must be a string; the object keeps its name");
        }
        if (auto n = node.find("tag"); n != node.end()) {
            if (n->is_string()) o->set_tag(n->get<std::string>());
            else log::warn("template: \"tag\" must be a string; skipped");
        }
        if (auto n = node.find("layer"); n != node.end() && n->is_number_integer()) o->set_layer(n->get<int>());
        Vec3 v;
        if (auto n = node.find("position"); n != node.end()) {
            if (read_vec(*n, v)) o->set_local_position(v);
            else log::warn("template: position must be [x, y] or [x, y, z]");
        }
        if (auto n = node.find("rotation"); n != node.end()) {
            // A single number turns the object about the z axis: 90 means (0, 0, 90).
            if (n->is_number()) o->set_local_rotation({0, 0, n->get<float>()});
            else if (read_vec(*n, v)) o->set_local_rotation(v);
            else log::warn("template: rotation must be a number or [x, y, z]");
        }
        if (auto n = node.find("scale"); n != node.end()) {
            // read_vec fills a missing z with 0, which would flatten the object, so two numbers
            // get a z scale of 1: [2, 3] gives (2, 3, 1).
            if (read_vec(*n, v)) o->set_local_scale({v.x, v.y, n->size() > 2 ? v.z : 1.0f});
            else log::warn("template: scale must be [x, y] or [x, y, z]");
        }
        if (auto n = node.find("components"); n != node.end()) {
            if (!n->is_array()) {
                log::warn("template: components must be a list");
            } else {
                for (const json& cj : *n) add_component(*o, cj, file_root);
            }
        }
        if (auto n = node.find("children"); n != node.end()) {
            if (!n->is_array()) {
                log::warn("template: children must be a list");
            } else {
                // A child that cannot be built is left out after its logged error; its parent and
                // siblings stay.
                for (const json& child : *n) build(child, o, file_root, depth + 1);
            }
        }
        // Only noted here, so that objects change their active state after every reference has
        // been filled in.
        if (auto n = node.find("active"); n != node.end() && n->is_boolean()) activation.emplace_back(o, n->get<bool>());
        return o;
    }

    void add_component(Object& o, const json& cj, Object* file_root) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            log::warn("template: a component needs a \"type\"");
            return;
        }
        const std::string type = cj["type"].get<std::string>();
        // A node built from another template may adjust a component it already has.
        if (Component* existing = o.get(type)) {
            load_fields(*existing, cj, file_root, refs);
            return;
        }
        std::unique_ptr<Component> c = ComponentRegistry::global().make(type);
        if (!c) {
            log::error("template: unknown component type '" + type + "'");
            return;
        }
        // Plain fields are loaded before attach(), so they are in place when the object receives
        // the component; references are still waiting for finish(). Moving the unique_ptr does not
        // move the component, so the addresses noted in refs stay valid.
        load_fields(*c, cj, file_root, refs);
        o.attach(std::move(c));
    }

    void finish() {
        for (PendingRef& r : refs) {
            Object* target = resolve_path(r.root, r.path);
            if (!target) log::warn("template: no object at path '" + r.path + "'");
            // A path that led nowhere sets the reference to empty, over any default. The index is
            // checked again because the list may have changed length since it was read.
            if (r.target) *r.target = ObjRef(target);
            else if (r.list_target && r.list_index < r.list_target->size()) (*r.list_target)[r.list_index] = ObjRef(target);
        }
        // Inner objects first, so a hidden subtree's root decides last.
        for (auto it = activation.rbegin(); it != activation.rend(); ++it) it->first->set_active(it->second);
    }
};

}  // namespace

Object* TemplateLibrary::instantiate_json(const json& node, Object* parent) {
    Builder b{scene_, *impl_, paths_, {}, {}, true};
    Object* o = b.build(node, parent, nullptr, 0);
    if (o) b.finish();
    return o;
}

namespace {

// Whether a template file has been built before in this process. Its prepared form costs more to
// make than one build from the JSON (the game's scene, built once, would pay it for nothing), so
// a file is prepared at its second build; the simulator's thousands of boards and every effect
// still build from the prepared form.
bool built_before(const json* file) {
    // Once built before, always: each thread keeps the answer, so the simulator's jobs building
    // thousands of boards do not meet at the lock.
    thread_local std::unordered_set<const json*> known;
    // Answered without the lock, from this thread's own set.
    if (known.count(file)) return true;
    static std::mutex mutex;
    static auto& seen = *new std::unordered_set<const json*>;
    std::lock_guard lock(mutex);
    // The first build of a file in the process gives false; the next call gives true, whichever
    // thread makes it, and that thread then remembers the answer.
    if (seen.insert(file).second) return false;
    known.insert(file);
    return true;
}

}  // namespace

Object* TemplateLibrary::instantiate(std::string_view resource, Object* parent) {
    // A name found here skips the caches and the lock of built_before. define() empties this list,
    // so a replaced template is not built from its old form.
    for (const Impl::Ready& r : impl_->ready)
        if (r.resource == resource) return templates_detail::build_prepared(scene_, *r.prepared, parent);
    std::shared_ptr<const json> node = templates_detail::load(*impl_, paths_, resource);
    if (!node) return nullptr;
    // The first build goes straight to the JSON. From the second on the prepared form is tried,
    // and the JSON remains the way when none can be had.
    if (built_before(node.get()))
        if (auto prepared = templates_detail::prepared_form(*impl_, paths_, node)) {
            impl_->ready.push_back({std::string(resource), node, prepared});
            return templates_detail::build_prepared(scene_, *prepared, parent);
        }
    return instantiate_json(*node, parent);
}

Object* TemplateLibrary::instantiate(std::string_view resource, Vec3 position, float rotation_z, Object* parent) {
    Object* o = instantiate(resource, parent);
    if (!o) return nullptr;
    // Set after the whole tree is built, so these replace the position and z rotation that the
    // template gave its top object.
    o->set_position(position);
    o->set_rotation_z(rotation_z);
    return o;
}

// ---------------------------------------------------------------------------------------------
// Copies

namespace {

// Copies one object and everything below it. `map` records which copy stands for which source id
// and `made` lists the new components; copy_object needs both complete before it can put
// references right.
Object* clone_tree(Object& src, Object* parent, std::unordered_map<std::uint64_t, Object*>& map,
                   std::vector<Component*>& made) {
    Scene& scene = src.scene();
    Object& o = scene.create(src.name(), parent);
    map[Remapper::key(src.id())] = &o;
    o.set_tag(src.tag());
    o.set_layer(src.layer());
    o.set_local_position(src.local_position());
    o.set_local_rotation(src.local_rotation());
    o.set_local_scale(src.local_scale());
    for (const auto& c : src.components()) {
        // Components already marked as removed are not carried into the copy.
        if (c->removed()) continue;
        made.push_back(&o.attach(c->clone()));
    }
    // Walks a copy of the child list, so a change to the source's own list during the cloning does
    // not upset the loop.
    for (Object* child : std::vector<Object*>(src.children())) clone_tree(*child, &o, map, made);
    // Switched off only after its components and children are in place.
    if (!src.active_self()) o.set_active(false);
    return &o;
}

}  // namespace

Object* copy_object(Object& source, Vec3 position, float rotation_z, Object* parent) {
    std::unordered_map<std::uint64_t, Object*> map;
    std::vector<Component*> made;
    Object* copy = clone_tree(source, parent, map, made);
    Remapper remap(map);
    // This waits for the full tree because a component may refer to an object that is copied after
    // it. A reference from one part of the source to another now names the matching part of the
    // copy.
    for (Component* c : made) c->fields(remap);
    // Replaces the place taken over from the source's top object; its scale and the places of the
    // objects below it stay as copied.
    copy->set_position(position);
    copy->set_rotation_z(rotation_z);
    return copy;
}

// Puts the copy where the source is, beside it under the same parent.
Object* copy_object(Object& source) {
    return copy_object(source, source.position(), source.rotation_z(), source.parent());
}

}  // namespace qt
