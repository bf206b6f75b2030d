#include "platform/physics.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>
#include <unordered_set>

#include <box2d/box2d.h>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"

namespace qt {

// ---------------------------------------------------------------------------------------------
// Components

namespace {

const char* body_type_name(BodyType t) {
    switch (t) {
        case BodyType::static_body: return "static";
        case BodyType::kinematic: return "kinematic";
        case BodyType::dynamic: return "dynamic";
    }
    return "kinematic";
}

BodyType parse_body_type(const std::string& s, BodyType fallback) {
    if (s == "static") return BodyType::static_body;
    if (s == "kinematic") return BodyType::kinematic;
    if (s == "dynamic") return BodyType::dynamic;
    log::warn("unknown body type '" + s + "', keeping " + body_type_name(fallback));
    return fallback;
}

b2BodyType to_box2d(BodyType t) {
    switch (t) {
        case BodyType::static_body: return b2_staticBody;
        case BodyType::kinematic: return b2_kinematicBody;
        case BodyType::dynamic: return b2_dynamicBody;
    }
    return b2_kinematicBody;
}

}  // namespace

void Body::fields(FieldVisitor& v) {
    std::string t = body_type_name(type);
    v.field("kind", t);
    if (t != body_type_name(type)) type = parse_body_type(t, type);
    v.field("gravity_scale", gravity_scale);
}

void Body::on_attach() { engine().physics().add_body(this); }
void Body::on_detach() { engine().physics().remove_body(this); }

Vec2 Body::velocity() const {
    if (!body_.value) return {};
    b2Vec2 v = body_.value->GetLinearVelocity();
    return {v.x, v.y};
}

void Body::set_velocity(Vec2 v) {
    if (body_.value) body_.value->SetLinearVelocity({v.x, v.y});
}

void Collider::on_attach() { engine().physics().add_collider(this); }
void Collider::on_detach() { engine().physics().remove_collider(this); }

void Collider::visit_common(FieldVisitor& v) {
    v.field("trigger", is_trigger);
    v.field("offset", offset);
    v.field("enabled", enabled);
}

void BoxCollider::fields(FieldVisitor& v) {
    visit_common(v);
    v.field("size", size);
}

void CircleCollider::fields(FieldVisitor& v) {
    visit_common(v);
    v.field("radius", radius);
}

// ---------------------------------------------------------------------------------------------
// World

struct PhysicsWorld::FixtureRecord {
    b2Fixture* fixture = nullptr;
    Collider* collider = nullptr;
    ObjectId object;
    std::uint64_t serial = 0;
    std::uint64_t collider_id = 0;
    bool trigger = false;
    bool alive = false;
    bool moved = true;  // pairs must be looked for again at the next step
    b2Transform last;
    Built built;
    std::vector<int> partners;
};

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

std::uint64_t PhysicsWorld::pair_key(int a, int b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

void PhysicsWorld::add_body(Body* body) { bodies_.push_back(body); }

void PhysicsWorld::remove_body(Body* body) {
    bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), body), bodies_.end());
    if (!body->body_.value) return;
    assert(!world_->IsLocked() && "bodies may not be removed inside a physics callback");
    // Colliders of the object lose their fixtures now; sync() moves survivors to a static body.
    for (Collider* c : colliders_)
        if (&c->object() == &body->object() && c->record_.value) destroy_fixture(*c);
    world_->DestroyBody(body->body_.value);
    body->body_.value = nullptr;
}

void PhysicsWorld::add_collider(Collider* collider) {
    collider->id_.value = next_collider_id_++;
    colliders_.push_back(collider);
    collider_by_id_[collider->id_.value] = collider;
}

void PhysicsWorld::remove_collider(Collider* collider) {
    colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), collider), colliders_.end());
    collider_by_id_.erase(collider->id_.value);
    if (collider->record_.value) destroy_fixture(*collider);
    if (collider->own_static_.value) {
        world_->DestroyBody(collider->own_static_.value);
        collider->own_static_.value = nullptr;
    }
}

void PhysicsWorld::sync() {
    assert(!world_->IsLocked() && "the physics world may not change inside a physics callback");
    for (std::size_t i = 0; i < bodies_.size(); ++i) sync_body(*bodies_[i]);
    for (std::size_t i = 0; i < colliders_.size(); ++i) sync_collider(*colliders_[i]);
}

void PhysicsWorld::sync_body(Body& b) {
    Object& o = b.object();
    const Vec3 p = o.position();
    const float angle = o.rotation_z() * kDegToRad;
    if (!b.body_.value) {
        b2BodyDef def;
        def.type = to_box2d(b.type);
        def.position.Set(p.x, p.y);
        def.angle = angle;
        def.gravityScale = b.gravity_scale;
        b.body_.value = world_->CreateBody(&def);
        b.seen_version_.value = o.transform_version();
    }
    b2Body* body = b.body_.value;
    const b2BodyType want = to_box2d(b.type);
    if (body->GetType() != want) body->SetType(want);
    if (body->GetGravityScale() != b.gravity_scale) {
        body->SetGravityScale(b.gravity_scale);
        body->SetAwake(true);
    }
    const bool active = o.active_in_hierarchy();
    if (body->IsEnabled() != active) body->SetEnabled(active);

    const bool moved_by_game = o.transform_version() != b.seen_version_.value;
    if (b.type != BodyType::dynamic || moved_by_game) {
        const b2Transform& xf = body->GetTransform();
        if (xf.p.x != p.x || xf.p.y != p.y || std::abs(xf.q.GetAngle() - std::remainder(angle, 2 * kPi)) > 1e-6f) {
            body->SetTransform({p.x, p.y}, angle);
            if (b.type == BodyType::dynamic) body->SetAwake(true);
        }
    }
    b.seen_version_.value = o.transform_version();
}

b2Body* PhysicsWorld::body_for(Collider& c) {
    Object& o = c.object();
    if (Body* b = o.get<Body>(); b && b->body_.value) {
        if (c.own_static_.value) {
            if (c.record_.value && records_[c.record_.value - 1].fixture->GetBody() == c.own_static_.value)
                destroy_fixture(c);
            world_->DestroyBody(c.own_static_.value);
            c.own_static_.value = nullptr;
        }
        return b->body_.value;
    }
    const Vec3 p = o.position();
    const float angle = o.rotation_z() * kDegToRad;
    if (!c.own_static_.value) {
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position.Set(p.x, p.y);
        def.angle = angle;
        c.own_static_.value = world_->CreateBody(&def);
    } else {
        const b2Transform& xf = c.own_static_.value->GetTransform();
        if (xf.p.x != p.x || xf.p.y != p.y || std::abs(xf.q.GetAngle() - std::remainder(angle, 2 * kPi)) > 1e-6f)
            c.own_static_.value->SetTransform({p.x, p.y}, angle);
    }
    return c.own_static_.value;
}

void PhysicsWorld::sync_collider(Collider& c) {
    Object& o = c.object();
    const bool want_on = !c.removed() && c.enabled && o.active_in_hierarchy();
    if (!want_on) {
        if (c.record_.value) destroy_fixture(c);
        return;
    }
    Built want;
    want.body = body_for(c);
    want.trigger = c.is_trigger;
    const Vec2 s = o.lossy_scale();
    const float sx = std::abs(s.x), sy = std::abs(s.y);
    want.offset = {c.offset.x * sx, c.offset.y * sy};
    if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
        want.p0 = box->size.x * sx;
        want.p1 = box->size.y * sy;
    } else if (auto* circle = dynamic_cast<CircleCollider*>(&c)) {
        want.p0 = circle->radius * std::max(sx, sy);
    }
    if (c.record_.value) {
        const Built& have = records_[c.record_.value - 1].built;
        if (have.body == want.body && have.trigger == want.trigger && have.p0 == want.p0 && have.p1 == want.p1 &&
            have.offset == want.offset)
            return;
    }
    build_fixture(c, want.body, want);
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
        r = FixtureRecord{};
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
    if (dynamic_cast<BoxCollider*>(&c)) {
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
    r.moved = true;
}

void PhysicsWorld::destroy_fixture(Collider& c) {
    const int rec = c.record_.value - 1;
    FixtureRecord& r = records_[rec];
    drop_pairs_of(rec, true);
    if (r.fixture) r.fixture->GetBody()->DestroyFixture(r.fixture);
    r = FixtureRecord{};
    free_records_.push_back(rec);
    c.record_.value = 0;
}

void PhysicsWorld::drop_pairs_of(int rec, bool report_ends) {
    FixtureRecord& r = records_[rec];
    for (int other : r.partners) {
        pairs_.erase(pair_key(rec, other));
        auto& op = records_[other].partners;
        op.erase(std::remove(op.begin(), op.end(), rec), op.end());
        if (report_ends) queue_report(ReportKind::trigger_exit, rec, other);
    }
    r.partners.clear();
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

void PhysicsWorld::find_trigger_pairs() {
    const std::uint64_t stamp = steps_;
    std::vector<int> moved;
    for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
        FixtureRecord& r = records_[i];
        if (!r.alive || !r.fixture) continue;
        const b2Body* body = r.fixture->GetBody();
        if (!body->IsEnabled()) {
            if (!r.partners.empty()) drop_pairs_of(i, true);
            r.moved = true;  // look again once the body is back
            continue;
        }
        const b2Transform& xf = body->GetTransform();
        if (r.moved || xf.p.x != r.last.p.x || xf.p.y != r.last.p.y || xf.q.s != r.last.q.s || xf.q.c != r.last.q.c) {
            moved.push_back(i);
            r.last = xf;
            r.moved = false;
        }
    }

    // Pairs of moved fixtures are looked for again; those found again continue, the rest end.
    std::unordered_set<std::uint64_t> again;
    for (int m : moved) {
        for (int other : records_[m].partners) {
            again.insert(pair_key(m, other));
            auto& op = records_[other].partners;
            op.erase(std::remove(op.begin(), op.end(), m), op.end());
            pairs_.erase(pair_key(m, other));
        }
        records_[m].partners.clear();
    }
    std::unordered_map<std::uint64_t, std::pair<int, int>> lost;
    for (std::uint64_t k : again) lost[k] = {static_cast<int>(k >> 32), static_cast<int>(k & 0xffffffffu)};

    struct Query : b2QueryCallback {
        std::vector<b2Fixture*> found;
        bool ReportFixture(b2Fixture* f) override {
            found.push_back(f);
            return true;
        }
    } query;
    for (int m : moved) {
        FixtureRecord& rm = records_[m];
        query.found.clear();
        world_->QueryAABB(&query, rm.fixture->GetAABB(0));
        for (b2Fixture* f : query.found) {
            const int g = static_cast<int>(f->GetUserData().pointer) - 1;
            if (g < 0 || g == m) continue;
            FixtureRecord& rg = records_[g];
            if (!rg.alive || (!rm.trigger && !rg.trigger)) continue;
            if (rg.object == rm.object || f->GetBody() == rm.fixture->GetBody()) continue;
            const std::uint64_t key = pair_key(m, g);
            if (pairs_.count(key)) continue;  // found from the other side already
            if (!b2TestOverlap(rm.fixture->GetShape(), 0, f->GetShape(), 0, rm.fixture->GetBody()->GetTransform(),
                               f->GetBody()->GetTransform()))
                continue;
            pairs_[key] = stamp;
            rm.partners.push_back(g);
            rg.partners.push_back(m);
            if (lost.erase(key)) {
                queue_report(ReportKind::trigger_stay, m, g);
            } else {
                queue_report(ReportKind::trigger_enter, m, g);
            }
        }
    }
    for (auto& [key, ab] : lost) queue_report(ReportKind::trigger_exit, ab.first, ab.second);
    for (auto& [key, when] : pairs_) {
        if (when == stamp) continue;
        queue_report(ReportKind::trigger_stay, static_cast<int>(key >> 32), static_cast<int>(key & 0xffffffffu));
    }
}

void PhysicsWorld::step() {
    sync();
    ++steps_;
    world_->Step(fixed_step_, 8, 3);
    for (Body* b : bodies_) {
        b2Body* body = b->body_.value;
        if (!body || b->type != BodyType::dynamic || !body->IsAwake() || !body->IsEnabled()) continue;
        Object& o = b->object();
        const b2Vec2 p = body->GetPosition();
        const Vec3 old = o.position();
        o.set_position({p.x, p.y, old.z});
        o.set_rotation_z(body->GetAngle() * kRadToDeg);
        b->seen_version_.value = o.transform_version();
    }
    find_trigger_pairs();
    dispatch();
}

void PhysicsWorld::dispatch() {
    std::vector<Report> batch;
    batch.swap(reports_);
    std::stable_sort(batch.begin(), batch.end(), [](const Report& x, const Report& y) {
        if (x.kind != y.kind) return x.kind < y.kind;
        if (x.serial_a != y.serial_a) return x.serial_a < y.serial_a;
        if (x.serial_b != y.serial_b) return x.serial_b < y.serial_b;
        if (x.collider_a != y.collider_a) return x.collider_a < y.collider_a;
        return x.collider_b < y.collider_b;
    });
    dispatching_ = true;
    auto collider = [this](std::uint64_t id) -> Collider* {
        auto it = collider_by_id_.find(id);
        return it == collider_by_id_.end() ? nullptr : it->second;
    };
    auto deliver = [](Object& to, ReportKind kind, const Hit& hit) {
        if (to.destroying() || !to.active_in_hierarchy()) return;
        const auto& list = to.components();
        for (std::size_t i = 0; i < list.size(); ++i) {
            Component* c = list[i].get();
            if (c->removed() || !c->enabled) continue;
            switch (kind) {
                case ReportKind::contact_begin: c->on_contact_begin(hit); break;
                case ReportKind::trigger_enter: c->on_trigger_enter(hit); break;
                case ReportKind::trigger_stay: c->on_trigger_stay(hit); break;
                case ReportKind::trigger_exit: c->on_trigger_exit(hit); break;
            }
        }
    };
    for (const Report& r : batch) {
        Object* a = scene_.resolve(r.a);
        Object* b = scene_.resolve(r.b);
        if (!a || !b) continue;
        deliver(*a, r.kind, Hit{b, collider(r.collider_b)});
        a = scene_.resolve(r.a);
        b = scene_.resolve(r.b);
        if (!a || !b) continue;
        deliver(*b, r.kind, Hit{a, collider(r.collider_a)});
    }
    dispatching_ = false;
}

Collider* PhysicsWorld::probe(Vec2 point, int ignore_layer) {
    sync();
    struct Query : b2QueryCallback {
        std::vector<b2Fixture*> found;
        bool ReportFixture(b2Fixture* f) override {
            found.push_back(f);
            return true;
        }
    } query;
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
