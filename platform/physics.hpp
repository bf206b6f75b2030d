#pragma once
// 2D physics on Box2D 2.4: bodies and colliders as components, buffered reports.
//
// Two facts of Box2D shape this layer:
// - Box2D makes no contact, not even for sensors, between two bodies that are not dynamic, yet
//   resting candies are kinematic and must still hear their neighbours' trigger circles. So the
//   world finds trigger overlaps itself after each step (broad-phase query plus b2TestOverlap
//   for every collider that moved or changed) and derives begins, continues and ends from the
//   previous step's pairs. Solid contact begins come from Box2D's contact listener.
// - Box2D forbids creating or destroying fixtures, or changing a body's type, inside its
//   callbacks (the Debian build keeps its asserts on). Every report is buffered during the step
//   and dispatched after it; component changes are applied by sync() before the next step and
//   before every probe.
// Reports are dispatched in a fixed order (kind, then object creation order), so runs repeat.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/object.hpp"

class b2World;
class b2Body;
class b2Fixture;

namespace qt {

class PhysicsWorld;
class PhysicsTrace;
class Collider;

// The kinds of physics report, in the order a step delivers them.
enum class PhysicsWorldReport : std::uint8_t { contact_begin, trigger_enter, trigger_stay, trigger_exit };

// Layer that point probes skip.
inline constexpr int kProbeIgnoreLayer = 2;

enum class BodyType { static_body, kinematic, dynamic };

namespace physics_detail {
// A short list kept in place, in the order of its items: the first N need no allocation; one
// that grows past them moves to a list of its own (kept, with its room, until it is cleared).
template <class T, int N>
class InlineList {
public:
    const T* begin() const { return spilled_ ? spill_.data() : inline_; }
    const T* end() const { return begin() + size_; }
    bool empty() const { return size_ == 0; }
    bool contains(const T& v) const { return std::find(begin(), end(), v) != end(); }
    void push_back(const T& v) {
        if (!spilled_ && size_ < N) {
            inline_[size_++] = v;
            return;
        }
        if (!spilled_) {
            spill_.assign(inline_, inline_ + size_);
            spilled_ = true;
        }
        spill_.push_back(v);
        ++size_;
    }
    // Takes every `v` out, keeping the order of the rest.
    void remove(const T& v) {
        T* const first = data();
        size_ = static_cast<int>(std::remove(first, first + size_, v) - first);
        if (spilled_) spill_.resize(static_cast<std::size_t>(size_));
    }
    // Takes the first `v` out, the last item taking its place.
    void remove_unordered(const T& v) {
        T* const first = data();
        T* const at = std::find(first, first + size_, v);
        if (at == first + size_) return;
        *at = first[size_ - 1];
        --size_;
        if (spilled_) spill_.pop_back();
    }
    void clear() {
        size_ = 0;
        spilled_ = false;
        spill_.clear();
    }

private:
    T* data() { return spilled_ ? spill_.data() : inline_; }
    T inline_[N]{};
    int size_ = 0;
    bool spilled_ = false;
    std::vector<T> spill_;
};
}  // namespace physics_detail

// A value that a copy does not take along (live Box2D handles, registry ids).
template <class T>
struct NotCopied {
    T value{};
    NotCopied() = default;
    NotCopied(const NotCopied&) : value{} {}
    NotCopied& operator=(const NotCopied&) { return *this; }
};

class Body final : public ComponentOf<Body> {
public:
    static constexpr std::string_view kTypeName = "Body";
    Body() { set_hears_physics(false); }
    explicit Body(BodyType t, float gravity = 1) : type_(t), gravity_scale_(gravity) { set_hears_physics(false); }

    void fields(FieldVisitor& v) override;
    void on_attach() override;
    void on_detach() override;
    void on_active_changed(bool active) override;
    void on_world_moved() override;

    bool is_dynamic() const { return type_ == BodyType::dynamic; }
    Vec2 velocity() const;
    void set_velocity(Vec2 v);

    // Applied to Box2D before the next step (changes during report dispatch are safe). They
    // change here only: the world looks again only at bodies that something changed or moved.
    BodyType type() const { return type_; }
    void set_type(BodyType type);
    float gravity_scale() const { return gravity_scale_; }
    void set_gravity_scale(float scale);
    bool fixed_rotation() const { return fixed_rotation_; }  // never turns under contacts (candies stay upright)
    void set_fixed_rotation(bool fixed);

private:
    friend class PhysicsWorld;
    void changed();
    BodyType type_ = BodyType::kinematic;
    float gravity_scale_ = 1;
    bool fixed_rotation_ = false;
    NotCopied<PhysicsWorld*> world_;  // while listed in a world
    NotCopied<bool> live_;  // in the world's list of bodies to look at in the next sync
    NotCopied<std::size_t> slot_;  // where it stands in the world's body list
    NotCopied<b2Body*> body_;
    NotCopied<std::uint64_t> seen_version_;
    NotCopied<std::uint64_t> seen_world_;  // Object::world_version() when last placed
    // Object::world_version() as read by the sync numbered `world_read_in_`, for the colliders
    // on the same object in that sync.
    NotCopied<std::uint64_t> world_now_;
    NotCopied<std::uint64_t> world_read_in_;
    // What Box2D holds for this body, as last read back by a full sync, so a sync that finds the
    // settings unchanged reads nothing of Box2D's. `drifts_`: the body may have a velocity of its
    // own (set_velocity since), so a non-dynamic one may have been moved by Box2D.
    struct Held {
        BodyType type = BodyType::kinematic;
        float gravity_scale = 1;
        bool fixed_rotation = false;
        bool enabled = false;
        bool drifts = false;
    };
    NotCopied<Held> held_;
    // The colliders that stand on this body (those whose body_ is this one), in no particular
    // order: the world looks at them again when the body moves, and a step's moving of a falling
    // candy carries them along without a look.
    NotCopied<physics_detail::InlineList<Collider*, 3>> colliders_;
};

class Collider : public Component {
public:
    Collider() { set_hears_physics(false); }
    Collider(const Collider&) = default;
    void on_attach() override;
    void on_detach() override;
    void on_active_changed(bool active) override;
    // Heard while it stands on a static body of its own (its object has no Body): the world
    // looks at it again when the object moves.
    void on_world_moved() override;

    // A trigger senses overlaps and blocks nothing; a solid collider blocks and reports contacts.
    bool is_trigger() const { return trigger_; }
    void set_trigger(bool trigger);
    Vec2 offset() const { return offset_; }  // world units, in the object's frame
    void set_offset(Vec2 offset);
    // A collider is switched on and off here, not through `enabled`: the world looks again only
    // at colliders that something changed.
    void set_enabled(bool on);

    std::uint64_t collider_id() const { return id_.value; }

    // Shape for Box2D: a box of size (w, h), or a circle of radius (r, 0).
    virtual bool box_shape() const = 0;
    virtual Vec2 shape_size() const = 0;

protected:
    void visit_common(FieldVisitor& v);
    // Tells the world that the fixture may no longer match (every setter calls it).
    void changed();

private:
    friend class PhysicsWorld;
    bool trigger_ = false;
    Vec2 offset_;
    NotCopied<PhysicsWorld*> world_;  // while listed in a world
    NotCopied<bool> dirty_;  // in the world's list of colliders to look at in the next sync
    NotCopied<Body*> body_;  // the Body on the same object, if any
    NotCopied<std::uint64_t> id_;
    NotCopied<std::size_t> slot_;  // where it stands in the world's collider list
    NotCopied<int> record_;  // fixture record + 1; 0 while no fixture is built
    NotCopied<b2Body*> own_static_;  // for a collider on an object without a Body
    NotCopied<std::uint64_t> seen_world_;  // Object::world_version() when last measured
    // The values the fixture was last built from (before scaling), and its body, kept here so
    // that a sync finding them unchanged reads nothing but the collider and its object.
    // The offset and size are also kept as bits: equal bits of values that are not NaN are equal
    // values, so the usual look is two integer comparisons (`built_exact_` is false when a value
    // was NaN, which equals nothing).
    NotCopied<b2Body*> built_body_;
    NotCopied<bool> built_trigger_;
    NotCopied<bool> built_exact_;
    NotCopied<Vec2> built_offset_, built_size_;
    NotCopied<std::uint64_t> built_offset_bits_, built_size_bits_;
    // shape_size() without a virtual call, for the two collider types.
    Vec2 current_size() const;
};

class BoxCollider final : public ComponentOf<BoxCollider, Collider> {
public:
    static constexpr std::string_view kTypeName = "BoxCollider";
    BoxCollider() = default;
    explicit BoxCollider(Vec2 s, bool trigger = false) : size_(s) { set_trigger(trigger); }
    void fields(FieldVisitor& v) override;
    bool box_shape() const override { return true; }
    Vec2 shape_size() const override { return size_; }
    Vec2 size() const { return size_; }  // world units, before the object's scale
    void set_size(Vec2 size);

private:
    friend class Collider;
    Vec2 size_{1, 1};
};

class CircleCollider final : public ComponentOf<CircleCollider, Collider> {
public:
    static constexpr std::string_view kTypeName = "CircleCollider";
    CircleCollider() = default;
    explicit CircleCollider(float r, bool trigger = false) : radius_(r) { set_trigger(trigger); }
    void fields(FieldVisitor& v) override;
    bool box_shape() const override { return false; }
    Vec2 shape_size() const override { return {radius_, 0}; }
    float radius() const { return radius_; }  // world units, before the object's scale
    void set_radius(float radius);

private:
    friend class Collider;
    float radius_ = 0.5f;
};

inline Vec2 Collider::current_size() const {
    if (type_key_ == BoxCollider::type_key()) return static_cast<const BoxCollider*>(this)->size_;
    if (type_key_ == CircleCollider::type_key()) return {static_cast<const CircleCollider*>(this)->radius_, 0};
    return shape_size();
}

class PhysicsWorld {
public:
    PhysicsWorld(Scene& scene, float fixed_step);
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    ~PhysicsWorld();

    // One fixed step: sync components to Box2D, step, move dynamic objects, find trigger pairs,
    // then dispatch this step's reports to the components of both objects.
    void step();
    // Applies component changes (types, sizes, enabled and trigger flags, moves of non-dynamic
    // objects) to Box2D. Called by step() and probe(); cheap when nothing changed.
    void sync();

    // First collider containing the point, triggers included, objects on `ignore_layer` skipped.
    // Ties go to the earliest-created object, so the answer repeats.
    Collider* probe(Vec2 point, int ignore_layer = kProbeIgnoreLayer);

    float fixed_step() const { return fixed_step_; }
    Vec2 gravity() const;
    b2World& box2d() { return *world_; }
    std::size_t trigger_pair_count() const { return live_pairs_; }
    std::uint64_t steps() const { return steps_; }

    // Registration (components call these from on_attach/on_detach).
    void add_body(Body* body);
    void remove_body(Body* body);
    void add_collider(Collider* collider);
    void remove_collider(Collider* collider);
    // A collider's shape, flags or state changed: the next sync looks at it.
    void collider_changed(Collider& collider);
    // A body's settings or state changed, or its object moved: the next sync looks at it.
    void body_changed(Body& body);

    // Checking mode ($QT_CHECK_SYNC, or set here): every sync also looks at the bodies and
    // colliders it passes over and counts those that no longer matched Box2D (each one a missed
    // change).
    void set_checking(bool on) { checking_ = on; }
    std::size_t missed_changes() const { return missed_changes_; }

    // Tells `trace` every change this world asks of Box2D from now on (nullptr: no one).
    void set_trace(PhysicsTrace* trace) { trace_ = trace; }
    PhysicsTrace* trace() const { return trace_; }

private:
    struct Listener;
    struct FixtureRecord;
    using ReportKind = PhysicsWorldReport;
    struct Report {
        ReportKind kind;
        ObjectId a, b;
        std::uint64_t serial_a, serial_b;
        std::uint64_t collider_a, collider_b;
        int rec_a, rec_b;  // their records when queued, which hold them still unless they went
    };
    // Pairs in report order: by object creation order, then collider creation order.
    struct PairKey {
        std::uint64_t serial_a, collider_a, serial_b, collider_b;
        auto operator<=>(const PairKey&) const = default;
    };
    // One overlapping pair; rec_a is the record of key.collider_a.
    struct Pair {
        PairKey key;
        int rec_a, rec_b;
        Collider* collider_a;
        Collider* collider_b;
        Object* object_a;  // their objects, so still-touching reports need not read the colliders
        Object* object_b;
        std::uint64_t began;     // step in which the overlap began
        std::uint64_t looked;    // step in which one of its fixtures moved, so it must be found again
        std::uint64_t found;     // step in which it was found again
        bool dead;               // ended; dropped from the list at the next tidy
    };
    struct Built {
        b2Body* body = nullptr;
        bool trigger = false;
        float p0 = 0, p1 = 0;  // box size or circle radius (scaled)
        Vec2 offset;
        Vec2 scale{1, 1};
    };

    void sync_body(Body& body, bool moved);
    // One body of a sync's pass (the bodies are met in the order of the list).
    void sync_listed_body(Body& body, bool moved);
    // Whether a sync would pass over the body as it stands: its settings held by Box2D, not
    // dynamic, not moving on its own, and not moved since it was placed.
    bool body_rests(const Body& body) const;
    // Whether Box2D holds the body's settings as they are now (its type, rotation, gravity and
    // being on), as the last sync left them.
    static bool holds_settings(const Body& body);
    // The body's world version as this sync read it; with a new one, its colliders follow it
    // when they stand as built at the scale their object has now, and are looked at otherwise.
    void note_world(Body& body, std::uint64_t world);
    // Sends the colliders that sit on the body to be looked at.
    void look_again_at_colliders_of(Body& body);
    // Sets the body a collider stands on, keeping the bodies' lists of their colliders.
    static void stand_on(Collider& collider, Body* body);
    // After a step moved a dynamic body's object (position and turn only, never its scale), its
    // colliders and the body's reading of the world version follow the new version, when they
    // were in step with the old one: nothing they were built from changed.
    void carry_colliders(Body& body, std::uint64_t before);
    // Whether a look at a collider on `body` would find its fixture as built: nothing changed it
    // since it stood at world version `before`, on this body, built at `scale` (the absolute
    // scale its object has now).
    bool stands_at(const Collider& collider, const Body& body, std::uint64_t before, Vec2 scale) const;
    // Whether the collider's fixture is built from what it holds now, and stands where it must
    // in this sync (`moved` as in sync()): what a sync passes over.
    static bool built_as_now(const Collider& collider);
    bool fixture_stands(const Collider& collider, bool moved) const;
    // Whether it would stand in any later sync until something changes it or its body moves:
    // what may leave the list of colliders to look at.
    static bool settled(const Collider& collider);
    // Switched off (or on an object that is off) and without a fixture, as a sync leaves it.
    static bool off(const Collider& collider);
    void count_missed_changes(bool moved);
    void count_missed_body_changes();
    void sync_collider(Collider& collider, bool moved);
    void rebuild_collider(Collider& collider, b2Body* body, bool moved);
    b2Body* body_for(Collider& collider, bool moved);
    void close_body_holes();
    void close_collider_holes();
    // The collider of that id while it is in the world, else nullptr.
    Collider* collider_by_id(std::uint64_t id) const;
    // Fills own_ with the colliders of `o` that are in the list, in the list's order. They are
    // looked up by their two concrete types, as current_size() does: a Body is added for every
    // candy a board builds, and a look through the whole list for each cost a board's square.
    void listed_colliders_of(const Object& o);
    void build_fixture(Collider& collider, b2Body* body, const Built& want);
    void destroy_fixture(Collider& collider);
    void reset_record(FixtureRecord& record);
    void find_trigger_pairs();
    // The fixtures of `body` are looked at in the next trigger search.
    void look_at(b2Body* body);
    void queue_report(ReportKind kind, int rec_a, int rec_b);
    void dispatch();
    void drop_pairs_of(int rec, bool report_ends);
    PairKey pair_key(int a, int b) const;
    Pair* find_pair(const PairKey& key);
    void tidy_pairs();
    void deliver(Object& to, ReportKind kind, const Hit& hit);

    Scene& scene_;
    float fixed_step_;
    std::unique_ptr<b2World> world_;
    std::unique_ptr<Listener> listener_;
    // In the order they came; a removed one leaves a hole (nullptr) until the next sync, as the
    // colliders below do.
    std::vector<Body*> bodies_;
    std::size_t body_holes_ = 0;
    // The bodies the next sync looks at (each once: its live_ flag says it is here): the dynamic
    // ones and those that move on their own, and those that something changed or moved.
    std::vector<Body*> live_bodies_;
    std::vector<Body*> dynamic_;  // the dynamic ones, as the last sync found them, for the read back
    // In the order they came: a removed one leaves a hole (nullptr) until the next sync closes
    // the holes in one pass, so that a board's worth of candies going at once costs one pass.
    // Beside each, its id: ids are given in the order colliders come, so these stay sorted (a
    // hole keeps its id until it is closed) and a collider is found by its id in them.
    std::vector<Collider*> colliders_;
    std::vector<std::uint64_t> collider_ids_;
    std::size_t collider_holes_ = 0;
    // The colliders the next sync looks at (each once: its dirty_ flag says it is here): the
    // ones something changed, and those whose fixture did not stand at the last look (switched
    // off, their Body not in the world yet, or NaN sized). Every other collider's fixture stands;
    // one on an object without a Body is sent back here by its object's moves.
    std::vector<Collider*> changed_;
    bool checking_ = false;
    std::size_t missed_changes_ = 0;
    PhysicsTrace* trace_ = nullptr;
    std::vector<Collider*> own_;
    std::vector<BoxCollider*> own_boxes_;
    std::vector<CircleCollider*> own_circles_;
    std::vector<FixtureRecord> records_;
    std::vector<int> free_records_;
    // Every overlapping pair sorted by key (dead ones stay in place until the next tidy), and the
    // pairs begun in this step's search, merged in at its end.
    std::vector<Pair> pairs_;
    std::vector<Pair> fresh_;
    std::size_t live_pairs_ = 0;
    std::size_t dead_pairs_ = 0;
    // Scratch of find_trigger_pairs and dispatch, kept to spare allocations every step.
    std::vector<std::size_t> looked_again_;
    struct Moved {
        b2Body* body;
        int rec;
    };
    std::vector<Moved> moved_;
    // Records to look at in the next trigger search (any order, repeats allowed), and those of
    // the search under way. A record that died or was reused meanwhile is harmless in it: a dead
    // one is passed over, a reused one waits for a look anyway.
    std::vector<int> look_, looking_;
    std::vector<Pair> merged_;
    struct Candidate {
        b2Fixture* mine;
        b2Fixture* other;
    };
    std::vector<Candidate> candidates_;
    std::vector<b2Fixture*> found_;
    // A dispatch walking the pair list for still-touching reports.
    struct StayWalk {
        std::vector<Pair> copy;
        bool copied = false;
    };
    std::vector<StayWalk*> stay_walks_;
    std::uint64_t synced_epoch_ = 0;
    std::uint64_t syncs_ = 0;
    // The last object whose world version a collider without a body read in this sync.
    const Object* world_memo_object_ = nullptr;
    std::uint64_t world_memo_ = 0;
    std::uint64_t fixtures_destroyed_ = 0;  // a count, so dispatch knows when its colliders may be gone
    std::vector<Report> reports_;
    std::vector<std::vector<Report>> spare_batches_;  // emptied batches, kept for their room
    std::vector<b2Fixture*> probe_found_;
    std::uint64_t next_collider_id_ = 1;
    std::uint64_t steps_ = 0;
    bool dispatching_ = false;
};

}  // namespace qt
