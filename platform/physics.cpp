#include "platform/physics.hpp"
#include "platform/physics_records.hpp"
#include "platform/physics_trace.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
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

namespace {
// Takes `item` out of a list to look at, where its flag says it stands once: looked for from
// the end, where one listed lately (as most that go are) stands.
template <class T>
void erase_listed(std::vector<T*>& list, const T* item) {
    const auto at = std::find(list.rbegin(), list.rend(), item);
    if (at != list.rend()) list.erase(std::next(at).base());
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// World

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
    if (const char* check = std::getenv("QT_CHECK_SYNC"); check && *check && *check != '0') checking_ = true;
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
    body->slot_.value = bodies_.size();
    bodies_.push_back(body);
    body->world_.value = this;
    body_changed(*body);
    listed_colliders_of(body->object());
    for (Collider* c : own_) {
        if (c->body_.value) continue;
        stand_on(*c, body);
        collider_changed(*c);
    }
}

void PhysicsWorld::remove_body(Body* body) {
    if (const std::size_t at = body->slot_.value; at < bodies_.size() && bodies_[at] == body) {
        bodies_[at] = nullptr;
        ++body_holes_;
    }
    body->world_.value = nullptr;
    if (body->live_.value) {
        erase_listed(live_bodies_, body);
        body->live_.value = false;
    }
    // Those that stand on it are those listed on its object with it for their body; they are
    // taken in the order of the list, as a look through the object's would meet them.
    own_.assign(body->colliders_.value.begin(), body->colliders_.value.end());
    std::sort(own_.begin(), own_.end(), [](const Collider* a, const Collider* b) { return a->slot_.value < b->slot_.value; });
    for (Collider* c : own_) {
        stand_on(*c, nullptr);
        // The collider loses its fixture now; sync() moves it to a static body if it stays.
        if (c->record_.value) destroy_fixture(*c);
        collider_changed(*c);
    }
    if (!body->body_.value) return;
    assert(!world_->IsLocked() && "bodies may not be removed inside a physics callback");
    if (trace_) trace_->body_destroying(*body->body_.value);
    world_->DestroyBody(body->body_.value);
    body->body_.value = nullptr;
}

void PhysicsWorld::add_collider(Collider* collider) {
    assert((dynamic_cast<BoxCollider*>(collider) || dynamic_cast<CircleCollider*>(collider)) &&
           "a new kind of collider is looked up in listed_colliders_of() too");
    collider->id_.value = next_collider_id_++;
    stand_on(*collider, collider->object().get<Body>());
    collider->slot_.value = colliders_.size();
    colliders_.push_back(collider);
    collider_ids_.push_back(collider->id_.value);
    collider->world_.value = this;
    collider_changed(*collider);
}

void PhysicsWorld::body_changed(Body& b) {
    if (b.live_.value || !b.world_.value) return;
    b.live_.value = true;
    live_bodies_.push_back(&b);
}

void PhysicsWorld::collider_changed(Collider& c) {
    if (c.dirty_.value || !c.world_.value) return;
    c.dirty_.value = true;
    changed_.push_back(&c);
}

void PhysicsWorld::remove_collider(Collider* collider) {
    if (std::size_t at = collider->slot_.value; at < colliders_.size() && colliders_[at] == collider) {
        colliders_[at] = nullptr;
        ++collider_holes_;
    }
    collider->world_.value = nullptr;
    if (collider->dirty_.value) {
        erase_listed(changed_, collider);
        collider->dirty_.value = false;
    }
    if (collider->record_.value) destroy_fixture(*collider);
    if (collider->own_static_.value) {
        if (trace_) trace_->body_destroying(*collider->own_static_.value);
        world_->DestroyBody(collider->own_static_.value);
        collider->own_static_.value = nullptr;
        collider->object().hear_moves(collider, false);
    }
    stand_on(*collider, nullptr);
}

void PhysicsWorld::stand_on(Collider& c, Body* body) {
    if (c.body_.value == body) return;
    if (Body* was = c.body_.value) was->colliders_.value.remove_unordered(&c);
    c.body_.value = body;
    if (body) body->colliders_.value.push_back(&c);
}

void PhysicsWorld::close_body_holes() {
    std::size_t kept = 0;
    for (Body* b : bodies_) {
        if (!b) continue;
        b->slot_.value = kept;
        bodies_[kept++] = b;
    }
    bodies_.resize(kept);
    body_holes_ = 0;
}

void PhysicsWorld::close_collider_holes() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < colliders_.size(); ++i) {
        Collider* c = colliders_[i];
        if (!c) continue;
        c->slot_.value = kept;
        collider_ids_[kept] = collider_ids_[i];
        colliders_[kept++] = c;
    }
    colliders_.resize(kept);
    collider_ids_.resize(kept);
    collider_holes_ = 0;
}

Collider* PhysicsWorld::collider_by_id(std::uint64_t id) const {
    const auto it = std::lower_bound(collider_ids_.begin(), collider_ids_.end(), id);
    return it != collider_ids_.end() && *it == id ? colliders_[static_cast<std::size_t>(it - collider_ids_.begin())] : nullptr;
}

// A record made anew, keeping its partner list's room (records are reused through the free list).
void PhysicsWorld::reset_record(FixtureRecord& r) {
    auto partners = std::move(r.partners);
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
        if (trace_) trace_->fixture_destroying(*r.fixture);
        r.body->DestroyFixture(r.fixture);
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
    r.body = body;
    if (trace_) trace_->fixture_created(*r.fixture, def);
    r.trigger = want.trigger;
    r.built = want;
    c.built_body_.value = body;
    c.built_trigger_.value = c.trigger_;
    c.built_offset_.value = c.offset_;
    c.built_size_.value = c.shape_size();
    c.built_offset_bits_.value = std::bit_cast<std::uint64_t>(c.built_offset_.value);
    c.built_size_bits_.value = std::bit_cast<std::uint64_t>(c.built_size_.value);
    c.built_exact_.value = c.offset_ == c.offset_ && c.built_size_.value == c.built_size_.value;
    r.moved = true;
    look_.push_back(rec);
}

void PhysicsWorld::destroy_fixture(Collider& c) {
    const int rec = c.record_.value - 1;
    FixtureRecord& r = records_[rec];
    ++fixtures_destroyed_;
    drop_pairs_of(rec, true);
    if (r.fixture) {
        if (trace_) trace_->fixture_destroying(*r.fixture);
        r.body->DestroyFixture(r.fixture);
    }
    reset_record(r);
    free_records_.push_back(rec);
    c.record_.value = 0;
    collider_changed(c);
}

void PhysicsWorld::queue_report(ReportKind kind, int rec_a, int rec_b) {
    const FixtureRecord& a = records_[rec_a];
    const FixtureRecord& b = records_[rec_b];
    Report rep{kind, a.object, b.object, a.serial, b.serial, a.collider_id, b.collider_id, rec_a, rec_b};
    if (rep.serial_a > rep.serial_b || (rep.serial_a == rep.serial_b && rep.collider_a > rep.collider_b)) {
        std::swap(rep.a, rep.b);
        std::swap(rep.serial_a, rep.serial_b);
        std::swap(rep.collider_a, rep.collider_b);
        std::swap(rep.rec_a, rep.rec_b);
    }
    reports_.push_back(rep);
}

void PhysicsWorld::step() {
    sync();
    ++steps_;
    if (trace_) trace_->stepping(fixed_step_, 8, 3);
    world_->Step(fixed_step_, 8, 3);
    scene_.set_physics_writeback(true);
    for (Body* b : dynamic_) {  // in the order of bodies_, as sync found them
        b2Body* body = b->body_.value;
        if (!body || b->type_ != BodyType::dynamic || !body->IsAwake() || !body->IsEnabled()) continue;
        Object& o = b->object();
        const std::uint64_t before = o.world_version();
        const b2Vec2 p = body->GetPosition();
        // Only the depth of the object's place is kept, summed up its parents as position()
        // sums it; the full place would turn its way up the chain for nothing.
        float z = o.local_position().z;
        for (const Object* up = o.parent(); up; up = up->parent()) z += up->local_position().z;
        o.set_position({p.x, p.y, z});
        // As set_rotation_z() would turn it; a candy that stays upright keeps the very turn it
        // has, and telling its object and everything below it of a move again would be for nothing.
        const float world_turn = body->GetAngle() * kRadToDeg;
        const float parent_turn = o.parent() ? o.parent()->rotation_z() : 0;
        Vec3 turn = o.local_rotation();
        turn.z = wrap_degrees(world_turn - parent_turn);
        if (std::bit_cast<std::uint32_t>(turn.z) != std::bit_cast<std::uint32_t>(o.local_rotation().z))
            o.set_local_rotation(turn);
        b->seen_version_.value = o.transform_version();
        carry_colliders(*b, before);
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
