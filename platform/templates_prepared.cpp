#include "platform/templates_prepared.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/log.hpp"
#include "platform/scene.hpp"

namespace qt {

using nlohmann::json;

namespace {

constexpr int kMaxDepth = 32;  // as deep as a template may nest (the JSON builder's limit)

struct RefValue {
    bool null = false;  // `null` in the file: the field is cleared
    std::string path;
};
struct RefList {
    std::size_t size = 0;
    std::vector<std::pair<std::size_t, std::string>> paths;  // the entries that name an object
};
using FieldValue = std::variant<bool, int, float, double, std::string, Vec2, Vec3, std::vector<std::string>,
                                std::vector<int>, std::vector<float>, RefValue, RefList>;

struct PreparedField {
    std::string name;
    FieldValue value;
};

// Where a copy of a component's sample holds a reference field that the file names an object
// for: its distance from the component's start, and the field's value (and its entry of a list).
struct RefSlot {
    std::ptrdiff_t offset;
    bool list;
    std::size_t index;
    const std::string* path;
};

struct PreparedComponent {
    std::string type;
    ComponentRegistry::Factory make;
    std::vector<PreparedField> fields;
    // The component made and its fields set from the file once: each build takes a copy of it
    // and only fills in its references. Null when a copy would not come out the same (the type's
    // copy leaves a field behind, or holds a reference outside itself); such a type is made and
    // set field by field at every build.
    std::unique_ptr<const Component> sample;
    std::vector<RefSlot> ref_slots;
};

struct PreparedNode {
    std::shared_ptr<const PreparedTemplate> inner;  // the template this node starts from
    std::optional<std::string> name, tag;
    std::optional<int> layer;
    std::optional<Vec3> position, rotation, scale;
    std::vector<PreparedComponent> components;
    std::vector<PreparedNode> children;
    std::optional<bool> active;
};

}  // namespace

struct PreparedTemplate {
    std::shared_ptr<const json> source;  // keeps the file's address from being reused
    PreparedNode root;
    int height = 0;  // depth of the deepest object below the root, included templates counted
    // Every template it includes, directly or not, with the parsed file it was prepared from: a
    // library that finds another file under that name builds from JSON instead.
    std::vector<std::pair<std::string, const json*>> includes;
};

namespace {

// Reads a component's fields from its JSON the way the JSON builder does, keeping the values
// instead of setting them; `clean` goes false wherever the builder would log.
class FieldRecorder : public FieldVisitor {
public:
    FieldRecorder(const json& data, std::vector<PreparedField>& out) : data_(data), out_(out) {}

    void field(std::string_view n, bool& v) override { scalar(n, v, &json::is_boolean); }
    void field(std::string_view n, int& v) override { scalar(n, v, &json::is_number_integer); }
    void field(std::string_view n, float& v) override { scalar(n, v, &json::is_number); }
    void field(std::string_view n, double& v) override { scalar(n, v, &json::is_number); }
    void field(std::string_view n, std::string& v) override { scalar(n, v, &json::is_string); }
    void field(std::string_view n, Vec2&) override {
        if (const json* j = take(n)) {
            Vec3 t;
            if (templates_detail::read_vec(*j, t)) keep(n, FieldValue(std::in_place_type<Vec2>, t.xy()));
            else clean = false;
        }
    }
    void field(std::string_view n, Vec3&) override {
        if (const json* j = take(n)) {
            Vec3 t;
            if (templates_detail::read_vec(*j, t)) keep(n, FieldValue(std::in_place_type<Vec3>, t));
            else clean = false;
        }
    }
    void field(std::string_view n, ObjRef&) override {
        if (const json* j = take(n)) {
            if (j->is_null()) keep(n, RefValue{true, {}});
            else if (j->is_string()) keep(n, RefValue{false, j->get<std::string>()});
            else clean = false;
        }
    }
    void field(std::string_view n, std::vector<ObjRef>&) override {
        if (const json* j = take(n)) {
            if (!j->is_array()) {
                clean = false;
                return;
            }
            RefList list;
            list.size = j->size();
            for (std::size_t i = 0; i < j->size(); ++i)
                if ((*j)[i].is_string()) list.paths.emplace_back(i, (*j)[i].get<std::string>());
            keep(n, std::move(list));
        }
    }
    void field(std::string_view n, std::vector<std::string>& v) override { list(n, v, &json::is_string); }
    void field(std::string_view n, std::vector<int>& v) override { list(n, v, &json::is_number_integer); }
    void field(std::string_view n, std::vector<float>& v) override { list(n, v, &json::is_number); }

    // Keys the component has no field for would be logged.
    void finish() {
        const std::size_t expected = data_.size() - (data_.contains("type") ? 1 : 0);
        if (taken_ < expected) clean = false;
    }

    bool clean = true;

private:
    const json* take(std::string_view n) {
        auto it = data_.find(n);
        if (it == data_.end()) return nullptr;
        ++taken_;
        return &*it;
    }
    void keep(std::string_view n, FieldValue value) {
        for (PreparedField& f : out_)
            if (f.name == n) {
                f.value = std::move(value);
                return;
            }
        out_.push_back({std::string(n), std::move(value)});
    }
    template <class T>
    void scalar(std::string_view n, T&, bool (json::*check)() const noexcept) {
        if (const json* j = take(n)) {
            if ((j->*check)()) keep(n, FieldValue(std::in_place_type<T>, j->get<T>()));
            else clean = false;
        }
    }
    template <class T>
    void list(std::string_view n, std::vector<T>&, bool (json::*check)() const noexcept) {
        if (const json* j = take(n)) {
            if (!j->is_array()) {
                clean = false;
                return;
            }
            std::vector<T> out;
            for (const auto& e : *j) {
                if (!(e.*check)()) {
                    clean = false;
                    return;
                }
                out.push_back(e.get<T>());
            }
            keep(n, FieldValue(std::in_place_type<std::vector<T>>, std::move(out)));
        }
    }

    const json& data_;
    std::vector<PreparedField>& out_;
    std::size_t taken_ = 0;
};

struct Ref {
    ObjRef* target;
    std::vector<ObjRef>* list_target;
    std::size_t list_index;
    const std::string* path;
    Object* root;
};

// Sets a component's fields from prepared values, as the JSON builder sets them from the file.
class FieldPlayer : public FieldVisitor {
public:
    FieldPlayer(const PreparedComponent& prepared, Object* root, std::vector<Ref>& refs)
        : prepared_(prepared), root_(root), refs_(refs) {}

    void field(std::string_view n, bool& v) override { set(n, v); }
    void field(std::string_view n, int& v) override { set(n, v); }
    void field(std::string_view n, float& v) override { set(n, v); }
    void field(std::string_view n, double& v) override { set(n, v); }
    void field(std::string_view n, std::string& v) override { set(n, v); }
    void field(std::string_view n, Vec2& v) override { set(n, v); }
    void field(std::string_view n, Vec3& v) override { set(n, v); }
    void field(std::string_view n, std::vector<std::string>& v) override { set(n, v); }
    void field(std::string_view n, std::vector<int>& v) override { set(n, v); }
    void field(std::string_view n, std::vector<float>& v) override { set(n, v); }
    void field(std::string_view n, ObjRef& v) override {
        if (const FieldValue* f = find(n))
            if (const auto* r = std::get_if<RefValue>(f)) {
                if (r->null) v = ObjRef();
                else refs_.push_back({&v, nullptr, 0, &r->path, root_});
            }
    }
    void field(std::string_view n, std::vector<ObjRef>& v) override {
        if (const FieldValue* f = find(n))
            if (const auto* l = std::get_if<RefList>(f)) {
                v.assign(l->size, ObjRef());
                for (const auto& [index, path] : l->paths) refs_.push_back({nullptr, &v, index, &path, root_});
            }
    }

private:
    const FieldValue* find(std::string_view n) const {
        for (const PreparedField& f : prepared_.fields)
            if (f.name == n) return &f.value;
        return nullptr;
    }
    template <class T>
    void set(std::string_view n, T& v) {
        if (const FieldValue* f = find(n))
            if (const T* value = std::get_if<T>(f)) v = *value;
    }

    const PreparedComponent& prepared_;
    Object* root_;
    std::vector<Ref>& refs_;
};

// Every field's name and value as text, to tell whether two components hold the same data
// (references only by whether they are set).
struct FieldDigest : FieldVisitor {
    std::string text;
    void put(std::string_view n, const void* p, std::size_t size) {
        text.append(n);
        text.push_back('=');
        text.append(static_cast<const char*>(p), size);
        text.push_back(';');
    }
    void field(std::string_view n, bool& v) override { put(n, &v, sizeof v); }
    void field(std::string_view n, int& v) override { put(n, &v, sizeof v); }
    void field(std::string_view n, float& v) override { put(n, &v, sizeof v); }
    void field(std::string_view n, double& v) override { put(n, &v, sizeof v); }
    void field(std::string_view n, std::string& v) override { put(n, v.data(), v.size()); }
    void field(std::string_view n, Vec2& v) override { put(n, &v, sizeof v); }
    void field(std::string_view n, Vec3& v) override { put(n, &v, sizeof v); }
    void field(std::string_view n, ObjRef& v) override {
        const bool set = v.id().valid();
        put(n, &set, sizeof set);
    }
    void field(std::string_view n, std::vector<ObjRef>& v) override {
        std::string set;
        for (const ObjRef& r : v) set.push_back(r.id().valid() ? '1' : '0');
        put(n, set.data(), set.size());
    }
    void field(std::string_view n, std::vector<std::string>& v) override {
        std::string all;
        for (const std::string& e : v) all.append(e).push_back('\0');
        put(n, all.data(), all.size());
    }
    void field(std::string_view n, std::vector<int>& v) override { put(n, v.data(), v.size() * sizeof(int)); }
    void field(std::string_view n, std::vector<float>& v) override { put(n, v.data(), v.size() * sizeof(float)); }
};

// Prepared templates of the whole process, by parsed file.
struct PreparedCache {
    std::mutex mutex;
    std::unordered_map<const json*, std::shared_ptr<const PreparedTemplate>> by_file;
};
PreparedCache& prepared_cache() {
    static PreparedCache cache;
    return cache;
}

class Preparer {
public:
    Preparer(TemplateLibrary::Impl& impl, const AssetPaths& paths, std::vector<const json*>& open)
        : impl_(impl), paths_(paths), open_(open) {}

    // Null when the file is unfit (the JSON builder would log while building it).
    std::shared_ptr<const PreparedTemplate> prepare(const std::shared_ptr<const json>& file) {
        if (std::find(open_.begin(), open_.end(), file.get()) != open_.end()) return nullptr;  // includes itself
        open_.push_back(file.get());
        auto t = std::make_shared<PreparedTemplate>();
        t->source = file;
        const bool ok = node(*file, t->root, 0, *t);
        open_.pop_back();
        if (!ok || t->height > kMaxDepth) return nullptr;
        return t;
    }

private:
    bool node(const json& j, PreparedNode& out, int depth, PreparedTemplate& t) {
        t.height = std::max(t.height, depth);
        if (depth > kMaxDepth || !j.is_object()) return false;
        if (auto it = j.find("template"); it != j.end()) {
            if (!it->is_string()) return false;
            const std::string resource = it->get<std::string>();
            std::shared_ptr<const json> file = templates_detail::load(impl_, paths_, resource);
            if (!file) return false;
            std::shared_ptr<const PreparedTemplate> inner = prepared(file);
            if (!inner) return false;
            t.height = std::max(t.height, depth + 1 + inner->height);
            include(t, resource, file.get());
            for (const auto& [name, f] : inner->includes) include(t, name, f);
            out.inner = std::move(inner);
        }
        if (auto it = j.find("name"); it != j.end()) {
            if (!it->is_string()) return false;
            out.name = it->get<std::string>();
        }
        if (auto it = j.find("tag"); it != j.end()) {
            if (!it->is_string()) return false;
            out.tag = it->get<std::string>();
        }
        if (auto it = j.find("layer"); it != j.end() && it->is_number_integer()) out.layer = it->get<int>();
        Vec3 v;
        if (auto it = j.find("position"); it != j.end()) {
            if (!templates_detail::read_vec(*it, v)) return false;
            out.position = v;
        }
        if (auto it = j.find("rotation"); it != j.end()) {
            if (it->is_number()) out.rotation = Vec3{0, 0, it->get<float>()};
            else if (templates_detail::read_vec(*it, v)) out.rotation = v;
            else return false;
        }
        if (auto it = j.find("scale"); it != j.end()) {
            if (!templates_detail::read_vec(*it, v)) return false;
            out.scale = Vec3{v.x, v.y, it->size() > 2 ? v.z : 1.0f};
        }
        if (auto it = j.find("components"); it != j.end()) {
            if (!it->is_array()) return false;
            for (const json& cj : *it)
                if (!component(cj, out.components)) return false;
        }
        if (auto it = j.find("children"); it != j.end()) {
            if (!it->is_array()) return false;
            out.children.resize(it->size());
            for (std::size_t i = 0; i < it->size(); ++i)
                if (!node((*it)[i], out.children[i], depth + 1, t)) return false;
        }
        if (auto it = j.find("active"); it != j.end() && it->is_boolean()) out.active = it->get<bool>();
        return true;
    }

    bool component(const json& cj, std::vector<PreparedComponent>& out) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) return false;
        PreparedComponent c;
        c.type = cj["type"].get<std::string>();
        // A component of a type nobody registered could only adjust one that is already there,
        // which the registry made: such a file is left to the JSON builder.
        c.make = ComponentRegistry::global().factory(c.type);
        if (!c.make) return false;
        std::unique_ptr<Component> sample = c.make();
        if (!sample) return false;
        FieldRecorder recorder(cj, c.fields);
        sample->fields(recorder);
        recorder.finish();
        if (!recorder.clean) return false;
        keep_sample(c);
        out.push_back(std::move(c));
        return true;
    }

    // Sets a fresh component from the prepared values and keeps it as the sample when a copy of
    // it shows the same fields and holds its references at the same places.
    static void keep_sample(PreparedComponent& c) {
        std::unique_ptr<Component> made = c.make();
        if (!made) return;
        std::vector<Ref> refs;
        FieldPlayer player(c, nullptr, refs);
        made->fields(player);
        std::unique_ptr<Component> copy = made->clone();
        if (!copy || copy->type_name() != made->type_name()) return;
        FieldDigest a, b;
        made->fields(a);
        copy->fields(b);
        if (a.text != b.text) return;
        std::vector<Ref> copy_refs;
        FieldPlayer copy_player(c, nullptr, copy_refs);
        copy->fields(copy_player);
        if (copy_refs.size() != refs.size()) return;
        const auto* base = reinterpret_cast<const char*>(made.get());
        const auto* copy_base = reinterpret_cast<const char*>(copy.get());
        std::vector<RefSlot> slots;
        for (std::size_t i = 0; i < refs.size(); ++i) {
            const Ref& r = refs[i];
            const Ref& cr = copy_refs[i];
            const bool list = r.target == nullptr;
            const void* at = list ? static_cast<const void*>(r.list_target) : static_cast<const void*>(r.target);
            const void* copy_at =
                list ? static_cast<const void*>(cr.list_target) : static_cast<const void*>(cr.target);
            const std::ptrdiff_t offset = reinterpret_cast<const char*>(at) - base;
            if (reinterpret_cast<const char*>(copy_at) - copy_base != offset || r.path != cr.path ||
                r.list_index != cr.list_index || offset < 0)
                return;
            slots.push_back({offset, list, r.list_index, r.path});
        }
        c.sample = std::move(made);
        c.ref_slots = std::move(slots);
    }

    static void include(PreparedTemplate& t, const std::string& name, const json* file) {
        for (const auto& [n, f] : t.includes)
            if (n == name && f == file) return;
        t.includes.emplace_back(name, file);
    }

    std::shared_ptr<const PreparedTemplate> prepared(const std::shared_ptr<const json>& file);

    TemplateLibrary::Impl& impl_;
    const AssetPaths& paths_;
    std::vector<const json*>& open_;
};

// The prepared form of a file for this library: made once per process, checked against the
// files this library finds for the templates it includes.
std::shared_ptr<const PreparedTemplate> prepared_for(TemplateLibrary::Impl& impl, const AssetPaths& paths,
                                                     const std::shared_ptr<const json>& file,
                                                     std::vector<const json*>& open) {
    if (impl.unprepared.count(file.get())) return nullptr;
    PreparedCache& cache = prepared_cache();
    std::shared_ptr<const PreparedTemplate> t;
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.by_file.find(file.get()); it != cache.by_file.end()) t = it->second;
    }
    if (!t) {
        t = Preparer(impl, paths, open).prepare(file);
        if (!t) {
            impl.unprepared.insert(file.get());
            return nullptr;
        }
        std::lock_guard lock(cache.mutex);
        t = cache.by_file.emplace(file.get(), t).first->second;
    }
    for (const auto& [name, f] : t->includes) {
        if (templates_detail::load(impl, paths, name).get() != f) {
            impl.unprepared.insert(file.get());
            return nullptr;
        }
    }
    return t;
}

std::shared_ptr<const PreparedTemplate> Preparer::prepared(const std::shared_ptr<const json>& file) {
    return prepared_for(impl_, paths_, file, open_);
}

// Makes the objects in the JSON builder's order: the object (or the included template's tree),
// its name, tag, layer and transform, its components in file order, then its children.
struct Player {
    Scene& scene;
    std::vector<Ref> refs;
    std::vector<std::pair<Object*, bool>> activation;

    Object* build(const PreparedNode& n, Object* parent, Object* file_root) {
        Object* o = n.inner ? build(n.inner->root, parent, nullptr) : &scene.create("Object", parent);
        if (!file_root) file_root = o;
        if (n.name) o->set_name(*n.name);
        if (n.tag) o->set_tag(*n.tag);
        if (n.layer) o->set_layer(*n.layer);
        if (n.position) o->set_local_position(*n.position);
        if (n.rotation) o->set_local_rotation(*n.rotation);
        if (n.scale) o->set_local_scale(*n.scale);
        o->reserve_components(o->components().size() + n.components.size());
        for (const PreparedComponent& c : n.components) {
            // A node built from another template may adjust a component it already has.
            if (Component* existing = o->get(c.type)) {
                FieldPlayer player(c, file_root, refs);
                existing->fields(player);
                continue;
            }
            std::unique_ptr<Component> made;
            if (c.sample) {
                made = c.sample->clone();
                auto* base = reinterpret_cast<char*>(made.get());
                for (const RefSlot& r : c.ref_slots) {
                    if (r.list)
                        refs.push_back({nullptr, reinterpret_cast<std::vector<ObjRef>*>(base + r.offset), r.index,
                                        r.path, file_root});
                    else
                        refs.push_back({reinterpret_cast<ObjRef*>(base + r.offset), nullptr, 0, r.path, file_root});
                }
            } else {
                made = c.make();
                if (!made) {
                    log::error("template: unknown component type '" + c.type + "'");
                    continue;
                }
                FieldPlayer player(c, file_root, refs);
                made->fields(player);
            }
            o->attach(std::move(made));
        }
        for (const PreparedNode& child : n.children) build(child, o, file_root);
        if (n.active) activation.emplace_back(o, *n.active);
        return o;
    }

    void finish() {
        for (const Ref& r : refs) {
            Object* target = resolve_path(r.root, *r.path);
            if (!target) log::warn("template: no object at path '" + *r.path + "'");
            if (r.target) *r.target = ObjRef(target);
            else if (r.list_target && r.list_index < r.list_target->size()) (*r.list_target)[r.list_index] = ObjRef(target);
        }
        // Inner objects first, so a hidden subtree's root decides last.
        for (auto it = activation.rbegin(); it != activation.rend(); ++it) it->first->set_active(it->second);
    }
};

}  // namespace

std::shared_ptr<const PreparedTemplate> templates_detail::prepared_form(TemplateLibrary::Impl& impl,
                                                                        const AssetPaths& paths,
                                                                        const std::shared_ptr<const json>& node) {
    std::vector<const json*> open;
    return prepared_for(impl, paths, node, open);
}

Object* templates_detail::build_prepared(Scene& scene, const PreparedTemplate& prepared, Object* parent) {
    Player player{scene, {}, {}};
    Object* made = player.build(prepared.root, parent, nullptr);
    player.finish();
    return made;
}

}  // namespace qt
