#include "platform/physics.hpp"
#include "platform/physics_records.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <iterator>
#include <string>
#include <tuple>

#include <box2d/box2d.h>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"

// Box2D times the phases of every step with a clock read, only to fill its step profile, which
// the game never reads; in a headless round those reads took about a tenth of the time. The
// library calls its timer through the dynamic linker, so these definitions, linked into every
// program that has a physics world (this file holds the world's constructor), take the place of
// its own: the timer never reads a clock and every phase reads as 0 ms.
// Physics.BoxTimersReadNoClock fails if they stop taking effect.
b2Timer::b2Timer() {}
void b2Timer::Reset() {}
float b2Timer::GetMilliseconds() const { return 0.0f; }

namespace qt {

// ---------------------------------------------------------------------------------------------
// World

namespace {

b2BodyType to_box2d(BodyType t) {
    switch (t) {
        case BodyType::static_body: return b2_staticBody;
        case BodyType::kinematic: return b2_kinematicBody;
        case BodyType::dynamic: return b2_dynamicBody;
    }
    return b2_kinematicBody;
}

}  // namespace

struct PhysicsWorld::Listener : b2ContactListener {
    PhysicsWorld* world = nullptr;
    void BeginContact(b2Contact* contact) override {
        b2Fixture* a = contact->GetFixtureA();
        b2Fixture* b = contact->GetFixtureB();
        if (a->IsSensor() || b->IsSensor()) return;  // overlaps are found by the world itself
        int ra = static_cast<int>(a->GetUserData().pointer) - 1;
        int rb = static_cast<int>(b->GetUserData().pointer) - 1;
        if (ra < 0 || rb < 0) return;
        world->queue_report(ReportKind::contact_begin, ra, rb);
    }
};

PhysicsWorld::PhysicsWorld(Scene& scene, float fixed_step)
    : scene_(scene), fixed_step_(fixed_step), world_(std::make_unique<b2World>(b2Vec2(0.0f, -9.81f))),
      listener_(std::make_unique<Listener>()) {
    listener_->world = this;
    world_->SetContactListener(listener_.get());
}

PhysicsWorld::~PhysicsWorld() { world_->SetContactListener(nullptr); }

Vec2 PhysicsWorld::gravity() const {
    b2Vec2 g = world_->GetGravity();
    return {g.x, g.y};
}

PhysicsWorld::PairKey PhysicsWorld::pair_key(int a, int b) const {
    const FixtureRecord& ra = records_[a];
    const FixtureRecord& rb = records_[b];
    if (std::tie(ra.serial, ra.collider_id) <= std::tie(rb.serial, rb.collider_id))
        return {ra.serial, ra.collider_id, rb.serial, rb.collider_id};
    return {rb.serial, rb.collider_id, ra.serial, ra.collider_id};
}

void PhysicsWorld::listed_colliders_of(const Object& o) {
    own_.clear();
    own_boxes_.clear();
    own_circles_.clear();
    o.get_all(own_boxes_);
    o.get_all(own_circles_);
    auto listed = [&](const Collider* c) { return c->slot_.value < colliders_.size() && colliders_[c->slot_.value] == c; };
    for (Collider* c : own_boxes_)
        if (listed(c)) own_.push_back(c);
    for (Collider* c : own_circles_)
        if (listed(c)) own_.push_back(c);
    std::sort(own_.begin(), own_.end(), [](const Collider* a, const Collider* b) { return a->slot_.value < b->slot_.value; });
}

void PhysicsWorld::add_body(Body* body) {
    bodies_.push_back(body);
    listed_colliders_of(body->object());
    for (Collider* c : own_)
        if (!c->body_.value) c->body_.value = body;
}

void PhysicsWorld::remove_body(Body* body) {
    bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), body), bodies_.end());
    listed_colliders_of(body->object());
    for (Collider* c : own_) {
        if (c->body_.value != body) continue;
        c->body_.value = nullptr;
        // The collider loses its fixture now; sync() moves it to a static body if it stays.
        if (c->record_.value) destroy_fixture(*c);
    }
    if (!body->body_.value) return;
    assert(!world_->IsLocked() && "bodies may not be removed inside a physics callback");
    world_->DestroyBody(body->body_.value);
    body->body_.value = nullptr;
}

void PhysicsWorld::add_collider(Collider* collider) {
    assert((dynamic_cast<BoxCollider*>(collider) || dynamic_cast<CircleCollider*>(collider)) &&
           "a new kind of collider is looked up in listed_colliders_of() too");
    collider->id_.value = next_collider_id_++;
    collider->body_.value = collider->object().get<Body>();
    collider->slot_.value = colliders_.size();
    colliders_.push_back(collider);
    collider_by_id_[collider->id_.value] = collider;
}

void PhysicsWorld::remove_collider(Collider* collider) {
    if (std::size_t at = collider->slot_.value; at < colliders_.size() && colliders_[at] == collider) {
        colliders_[at] = nullptr;
        ++collider_holes_;
    }
    collider_by_id_.erase(collider->id_.value);
    if (collider->record_.value) destroy_fixture(*collider);
    if (collider->own_static_.value) {
        world_->DestroyBody(collider->own_static_.value);
        collider->own_static_.value = nullptr;
    }
    collider->body_.value = nullptr;
}

void PhysicsWorld::close_collider_holes() {
    std::size_t kept = 0;
    for (Collider* c : colliders_) {
        if (!c) continue;
        c->slot_.value = kept;
        colliders_[kept++] = c;
    }
    colliders_.resize(kept);
    collider_holes_ = 0;
}

namespace {

bool transform_differs(const b2Transform& xf, Vec3 p, float angle) {
    return xf.p.x != p.x || xf.p.y != p.y || std::abs(xf.q.GetAngle() - std::remainder(angle, 2 * kPi)) > 1e-6f;
}
}  // namespace

void PhysicsWorld::sync_body(Body& b, bool moved) {
    Object& o = b.object();
    if (!b.body_.value) {
        const Vec3 p = o.position();
        b2BodyDef def;
        def.type = to_box2d(b.type);
        def.position.Set(p.x, p.y);
        def.angle = o.rotation_z() * kDegToRad;
        def.gravityScale = b.gravity_scale;
        b.body_.value = world_->CreateBody(&def);
        b.seen_version_.value = o.transform_version();
        b.seen_world_.value = 0;
    }
    b2Body* body = b.body_.value;
    const b2BodyType want = to_box2d(b.type);
    if (body->GetType() != want) {
        body->SetType(want);
        // A body that stops being dynamic stops: it is moved by its object from now on.
        if (want != b2_dynamicBody) {
            body->SetLinearVelocity({0, 0});
            body->SetAngularVelocity(0);
        }
    }
    if (body->IsFixedRotation() != b.fixed_rotation) body->SetFixedRotation(b.fixed_rotation);
    if (body->GetGravityScale() != b.gravity_scale) {
        body->SetGravityScale(b.gravity_scale);
        body->SetAwake(true);
    }
    const bool active = o.active_in_hierarchy();
    if (body->IsEnabled() != active) body->SetEnabled(active);

    const bool moved_by_game = o.transform_version() != b.seen_version_.value;
    // A body is placed again only when its object or one of its parents moved since the last
    // placing (the world transform is a function of that chain alone), or when Box2D itself may
    // have moved it (a kinematic body given a velocity).
    bool placed_again = false;
    if (moved) {
        const std::uint64_t world = o.world_version();
        b.world_now_.value = world;
        b.world_read_in_.value = syncs_;
        if (b.type == BodyType::dynamic) {
            placed_again = moved_by_game;
        } else {
            const b2Vec2 v = body->GetLinearVelocity();
            placed_again = world != b.seen_world_.value || v.x != 0 || v.y != 0 || body->GetAngularVelocity() != 0;
            b.seen_world_.value = world;
        }
    }
    if (placed_again) {
        const Vec3 p = o.position();
        const float angle = o.rotation_z() * kDegToRad;
        if (transform_differs(body->GetTransform(), p, angle)) {
            body->SetTransform({p.x, p.y}, angle);
            if (b.type == BodyType::dynamic) body->SetAwake(true);
        }
    }
    b.seen_version_.value = o.transform_version();
    Body::Held& held = b.held_.value;
    held.type = b.type;
    held.gravity_scale = body->GetGravityScale();
    held.fixed_rotation = body->IsFixedRotation();
    held.enabled = body->IsEnabled();
    const b2Vec2 v = body->GetLinearVelocity();
    held.drifts = v.x != 0 || v.y != 0 || body->GetAngularVelocity() != 0;
    look_at(body);  // it may have been placed, woken, switched on or off, or changed in type
}

b2Body* PhysicsWorld::body_for(Collider& c, bool moved) {
    if (Body* b = c.body_.value; b && b->body_.value) {
        if (c.own_static_.value) {
            if (c.record_.value && records_[c.record_.value - 1].fixture->GetBody() == c.own_static_.value)
                destroy_fixture(c);
            world_->DestroyBody(c.own_static_.value);
            c.own_static_.value = nullptr;
        }
        return b->body_.value;
    }
    Object& o = c.object();
    if (!c.own_static_.value) {
        const Vec3 p = o.position();
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position.Set(p.x, p.y);
        def.angle = o.rotation_z() * kDegToRad;
        c.own_static_.value = world_->CreateBody(&def);
    } else if (moved) {
        const Vec3 p = o.position();
        const float angle = o.rotation_z() * kDegToRad;
        if (transform_differs(c.own_static_.value->GetTransform(), p, angle)) {
            c.own_static_.value->SetTransform({p.x, p.y}, angle);
            look_at(c.own_static_.value);
        }
    }
    return c.own_static_.value;
}

// Inlined into sync(): most colliders leave here, at the fixture that stands.
[[gnu::always_inline]] inline void PhysicsWorld::sync_collider(Collider& c, bool moved) {
    Object& o = c.object();
    const bool want_on = !c.removed() && c.enabled && o.active_in_hierarchy();
    if (!want_on) {
        if (c.record_.value) destroy_fixture(c);
        return;
    }
    // The scale and a body of its own follow the object only when it or one of its parents moved
    // since the last look (see Object::world_version()).
    if (moved) {
        std::uint64_t world;
        if (const Body* b = c.body_.value; b && b->world_read_in_.value == syncs_) {
            world = b->world_now_.value;
        } else if (&o == world_memo_object_) {
            world = world_memo_;
        } else {
            world = o.world_version();
            world_memo_object_ = &o;
            world_memo_ = world;
        }
        moved = world != c.seen_world_.value;
        c.seen_world_.value = world;
    }
    // The body of its object, once built (the common case), or one of its own.
    const Body* own = c.body_.value;
    b2Body* const body = own && own->body_.value && !c.own_static_.value ? own->body_.value : body_for(c, moved);
    if (c.record_.value && !moved && c.built_body_.value == body && c.built_trigger_.value == c.is_trigger) {
        // Nothing it was built from changed: the fixture stands (the common case, every step).
        const Vec2 size = c.current_size();
        if (c.built_exact_.value && std::bit_cast<std::uint64_t>(c.offset) == c.built_offset_bits_.value &&
            std::bit_cast<std::uint64_t>(size) == c.built_size_bits_.value)
            return;
        if (c.built_offset_.value == c.offset && c.built_size_.value == size) return;  // 0 and -0
    }
    rebuild_collider(c, body, moved);
}

void PhysicsWorld::sync() {
    assert(!world_->IsLocked() && "the physics world may not change inside a physics callback");
    // When the game moved nothing since the last sync, transforms need not be read again.
    const bool moved = scene_.transform_epoch() != synced_epoch_;
    // Nothing a sync does moves an object, so a world version read once holds for the whole sync.
    ++syncs_;
    world_memo_object_ = nullptr;
    dynamic_.clear();
    if (collider_holes_) close_collider_holes();
    constexpr std::size_t kAhead = 4;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        if (i + kAhead < bodies_.size()) __builtin_prefetch(bodies_[i + kAhead]);
        Body& b = *bodies_[i];
        const Object& o = b.object();
        if (b.type == BodyType::dynamic) dynamic_.push_back(&b);  // its Box2D body is made below if missing
        // A body whose settings Box2D already holds, and which would not be placed again, only
        // notes what it read (see sync_body), without a look at Box2D.
        if (const Body::Held& held = b.held_.value; b.body_.value && held.type == b.type &&
            held.fixed_rotation == b.fixed_rotation && held.gravity_scale == b.gravity_scale &&
            held.enabled == o.active_in_hierarchy()) {
            // The step itself may move a dynamic body, or one with a velocity of its own: its
            // fixtures are looked at in the search after it.
            if (b.type == BodyType::dynamic || held.drifts) look_at(b.body_.value);
            if (!moved) {
                b.seen_version_.value = o.transform_version();
                continue;
            }
            const std::uint64_t world = o.world_version();
            if (b.type == BodyType::dynamic ? o.transform_version() == b.seen_version_.value
                                            : world == b.seen_world_.value && !held.drifts) {
                b.world_now_.value = world;
                b.world_read_in_.value = syncs_;
                b.seen_version_.value = o.transform_version();
                continue;
            }
        }
        sync_body(b, moved);
    }
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        // The colliders lie apart in memory and the loop waits on each: ask for the ones ahead.
        if (i + kAhead < colliders_.size()) __builtin_prefetch(colliders_[i + kAhead]);
        Collider& c = *colliders_[i];
        // The common case in one look: a fixture built from the values the collider holds now,
        // on an object that is on and has not moved, either on its object's body (which read its
        // world version in this sync) or, on an object without a Body, on a static body of its
        // own. Whatever else goes the full way.
        const bool built_as_now = c.record_.value && !c.removed() && c.enabled && c.object().active_in_hierarchy() &&
                                  c.built_exact_.value && c.built_trigger_.value == c.is_trigger &&
                                  std::bit_cast<std::uint64_t>(c.offset) == c.built_offset_bits_.value &&
                                  std::bit_cast<std::uint64_t>(c.current_size()) == c.built_size_bits_.value;
        if (const Body* own = c.body_.value; built_as_now &&
            (own ? c.built_body_.value == own->body_.value && !c.own_static_.value &&
                       (!moved || (own->world_read_in_.value == syncs_ && own->world_now_.value == c.seen_world_.value))
                 : c.own_static_.value && c.built_body_.value == c.own_static_.value &&
                       (!moved || c.object().world_version() == c.seen_world_.value)))
            continue;
        sync_collider(c, moved);
    }
    synced_epoch_ = scene_.transform_epoch();
    if (look_.size() > 2 * records_.size() + 64) {  // syncs of probes without a step between
        std::sort(look_.begin(), look_.end());
        look_.erase(std::unique(look_.begin(), look_.end()), look_.end());
    }
}

void PhysicsWorld::rebuild_collider(Collider& c, b2Body* body, bool moved) {
    Object& o = c.object();
    const Vec2 size = c.shape_size();
    Built want;
    want.body = body;
    want.trigger = c.is_trigger;
    if (moved || !c.record_.value) {
        const Vec2 s = o.lossy_scale();
        want.scale = {std::abs(s.x), std::abs(s.y)};
    } else {
        want.scale = records_[c.record_.value - 1].built.scale;
    }
    want.offset = {c.offset.x * want.scale.x, c.offset.y * want.scale.y};
    if (c.box_shape()) {
        want.p0 = size.x * want.scale.x;
        want.p1 = size.y * want.scale.y;
    } else {
        want.p0 = size.x * std::max(want.scale.x, want.scale.y);
    }
    if (c.record_.value) {
        const Built& have = records_[c.record_.value - 1].built;
        if (have.body == want.body && have.trigger == want.trigger && have.p0 == want.p0 && have.p1 == want.p1 &&
            have.offset == want.offset)
            return;
    }
    build_fixture(c, want.body, want);
}

// A record made anew, keeping its partner list's room (records are reused through the free list).
void PhysicsWorld::reset_record(FixtureRecord& r) {
    std::vector<int> partners = std::move(r.partners);
    partners.clear();
    r = FixtureRecord{};
    r.partners = std::move(partners);
}

void PhysicsWorld::build_fixture(Collider& c, b2Body* body, const Built& want) {
    int rec;
    if (c.record_.value) {
        // A rebuild (new size, trigger flag or body) keeps the record and its pairs: growing a
        // circle must not report its old overlaps as ended and begun again.
        rec = c.record_.value - 1;
        FixtureRecord& r = records_[rec];
        r.fixture->GetBody()->DestroyFixture(r.fixture);
        r.fixture = nullptr;
    } else {
        if (!free_records_.empty()) {
            rec = free_records_.back();
            free_records_.pop_back();
        } else {
            rec = static_cast<int>(records_.size());
            records_.emplace_back();
        }
        FixtureRecord& r = records_[rec];
        reset_record(r);
        r.collider = &c;
        r.object = c.object().id();
        r.serial = c.object().serial();
        r.collider_id = c.collider_id();
        r.alive = true;
        c.record_.value = rec + 1;
    }
    b2FixtureDef def;
    def.density = 1.0f;
    def.friction = 0.4f;
    def.restitution = 0.0f;
    def.isSensor = want.trigger;
    def.userData.pointer = static_cast<std::uintptr_t>(rec + 1);
    b2PolygonShape box;
    b2CircleShape circle;
    if (c.box_shape()) {
        box.SetAsBox(std::max(want.p0, 0.01f) / 2, std::max(want.p1, 0.01f) / 2, {want.offset.x, want.offset.y}, 0);
        def.shape = &box;
    } else {
        circle.m_p.Set(want.offset.x, want.offset.y);
        circle.m_radius = std::max(want.p0, 0.001f);
        def.shape = &circle;
    }
    FixtureRecord& r = records_[rec];
    r.fixture = body->CreateFixture(&def);
    r.trigger = want.trigger;
    r.built = want;
    c.built_body_.value = body;
    c.built_trigger_.value = c.is_trigger;
    c.built_offset_.value = c.offset;
    c.built_size_.value = c.shape_size();
    c.built_offset_bits_.value = std::bit_cast<std::uint64_t>(c.built_offset_.value);
    c.built_size_bits_.value = std::bit_cast<std::uint64_t>(c.built_size_.value);
    c.built_exact_.value = c.offset == c.offset && c.built_size_.value == c.built_size_.value;
    r.moved = true;
    look_.push_back(rec);
}

void PhysicsWorld::destroy_fixture(Collider& c) {
    const int rec = c.record_.value - 1;
    FixtureRecord& r = records_[rec];
    ++fixtures_destroyed_;
    drop_pairs_of(rec, true);
    if (r.fixture) r.fixture->GetBody()->DestroyFixture(r.fixture);
    reset_record(r);
    free_records_.push_back(rec);
    c.record_.value = 0;
}

void PhysicsWorld::queue_report(ReportKind kind, int rec_a, int rec_b) {
    const FixtureRecord& a = records_[rec_a];
    const FixtureRecord& b = records_[rec_b];
    Report rep{kind, a.object, b.object, a.serial, b.serial, a.collider_id, b.collider_id};
    if (rep.serial_a > rep.serial_b || (rep.serial_a == rep.serial_b && rep.collider_a > rep.collider_b)) {
        std::swap(rep.a, rep.b);
        std::swap(rep.serial_a, rep.serial_b);
        std::swap(rep.collider_a, rep.collider_b);
    }
    reports_.push_back(rep);
}

void PhysicsWorld::step() {
    sync();
    ++steps_;
    world_->Step(fixed_step_, 8, 3);
    scene_.set_physics_writeback(true);
    for (Body* b : dynamic_) {  // in the order of bodies_, as sync found them
        b2Body* body = b->body_.value;
        if (!body || b->type != BodyType::dynamic || !body->IsAwake() || !body->IsEnabled()) continue;
        Object& o = b->object();
        const b2Vec2 p = body->GetPosition();
        const Vec3 old = o.position();
        o.set_position({p.x, p.y, old.z});
        o.set_rotation_z(body->GetAngle() * kRadToDeg);
        b->seen_version_.value = o.transform_version();
    }
    scene_.set_physics_writeback(false);
    find_trigger_pairs();
    dispatch();
}

Collider* PhysicsWorld::probe(Vec2 point, int ignore_layer) {
    sync();
    probe_found_.clear();
    physics_detail::CollectFixtures query{probe_found_};
    b2AABB box;
    box.lowerBound.Set(point.x - 0.001f, point.y - 0.001f);
    box.upperBound.Set(point.x + 0.001f, point.y + 0.001f);
    world_->QueryAABB(&query, box);
    Collider* best = nullptr;
    std::uint64_t best_serial = 0;
    for (b2Fixture* f : query.found) {
        const int rec = static_cast<int>(f->GetUserData().pointer) - 1;
        if (rec < 0) continue;
        const FixtureRecord& r = records_[rec];
        if (!r.alive || !r.collider) continue;
        Object& o = r.collider->object();
        if (o.layer() == ignore_layer) continue;
        if (!f->TestPoint({point.x, point.y})) continue;
        if (!best || r.serial < best_serial || (r.serial == best_serial && r.collider_id < best->collider_id())) {
            best = r.collider;
            best_serial = r.serial;
        }
    }
    return best;
}

}  // namespace qt
