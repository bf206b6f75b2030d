#include "platform/physics.hpp"

#include <cstring>
#include <string>

#include <box2d/box2d.h>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/physics_trace.hpp"

namespace qt {

namespace physics_detail {
// Takes the new value and says whether it differs from the held one. The same bits are no
// change, so a value set again (as a landing candy sets its sizes every time) costs no look.
template <class T>
bool take(T& held, const T& now) {
    if (std::memcmp(&held, &now, sizeof(T)) == 0) return false;
    held = now;
    return true;
}
}  // namespace physics_detail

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

}  // namespace

// A visit may write any of these (a template being read), so the world looks again.
void Body::fields(FieldVisitor& v) {
    std::string t = body_type_name(type_);
    v.field("kind", t);
    if (t != body_type_name(type_)) type_ = parse_body_type(t, type_);
    v.field("gravity_scale", gravity_scale_);
    v.field("fixed_rotation", fixed_rotation_);
    changed();
}

void Body::on_attach() {
    engine().physics().add_body(this);
    object().hear_moves(this, true);
}
void Body::on_detach() {
    object().hear_moves(this, false);
    engine().physics().remove_body(this);
}
void Body::on_active_changed(bool) { changed(); }
void Body::on_world_moved() { changed(); }

void Body::changed() {
    if (world_.value) world_.value->body_changed(*this);
}

void Body::set_type(BodyType type) {
    if (physics_detail::take(type_, type)) changed();
}
void Body::set_gravity_scale(float scale) {
    if (physics_detail::take(gravity_scale_, scale)) changed();
}
void Body::set_fixed_rotation(bool fixed) {
    if (physics_detail::take(fixed_rotation_, fixed)) changed();
}

Vec2 Body::velocity() const {
    if (!body_.value) return {};
    b2Vec2 v = body_.value->GetLinearVelocity();
    return {v.x, v.y};
}

void Body::set_velocity(Vec2 v) {
    if (!body_.value) return;
    body_.value->SetLinearVelocity({v.x, v.y});
    if (PhysicsTrace* trace = world_.value ? world_.value->trace() : nullptr)
        trace->set_linear_velocity(*body_.value, {v.x, v.y});
    held_.value.drifts = true;  // a kinematic body now moves on its own: sync looks again
    changed();
}

void Collider::on_attach() { engine().physics().add_collider(this); }
void Collider::on_detach() { engine().physics().remove_collider(this); }
void Collider::on_active_changed(bool) { changed(); }
void Collider::on_world_moved() { changed(); }

void Collider::changed() {
    if (world_.value) world_.value->collider_changed(*this);
}

void Collider::set_trigger(bool trigger) {
    if (physics_detail::take(trigger_, trigger)) changed();
}
void Collider::set_offset(Vec2 offset) {
    if (physics_detail::take(offset_, offset)) changed();
}
void Collider::set_enabled(bool on) {
    if (physics_detail::take(enabled, on)) changed();
}
void BoxCollider::set_size(Vec2 size) {
    if (physics_detail::take(size_, size)) changed();
}
void CircleCollider::set_radius(float radius) {
    if (physics_detail::take(radius_, radius)) changed();
}

// A visit may write any of these (a template being read), so the world looks again.
void Collider::visit_common(FieldVisitor& v) {
    v.field("trigger", trigger_);
    v.field("offset", offset_);
    v.field("enabled", enabled);
    changed();
}

void BoxCollider::fields(FieldVisitor& v) {
    visit_common(v);
    v.field("size", size_);
}

void CircleCollider::fields(FieldVisitor& v) {
    visit_common(v);
    v.field("radius", radius_);
}

}  // namespace qt
