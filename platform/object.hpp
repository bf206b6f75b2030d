#pragma once
// Objects of the scene tree and the components they carry.
//
// Objects live in their Scene and are addressed across frames through ObjRef handles, which
// carry a generation count: a handle to a destroyed object resolves to nullptr instead of
// dangling. Raw Object* are fine within one call.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/fields.hpp"
#include "platform/math.hpp"

namespace qt {

class Scene;
class Engine;
class Object;
class Component;
class Collider;
class Sequence;

struct ObjectId {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;  // 0 never names a live object
    bool valid() const { return generation != 0; }
    friend bool operator==(ObjectId a, ObjectId b) = default;
};

class ObjRef {
public:
    ObjRef() = default;
    ObjRef(Object* object);  // NOLINT: a pointer converts to a handle implicitly
    Object* get() const;
    Object* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    ObjectId id() const { return id_; }
    friend bool operator==(const ObjRef& a, const ObjRef& b) { return a.id_ == b.id_ && a.scene_ == b.scene_; }

private:
    Scene* scene_ = nullptr;
    ObjectId id_;
};

// What a physics report names: the other object and its collider. The collider is null when it
// was removed before the report was delivered.
struct Hit {
    Object* object = nullptr;
    Collider* collider = nullptr;
};

class Component {
public:
    Component() = default;
    // Copies data fields only: the copy belongs to no object and has not started.
    Component(const Component& other)
        : enabled(other.enabled),
          type_key_(other.type_key_),
          hears_physics_(other.hears_physics_),
          hears_stay_(other.hears_stay_),
          hears_children_(other.hears_children_),
          wants_update_(other.wants_update_) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    virtual std::string_view type_name() const = 0;
    virtual std::unique_ptr<Component> clone() const = 0;
    // Data fields by name, for template loading, copying and dumps.
    virtual void fields(FieldVisitor&) {}

    // Once, before the first frame step of an active object.
    virtual void start() {}
    // Every frame while the object is active and the component enabled.
    virtual void update() {}
    // A solid contact began between one of this object's colliders and `other`.
    virtual void on_contact_begin(const Hit&) {}
    // Overlaps involving at least one trigger collider: began, continues (every physics step), ended.
    virtual void on_trigger_enter(const Hit&) {}
    virtual void on_trigger_stay(const Hit&) {}
    virtual void on_trigger_exit(const Hit&) {}
    // A child was added to this object, moved away from it or destroyed.
    virtual void on_children_changed() {}

    // Calls a public operation by name (animation-clip events and buttons set up in data call
    // game operations this way). Returns false when the component has no such operation.
    virtual bool invoke(std::string_view /*operation*/) { return false; }
    // Whether invoke() would take `operation` (name and argument kind), without calling it: the
    // scene check asks this of every button and clip event.
    virtual bool answers(std::string_view /*operation*/) const { return false; }

    // Runtime hooks: the component joined or left a live object (physics creates and removes its
    // bodies here). Not for game code.
    virtual void on_attach() {}
    virtual void on_detach() {}
    // The object's active state in the hierarchy changed.
    virtual void on_active_changed(bool /*active*/) {}
    // The object's world transform may have changed (it or a parent moved), for a component
    // that asked to hear it (Object::hear_moves). Not for game code.
    virtual void on_world_moved() {}

    Object& object() const { return *object_; }
    Scene& scene() const;
    Engine& engine() const;
    bool started() const { return started_; }
    bool removed() const { return removed_; }
    // Runtime components (bodies, colliders, renderers) hear no physics reports; skipping them
    // keeps report dispatch cheap.
    bool hears_physics() const { return hears_physics_; }
    // Whether it hears "still touching" reports (every physics step of an overlap): false for
    // types that do not override on_trigger_stay(), so resting candies' other components skip them.
    bool hears_stay() const { return hears_physics_ && hears_stay_; }
    // Whether the frame loop calls update(): false for types that do not override it.
    bool wants_update() const { return wants_update_; }
    // Whether it hears a change of its object's children: false for types that do not override
    // on_children_changed().
    bool hears_children() const { return hears_children_; }

    // Starts a timed sequence owned by this component's object: it runs at once up to its first
    // wait, and ends when the object is destroyed.
    void start_sequence(Sequence sequence);

    bool enabled = true;

protected:
    void set_hears_physics(bool hears) { hears_physics_ = hears; }
    void set_wants_update(bool wants) { wants_update_ = wants; }
    void set_hears_stay(bool hears) { hears_stay_ = hears; }
    void set_hears_children(bool hears) { hears_children_ = hears; }
    // A component whose update() would do nothing until something calls on it (a clip that is not
    // playing, a sound that is silent) rests: the frame loop passes it over without reading it.
    // Whatever gives it work again must wake it (rest_updates(false)) before its next update.
    void rest_updates(bool resting);
    // The concrete type's key (ComponentOf sets it); null for a type built another way, which
    // component lookups then check by typeid.
    const void* type_key_ = nullptr;

private:
    friend class Object;
    friend class Scene;
    Object* object_ = nullptr;
    bool started_ = false;
    bool removed_ = false;
    bool hears_physics_ = true;
    bool hears_stay_ = true;
    bool hears_children_ = true;
    bool wants_update_ = true;
    std::uint32_t update_slot_ = kNoUpdateSlot;  // its place in the scene's update list
    static constexpr std::uint32_t kNoUpdateSlot = 0xffffffffu;
};

// Base for concrete components: supplies clone() and the type name (`static constexpr
// std::string_view kTypeName`). `Base` is Component or an abstract component such as Collider.
template <class Derived, class Base = Component>
class ComponentOf : public Base {
public:
    // The base's own constructors, for a type that forwards to them.
    template <class... Args>
        requires(sizeof...(Args) > 0 && std::is_constructible_v<Base, Args...>)
    explicit ComponentOf(Args&&... args) : Base(std::forward<Args>(args)...) {
        this->type_key_ = type_key();
    }
    // A type that does not declare update() is left out of the frame loop's update pass: the
    // member pointer's type names the class that declared the function.
    ComponentOf() {
        this->set_wants_update(declares_update());
        this->set_hears_stay(declares_trigger_stay());
        this->set_hears_children(declares_children_changed());
        this->type_key_ = type_key();
    }
    ComponentOf(const ComponentOf& other) : Base(other) { this->type_key_ = type_key(); }
    // One address per concrete type: component lookups compare it instead of type names.
    static const void* type_key() { return &key_; }
    using ComponentBase = Base;
    static constexpr bool declares_update() {
        return !std::is_same_v<decltype(&Derived::update), void (Component::*)()>;
    }
    static constexpr bool declares_children_changed() {
        return !std::is_same_v<decltype(&Derived::on_children_changed), void (Component::*)()>;
    }
    static constexpr bool declares_trigger_stay() {
        return !std::is_same_v<decltype(&Derived::on_trigger_stay), void (Component::*)(const Hit&)>;
    }
    std::string_view type_name() const override { return Derived::kTypeName; }
    std::unique_ptr<Component> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    // A type with a table of operations (platform/operation.hpp: `static const
    // Operations<Derived>& operations()`) answers calls from it.
    bool invoke(std::string_view operation) override {
        if constexpr (requires { Derived::operations(); })
            return Derived::operations().invoke(static_cast<Derived&>(*this), operation);
        else
            return Base::invoke(operation);
    }
    bool answers(std::string_view operation) const override {
        if constexpr (requires { Derived::operations(); })
            return Derived::operations().answers(operation);
        else
            return Base::answers(operation);
    }

private:
    static constexpr char key_ = 0;
};

class Object {
public:
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    Scene& scene() const { return *scene_; }
    Engine& engine() const { return *engine_; }
    ObjectId id() const { return id_; }
    // Creation order; reports and iteration are sorted by it so runs repeat exactly.
    std::uint64_t serial() const { return serial_; }
    ObjRef ref() { return ObjRef(this); }

    const std::string& name() const { return name_; }
    void set_name(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string tag) { tag_ = std::move(tag); }
    bool compare_tag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void set_layer(int layer) { layer_ = layer; }

    bool active_self() const { return active_; }
    bool active_in_hierarchy() const { return active_in_hierarchy_; }
    void set_active(bool active);
    bool destroying() const { return destroying_; }
    // Marks this object's subtree as held by the engine's pause (Engine::set_paused): a round's
    // board pauses, the interface over it does not.
    void set_pauses(bool pauses) {
        pauses_ = pauses;
        refresh_pauses();
    }
    // This object or one of its parents is marked to pause (kept with each object, as every
    // timed wait asks it of its owner).
    bool pauses_in_hierarchy() const { return pauses_in_hierarchy_; }

    // Local transform: position, rotation in degrees (z in the plane, counter-clockwise; x and y
    // only for spins and flips in drawing), scale.
    Vec3 local_position() const { return local_position_; }
    void set_local_position(Vec3 p);
    Vec3 local_rotation() const { return local_rotation_; }
    void set_local_rotation(Vec3 euler_degrees);
    Vec3 local_scale() const { return local_scale_; }
    void set_local_scale(Vec3 s);

    // World transform (z angle composes through parents; x and y angles do not). Each is worked
    // out up the chain of parents once and kept until the world stamp changes: a resting candy is
    // asked for its place, turn and scale many times between moves (every landing, every move
    // between parents, every step its parent's body is placed).
    Vec3 position() const {
        if (world_memo_.position_at != world_version_) remember_position();
        return world_memo_.position;
    }
    void set_position(Vec3 world);
    float rotation_z() const {
        if (world_memo_.rotation_at != world_version_) remember_rotation();
        return world_memo_.rotation_z;
    }
    void set_rotation_z(float world_degrees);
    Vec2 lossy_scale() const {
        if (world_memo_.scale_at != world_version_) remember_scale();
        return world_memo_.scale;
    }
    // Rotates about the world z axis through the object's own position.
    void rotate_z(float degrees) { set_rotation_z(rotation_z() + degrees); }
    Vec2 local_to_world(Vec2 local) const;
    Vec2 world_to_local(Vec2 world) const;

    Object* parent() const { return parent_; }
    // Makes this the last child of `parent` (nullptr: a root), keeping the world position,
    // rotation and scale when `keep_world`. A move under itself or a descendant is skipped and
    // returns false; a move under the current parent changes nothing.
    bool set_parent(Object* parent, bool keep_world = true) {
        // Groups of candies ask for a move to the parent they have at every step they touch.
        if (parent == parent_) return true;
        return move_under(parent, keep_world, nullptr);
    }
    // `c`, one of this object's components, hears of every change of the world transform from now
    // on (on_world_moved), or no longer.
    void hear_moves(Component* c, bool on);
    // set_parent(via) and then straight back to the parent it has, both keeping the world
    // transform. Where its transform would come back the same to the bit, it only goes to the end
    // of its parent's children, as the second move puts it, and the four notices of changed
    // children go out (its parent, `via`, `via`, its parent) with the tree as it ends: for
    // handlers that only note the change, not for ones that move this object themselves.
    void pass_through(Object* via);
    std::size_t child_count() const { return children_.size(); }
    Object* child(std::size_t index) const { return index < children_.size() ? children_[index] : nullptr; }
    const std::vector<Object*>& children() const { return children_; }
    int sibling_index() const;
    bool is_descendant_of(const Object* ancestor) const;
    // First direct child with that name, active or not.
    Object* find_child(std::string_view name) const;

    // Components.
    template <class T, class... Args>
    T& add(Args&&... args) {
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        attach(std::move(c));
        return ref;
    }
    Component& attach(std::unique_ptr<Component> component);
    // Room for `count` components in all, so that attaching them one by one (a template's
    // object) does not grow the lists step by step.
    void reserve_components(std::size_t count) {
        components_.reserve(count);
        keys_.reserve(count);
    }
    template <class T>
    T* get() const {
        if (!may_hold<T>()) return nullptr;
        if constexpr (keyed<T>()) {
            const void* key = T::type_key();
            for (std::size_t i = 0; i < keys_.size(); ++i)
                if (keys_[i] == key) return static_cast<T*>(components_[i].get());
            return nullptr;
        }
        for (auto& c : components_)
            if (!c->removed_)
                if (auto* t = cast<T>(c.get())) return t;
        return nullptr;
    }
    Component* get(std::string_view type_name) const;
    template <class T>
    void get_all(std::vector<T*>& out) const {
        if (!may_hold<T>()) return;
        if constexpr (keyed<T>()) {
            const void* key = T::type_key();
            for (std::size_t i = 0; i < keys_.size(); ++i)
                if (keys_[i] == key) out.push_back(static_cast<T*>(components_[i].get()));
            return;
        }
        for (auto& c : components_)
            if (!c->removed_)
                if (auto* t = cast<T>(c.get())) out.push_back(t);
    }
    // In this object and its descendants; `active_only` skips inactive objects and their subtrees.
    template <class T>
    void get_in_children(std::vector<T*>& out, bool active_only = true) const {
        if (active_only && !active_) return;
        if (!subtree_may_hold<T>()) return;
        get_all(out);
        for (Object* c : children_) c->get_in_children(out, active_only);
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    // Takes the component out of play at once (physics forgets it now); its memory goes at the
    // end of the frame so pointers held during the frame stay valid.
    void remove(Component* component);

    // Components that hear physics reports, in attach order.
    const std::vector<Component*>& physics_listeners() const { return listeners_; }
    // Those of them that hear "still touching" reports, in attach order.
    const std::vector<Component*>& stay_listeners() const { return stay_listeners_; }
    // Components that hear a change of this object's children, in attach order; removed ones
    // stay listed (marked removed) until the end-of-frame clearing.
    const std::vector<Component*>& children_listeners() const { return children_listeners_; }

    // Stamp of the last change of this object's own transform (or parent), for caches (physics)
    // that follow object moves. Stamps come from one clock of the scene, so they only grow.
    std::uint64_t transform_version() const { return transform_version_; }
    // The newest stamp along the chain to the root: it changes exactly when the world transform
    // (position, rotation, scale) may have changed, and never returns to an earlier value, since
    // a move to another parent stamps the object itself anew. Kept up to date by every stamp (a
    // new stamp is the newest of all, so it is the newest along the chain of each object below
    // the stamped one), so reading it walks nothing: physics reads it for every collider at
    // every step.
    std::uint64_t world_version() const { return world_version_; }

private:
    friend class Scene;
    // Component lookups run in every physics report; for a final type an exact type check
    // is enough and much cheaper than a dynamic_cast, and for a type made with ComponentOf it
    // is one comparison of keys.
    // One bit per concrete type (its key hashed to 0..63): the types this object has held. A
    // lookup of a type whose bit is clear ends without looking through the components. Bits of
    // removed components stay set, and a component without a key sets every bit.
    static std::uint64_t type_bit(const void* key) {
        return std::uint64_t{1} << ((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 58);
    }
    // A final type made with ComponentOf: its instances, and only they, carry its key.
    template <class T>
    static constexpr bool keyed() {
        if constexpr (std::is_final_v<T> && requires { typename T::ComponentBase; })
            return std::is_base_of_v<ComponentOf<T, typename T::ComponentBase>, T>;
        else
            return false;
    }
    // The entry of keys_ for a removed component: no type's key.
    static const void* removed_key() { return &kRemovedKey; }
    static constexpr char kRemovedKey = 0;
    template <class T>
    static bool bits_may_hold(std::uint64_t bits) {
        if constexpr (std::is_final_v<T> && requires { typename T::ComponentBase; }) {
            if constexpr (std::is_base_of_v<ComponentOf<T, typename T::ComponentBase>, T>)
                return (bits & type_bit(T::type_key())) != 0;
        }
        return true;
    }
    template <class T>
    bool may_hold() const { return bits_may_hold<T>(type_bits_); }
    // The same for this object and everything below it.
    template <class T>
    bool subtree_may_hold() const { return bits_may_hold<T>(fresh_subtree_bits()); }
    // Adds `bits` to the subtree bits of this object and its parents.
    void note_subtree_bits(std::uint64_t bits);
    // Something left this subtree (a component removed, a child moved away or destroyed): the
    // subtree bits of this object and its parents may be narrowed, at their next look.
    void note_subtree_shrunk();
    // The subtree bits, first narrowed to the components still here when something has left.
    std::uint64_t fresh_subtree_bits() const;
    template <class T>
    static T* cast(Component* c) {
        if constexpr (std::is_final_v<T> && requires { typename T::ComponentBase; }) {
            if constexpr (std::is_base_of_v<ComponentOf<T, typename T::ComponentBase>, T>) {
                if (c->type_key_ == T::type_key()) return static_cast<T*>(c);
                if (c->type_key_) return nullptr;
            }
        }
        if constexpr (std::is_final_v<T>) return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
        else return dynamic_cast<T*>(c);
    }
    Object(Scene& scene, ObjectId id, std::uint64_t serial, std::string name);
    // The local transform that a move under `parent` keeping the world transform gives.
    struct Placing {
        Vec3 position;
        float rotation_z;
        Vec2 scale;
    };
    Placing placed_under(const Object* parent) const { return placed_under(parent, position(), rotation_z(), lossy_scale()); }
    // The same for an object with that world transform.
    static Placing placed_under(const Object* parent, Vec3 world_pos, float world_rot, Vec2 world_scale);
    // A world position in this object's own frame: world_to_local() of its x and y, and its
    // height less those of this object and its parents (each taken off in turn, from this one up).
    Vec3 place_in(Vec3 world) const;
    // The world transform worked out up the chain as it stands, whatever is kept.
    Vec3 fresh_position() const;
    float fresh_rotation_z() const;
    Vec2 fresh_lossy_scale() const;
    void remember_position() const;
    void remember_rotation() const;
    void remember_scale() const;
    // set_parent() past its test for the current parent. `at`, when given, is placed_under(parent)
    // as it stands now, already worked out.
    bool move_under(Object* parent, bool keep_world, const Placing* at);
    // What pass_through() leaves when the moves change nothing else: this object last among its
    // parent's children, and the notices in the order the two moves give them.
    void end_pass(Object& home, Object& via);
    void transform_changed();
    // Keeps keys_ in step with components_: one component marked removed, and the removed ones
    // dropped from both (the end-of-frame clearing).
    void mark_removed(const Component* component);
    void drop_removed();
    // Sets the world stamp of this object and everything below it.
    void stamp_world(std::uint64_t stamp);
    bool compute_active() const;
    // Brings pauses_in_hierarchy_ of this subtree up to date after a change of a mark or parent.
    void refresh_pauses();
    // Brings the cached hierarchy state of this subtree up to date after a change of an active
    // flag or of the parent.
    void refresh_active();

    Scene* scene_;
    Engine* engine_;  // the scene's, kept here: components ask for it all the time
    ObjectId id_;
    std::uint64_t serial_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool active_ = true;
    bool active_in_hierarchy_ = true;
    bool destroying_ = false;
    std::uint64_t asked_in_pass_ = 0;  // the destruction pass that took it (Scene::apply_destruction)
    bool pauses_ = false;
    bool pauses_in_hierarchy_ = false;
    Vec3 local_position_;
    Vec3 local_rotation_;
    Vec3 local_scale_{1, 1, 1};
    std::uint64_t transform_version_ = 0;
    std::uint64_t world_version_ = 0;  // the newest transform_version_ along the chain to the root
    // The last pass_through() found that the two moves through the object `passed_via_` bring
    // the transform back the same, with these world versions of this object and of that one:
    // while both stand, so does that answer (it is worked out from their chains alone).
    ObjectId passed_via_;
    std::uint64_t passed_world_ = 0, passed_via_world_ = 0;
    // The world transform as last worked out, each with the world stamp it was worked out at (no
    // stamp is all ones, so a new object works them out at its first look).
    struct WorldMemo {
        std::uint64_t position_at = ~std::uint64_t{0};
        std::uint64_t rotation_at = ~std::uint64_t{0};
        std::uint64_t scale_at = ~std::uint64_t{0};
        Vec3 position;
        float rotation_z = 0;
        Vec2 scale;
    };
    mutable WorldMemo world_memo_;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    // The type key of each component of components_, at the same index (removed_key() once it is
    // removed): a lookup of a keyed type reads this one short array, not every component.
    std::vector<const void*> keys_;
    std::vector<Component*> listeners_;
    std::vector<Component*> stay_listeners_;
    std::vector<Component*> children_listeners_;
    std::vector<Component*> move_listeners_;
    std::uint64_t type_bits_ = 0;  // see may_hold()
    // Every bit of the components below and at this object, and perhaps more: bits of objects
    // that have moved away or of removed components stay until the next look after
    // note_subtree_shrunk() (a crushed candy's subtree, its colliders gone, is then passed over
    // by the checks that still run on it). A parent's bits hold its children's.
    mutable std::uint64_t subtree_type_bits_ = 0;
    mutable bool subtree_stale_ = false;
};

inline Scene& Component::scene() const { return object_->scene(); }
inline Engine& Component::engine() const { return object_->engine(); }

}  // namespace qt
