// The sync: what the game changed in bodies and colliders goes to Box2D before each step and
// each probe. Only the bodies and colliders that something changed or moved are looked at, and
// the bodies that move on their own.
#include "platform/physics.hpp"
#include "platform/physics_records.hpp"
#include "platform/physics_trace.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include <box2d/box2d.h>

#include "platform/log.hpp"
#include "platform/scene.hpp"

namespace qt {

namespace {

// A pass over one of the lists of what to look at, in the order of the world's own list
// (`before`), as a look at every body or collider would meet them. `look` says whether one stays
// listed; those listed while the pass is under way wait at the end for the next.
template <class T, class Before, class Look>
void look_through(std::vector<T*>& list, Before before, Look look) {
    if (!std::is_sorted(list.begin(), list.end(), before)) std::sort(list.begin(), list.end(), before);
    const std::size_t count = list.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        T* item = list[i];
        if (look(item)) list[kept++] = item;
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.begin() + static_cast<std::ptrdiff_t>(count));
}

b2BodyType to_box2d(BodyType t) {
    switch (t) {
        case BodyType::static_body: return b2_staticBody;
        case BodyType::kinematic: return b2_kinematicBody;
        case BodyType::dynamic: return b2_dynamicBody;
    }
    return b2_kinematicBody;
}

bool transform_differs(const b2Transform& xf, Vec3 p, float angle) {
    return xf.p.x != p.x || xf.p.y != p.y || std::abs(xf.q.GetAngle() - std::remainder(angle, 2 * kPi)) > 1e-6f;
}
}  // namespace

void PhysicsWorld::sync_body(Body& b, bool moved) {
    Object& o = b.object();
    if (!b.body_.value) {
        const Vec3 p = o.position();
        b2BodyDef def;
        def.type = to_box2d(b.type_);
        def.position.Set(p.x, p.y);
        def.angle = o.rotation_z() * kDegToRad;
        def.gravityScale = b.gravity_scale_;
        b.body_.value = world_->CreateBody(&def);
        if (trace_) trace_->body_created(*b.body_.value, def);
        b.seen_version_.value = o.transform_version();
        b.seen_world_.value = 0;
        look_again_at_colliders_of(b);  // their fixtures go on the new body
    }
    b2Body* body = b.body_.value;
    const b2BodyType want = to_box2d(b.type_);
    if (body->GetType() != want) {
        body->SetType(want);
        if (trace_) trace_->set_type(*body, want);
        // A body that stops being dynamic stops: it is moved by its object from now on.
        if (want != b2_dynamicBody) {
            body->SetLinearVelocity({0, 0});
            body->SetAngularVelocity(0);
            if (trace_) {
                trace_->set_linear_velocity(*body, {0, 0});
                trace_->set_angular_velocity(*body, 0);
            }
        }
    }
    if (body->IsFixedRotation() != b.fixed_rotation_) {
        body->SetFixedRotation(b.fixed_rotation_);
        if (trace_) trace_->set_fixed_rotation(*body, b.fixed_rotation_);
    }
    if (body->GetGravityScale() != b.gravity_scale_) {
        body->SetGravityScale(b.gravity_scale_);
        body->SetAwake(true);
        if (trace_) {
            trace_->set_gravity_scale(*body, b.gravity_scale_);
            trace_->set_awake(*body, true);
        }
    }
    const bool active = o.active_in_hierarchy();
    if (body->IsEnabled() != active) {
        body->SetEnabled(active);
        if (trace_) trace_->set_enabled(*body, active);
    }

    const bool moved_by_game = o.transform_version() != b.seen_version_.value;
    // A body is placed again only when its object or one of its parents moved since the last
    // placing (the world transform is a function of that chain alone), or when Box2D itself may
    // have moved it (a kinematic body given a velocity).
    bool placed_again = false;
    if (moved) {
        const std::uint64_t world = o.world_version();
        note_world(b, world);
        b.world_read_in_.value = syncs_;
        if (b.type_ == BodyType::dynamic) {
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
            if (trace_) trace_->set_transform(*body, {p.x, p.y}, angle);
            if (b.type_ == BodyType::dynamic) {
                body->SetAwake(true);
                if (trace_) trace_->set_awake(*body, true);
            }
        }
    }
    b.seen_version_.value = o.transform_version();
    Body::Held& held = b.held_.value;
    held.type = b.type_;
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
            if (trace_) trace_->body_destroying(*c.own_static_.value);
            world_->DestroyBody(c.own_static_.value);
            c.own_static_.value = nullptr;
            c.object().hear_moves(&c, false);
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
        if (trace_) trace_->body_created(*c.own_static_.value, def);
        o.hear_moves(&c, true);
    } else if (moved) {
        const Vec3 p = o.position();
        const float angle = o.rotation_z() * kDegToRad;
        if (transform_differs(c.own_static_.value->GetTransform(), p, angle)) {
            c.own_static_.value->SetTransform({p.x, p.y}, angle);
            if (trace_) trace_->set_transform(*c.own_static_.value, {p.x, p.y}, angle);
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
    if (c.record_.value && !moved && c.built_body_.value == body && c.built_trigger_.value == c.trigger_) {
        // Nothing it was built from changed: the fixture stands (the common case, every step).
        const Vec2 size = c.current_size();
        if (c.built_exact_.value && std::bit_cast<std::uint64_t>(c.offset_) == c.built_offset_bits_.value &&
            std::bit_cast<std::uint64_t>(size) == c.built_size_bits_.value)
            return;
        if (c.built_offset_.value == c.offset_ && c.built_size_.value == size) return;  // 0 and -0
    }
    rebuild_collider(c, body, moved);
}

void PhysicsWorld::note_world(Body& b, std::uint64_t world) {
    if (const std::uint64_t before = b.world_now_.value; before != world && !b.colliders_.value.empty()) {
        // A body moved (a candy on the turning card) most often keeps its scale: a look at its
        // colliders would only measure them to find them as built.
        const Vec2 s = b.object().lossy_scale();
        const Vec2 scale{std::abs(s.x), std::abs(s.y)};
        for (Collider* c : b.colliders_.value) {
            if (stands_at(*c, b, before, scale)) c->seen_world_.value = world;
            else collider_changed(*c);
        }
    }
    b.world_now_.value = world;
}

bool PhysicsWorld::stands_at(const Collider& c, const Body& b, std::uint64_t before, Vec2 scale) const {
    return !c.dirty_.value && c.record_.value && c.seen_world_.value == before && c.built_body_.value == b.body_.value &&
           !c.own_static_.value && records_[c.record_.value - 1].built.scale == scale;
}

void PhysicsWorld::look_again_at_colliders_of(Body& b) {
    for (Collider* c : b.colliders_.value) collider_changed(*c);
}

void PhysicsWorld::carry_colliders(Body& b, std::uint64_t before) {
    // Only when the sync left the body and every built collider on it at the version before the
    // move, each built at the scale its object has now; otherwise the next sync looks as usual.
    if (b.world_now_.value != before) return;
    const Object& o = b.object();
    const Vec2 s = o.lossy_scale();
    const Vec2 scale{std::abs(s.x), std::abs(s.y)};
    for (const Collider* c : b.colliders_.value) {
        if (c->dirty_.value) return;
        if (!c->record_.value) continue;  // off, as the sync left it: a look would pass it over
        if (!stands_at(*c, b, before, scale)) return;
    }
    const std::uint64_t now = o.world_version();
    b.world_now_.value = now;
    for (Collider* c : b.colliders_.value)
        if (c->record_.value) c->seen_world_.value = now;
}

bool PhysicsWorld::built_as_now(const Collider& c) {
    return c.record_.value && !c.removed() && c.enabled && c.object().active_in_hierarchy() && c.built_exact_.value &&
           c.built_trigger_.value == c.trigger_ && std::bit_cast<std::uint64_t>(c.offset_) == c.built_offset_bits_.value &&
           std::bit_cast<std::uint64_t>(c.current_size()) == c.built_size_bits_.value;
}

bool PhysicsWorld::fixture_stands(const Collider& c, bool moved) const {
    // A fixture built from the values the collider holds now, on an object that is on and has
    // not moved since, either on its object's body or, on an object without a Body, on a static
    // body of its own.
    if (!built_as_now(c)) return false;
    if (const Body* own = c.body_.value)
        return c.built_body_.value == own->body_.value && !c.own_static_.value &&
               (!moved || c.object().world_version() == c.seen_world_.value);
    return c.own_static_.value && c.built_body_.value == c.own_static_.value &&
           (!moved || c.object().world_version() == c.seen_world_.value);
}

bool PhysicsWorld::off(const Collider& c) { return !c.record_.value && !(c.enabled && c.object().active_in_hierarchy()); }

bool PhysicsWorld::settled(const Collider& c) {
    // One that is off stays so until it is switched on or its object comes on, which tell.
    if (off(c)) return true;
    // One on a static body of its own hears its object's moves (Collider::on_world_moved).
    const Body* own = c.body_.value;
    if (!own)
        return c.own_static_.value && built_as_now(c) && c.built_body_.value == c.own_static_.value &&
               c.object().world_version() == c.seen_world_.value;
    return built_as_now(c) && c.built_body_.value == own->body_.value && !c.own_static_.value &&
           own->world_now_.value == c.seen_world_.value;
}

void PhysicsWorld::count_missed_body_changes() {
    for (const Body* b : bodies_) {
        if (!b || b->live_.value || body_rests(*b)) continue;
        if (missed_changes_++ == 0)
            log::error("physics: a body on '" + b->object().name() +
                       "' changed without telling the world (set its fields through its setters)");
    }
}

void PhysicsWorld::count_missed_changes(bool moved) {
    for (const Collider* c : colliders_) {
        if (!c || c->dirty_.value || fixture_stands(*c, moved) || off(*c)) continue;
        if (missed_changes_++ == 0)
            log::error("physics: a collider on '" + c->object().name() +
                       "' changed without telling the world (set its fields through its setters)");
    }
}

void PhysicsWorld::sync_listed_body(Body& b, bool moved) {
    const Object& o = b.object();
    if (b.type_ == BodyType::dynamic) dynamic_.push_back(&b);  // its Box2D body is made below if missing
    // A body whose settings Box2D already holds, and which would not be placed again, only
    // notes what it read (see sync_body), without a look at Box2D.
    if (const Body::Held& held = b.held_.value; holds_settings(b)) {
        // The step itself may move a dynamic body, or one with a velocity of its own: its
        // fixtures are looked at in the search after it.
        if (b.type_ == BodyType::dynamic || held.drifts) look_at(b.body_.value);
        if (!moved) {
            b.seen_version_.value = o.transform_version();
            return;
        }
        const std::uint64_t world = o.world_version();
        if (b.type_ == BodyType::dynamic ? o.transform_version() == b.seen_version_.value
                                         : world == b.seen_world_.value && !held.drifts) {
            note_world(b, world);
            b.world_read_in_.value = syncs_;
            b.seen_version_.value = o.transform_version();
            return;
        }
    }
    sync_body(b, moved);
}

bool PhysicsWorld::holds_settings(const Body& b) {
    const Body::Held& held = b.held_.value;
    return b.body_.value && held.type == b.type_ && held.fixed_rotation == b.fixed_rotation_ &&
           held.gravity_scale == b.gravity_scale_ && held.enabled == b.object().active_in_hierarchy();
}

bool PhysicsWorld::body_rests(const Body& b) const {
    const Object& o = b.object();
    return holds_settings(b) && b.type_ != BodyType::dynamic && !b.held_.value.drifts &&
           o.world_version() == b.seen_world_.value && o.transform_version() == b.seen_version_.value &&
           b.world_now_.value == o.world_version();
}

void PhysicsWorld::sync() {
    assert(!world_->IsLocked() && "the physics world may not change inside a physics callback");
    // When the game moved nothing since the last sync, transforms need not be read again.
    const bool moved = scene_.transform_epoch() != synced_epoch_;
    // Nothing a sync does moves an object, so a world version read once holds for the whole sync.
    ++syncs_;
    world_memo_object_ = nullptr;
    dynamic_.clear();
    if (body_holes_) close_body_holes();
    if (collider_holes_) close_collider_holes();
    if (checking_) count_missed_body_changes();
    // Only the bodies that something changed or moved, and those that move themselves; those that
    // still move stay listed.
    auto by_slot = [](const auto* a, const auto* b) { return a->slot_.value < b->slot_.value; };
    look_through(live_bodies_, by_slot, [&](Body* b) {
        sync_listed_body(*b, moved);
        if (!body_rests(*b)) return true;
        b->live_.value = false;
        return false;
    });
    if (checking_) count_missed_changes(moved);
    // Only the colliders something changed, or whose fixture did not stand at the last look;
    // those that still do not stand stay listed.
    look_through(changed_, by_slot, [&](Collider* c) {
        c->dirty_.value = false;
        if (!fixture_stands(*c, moved)) sync_collider(*c, moved);
        if (c->dirty_.value) return false;  // sent back while looked at: listed again at the end
        if (settled(*c)) return false;
        c->dirty_.value = true;
        return true;
    });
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
    want.trigger = c.trigger_;
    if (moved || !c.record_.value) {
        const Vec2 s = o.lossy_scale();
        want.scale = {std::abs(s.x), std::abs(s.y)};
    } else {
        want.scale = records_[c.record_.value - 1].built.scale;
    }
    want.offset = {c.offset_.x * want.scale.x, c.offset_.y * want.scale.y};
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

}  // namespace qt
