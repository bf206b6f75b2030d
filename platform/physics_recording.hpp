#pragma once
// A round's physics without the game: PhysicsRecording takes down, through the physics world's
// trace, every change a round asks of Box2D, and replay() asks the same of a fresh Box2D world
// in the same order, stepping it as often. Box2D is deterministic, so the replayed bodies move
// exactly as the round's did; replay() checks that on every body's place when it goes and on
// every body left at the end, and counts each that differs. The benchmarks measure Box2D alone
// with it; a test keeps the trace complete.

#include <box2d/box2d.h>

#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/physics_trace.hpp"

namespace qt {

class PhysicsRecording : public PhysicsTrace {
public:
    enum class Kind : std::uint8_t {
        body, destroy_body, fixture, destroy_fixture, type, linear_velocity, angular_velocity,
        fixed_rotation, gravity_scale, awake, enabled, transform, step
    };
    struct Op {
        Kind kind;
        int body = -1;  // the body's number, in creation order
        int item = -1;  // body: its definition; fixture: its definition and number; step: iterations
        b2Vec2 v{0, 0};
        float f = 0;  // a scale, speed or angle; a type or flag as a number; a step's length
    };
    struct Fixture {
        b2FixtureDef def;  // def.shape is set at the replay
        b2Shape::Type shape;
        b2PolygonShape polygon;
        b2CircleShape circle;
    };

    void body_created(const b2Body& body, const b2BodyDef& def) override {
        const int n = static_cast<int>(body_defs_.size());
        body_defs_.push_back(def);
        body_defs_.back().userData = b2BodyUserData{};
        bodies_[&body] = n;
        ops_.push_back({Kind::body, n, n});
    }
    void body_destroying(const b2Body& body) override {
        for (const b2Fixture* f = body.GetFixtureList(); f; f = f->GetNext()) fixtures_.erase(f);
        const b2Transform& xf = body.GetTransform();
        ops_.push_back({Kind::destroy_body, of(body), -1, xf.p, xf.q.GetAngle()});
        bodies_.erase(&body);
    }
    void fixture_created(const b2Fixture& fixture, const b2FixtureDef& def) override {
        Fixture rec{def, def.shape->GetType(), {}, {}};
        rec.def.shape = nullptr;
        rec.def.userData = b2FixtureUserData{};
        if (rec.shape == b2Shape::e_polygon) rec.polygon = *static_cast<const b2PolygonShape*>(def.shape);
        else if (rec.shape == b2Shape::e_circle) rec.circle = *static_cast<const b2CircleShape*>(def.shape);
        else ++unsupported_;
        const int n = static_cast<int>(fixture_defs_.size());
        fixture_defs_.push_back(rec);
        fixtures_[&fixture] = n;
        ops_.push_back({Kind::fixture, of(*fixture.GetBody()), n});
    }
    void fixture_destroying(const b2Fixture& fixture) override {
        auto it = fixtures_.find(&fixture);
        if (it == fixtures_.end()) {
            ++unsupported_;
            return;
        }
        ops_.push_back({Kind::destroy_fixture, of(*fixture.GetBody()), it->second});
        fixtures_.erase(it);
    }
    void set_type(const b2Body& b, b2BodyType t) override { add(Kind::type, b, {}, float(t)); }
    void set_linear_velocity(const b2Body& b, b2Vec2 v) override { add(Kind::linear_velocity, b, v); }
    void set_angular_velocity(const b2Body& b, float w) override { add(Kind::angular_velocity, b, {}, w); }
    void set_fixed_rotation(const b2Body& b, bool x) override { add(Kind::fixed_rotation, b, {}, float(x)); }
    void set_gravity_scale(const b2Body& b, float s) override { add(Kind::gravity_scale, b, {}, s); }
    void set_awake(const b2Body& b, bool x) override { add(Kind::awake, b, {}, float(x)); }
    void set_enabled(const b2Body& b, bool x) override { add(Kind::enabled, b, {}, float(x)); }
    void set_transform(const b2Body& b, b2Vec2 p, float angle) override { add(Kind::transform, b, p, angle); }
    void stepping(float dt, int velocity_iterations, int position_iterations) override {
        ops_.push_back({Kind::step, -1, velocity_iterations * 1000 + position_iterations, {}, dt});
        ++steps_;
        seconds_ += dt;
    }

    // At the end of the round, with its world still standing: where every body was left.
    void finish(const b2World& world) {
        gravity_ = world.GetGravity();
        ends_.clear();
        for (const b2Body* b = world.GetBodyList(); b; b = b->GetNext())
            if (auto it = bodies_.find(b); it != bodies_.end()) ends_.push_back({it->second, b->GetTransform()});
    }

    int steps() const { return steps_; }
    double seconds() const { return seconds_; }  // of physics stepped
    std::size_t ops() const { return ops_.size(); }
    std::size_t bodies() const { return body_defs_.size(); }
    std::size_t fixtures() const { return fixture_defs_.size(); }
    // Calls the recording could not take down (shapes other than boxes and circles, or changes
    // to bodies it never saw made); a replay of a recording with any is not the round's.
    int unsupported() const { return unsupported_; }

    // Asks it all again of a fresh world. Returns how many bodies ended elsewhere than in the
    // round (0 for a faithful replay). Throws std::logic_error if anything was not taken down.
    int replay() const {
        if (unsupported_ > 0) throw std::logic_error("the recording missed some of what the round asked of Box2D");
        b2World world(gravity_);
        std::vector<b2Body*> bodies(body_defs_.size(), nullptr);
        std::vector<b2Fixture*> fixtures(fixture_defs_.size(), nullptr);
        int differing = 0;
        auto differs = [](const b2Transform& xf, b2Vec2 p, float angle) {
            return xf.p.x != p.x || xf.p.y != p.y || xf.q.GetAngle() != angle;
        };
        for (const Op& op : ops_) {
            b2Body* b = op.body >= 0 ? bodies[op.body] : nullptr;
            switch (op.kind) {
                case Kind::body: bodies[op.body] = world.CreateBody(&body_defs_[op.item]); break;
                case Kind::destroy_body:
                    if (differs(b->GetTransform(), op.v, op.f)) ++differing;
                    world.DestroyBody(b);
                    bodies[op.body] = nullptr;
                    break;
                case Kind::fixture: {
                    const Fixture& rec = fixture_defs_[op.item];
                    b2FixtureDef def = rec.def;
                    def.shape = rec.shape == b2Shape::e_polygon ? static_cast<const b2Shape*>(&rec.polygon)
                                                                : &rec.circle;
                    fixtures[op.item] = b->CreateFixture(&def);
                    break;
                }
                case Kind::destroy_fixture: b->DestroyFixture(fixtures[op.item]); break;
                case Kind::type: b->SetType(static_cast<b2BodyType>(op.f)); break;
                case Kind::linear_velocity: b->SetLinearVelocity(op.v); break;
                case Kind::angular_velocity: b->SetAngularVelocity(op.f); break;
                case Kind::fixed_rotation: b->SetFixedRotation(op.f != 0); break;
                case Kind::gravity_scale: b->SetGravityScale(op.f); break;
                case Kind::awake: b->SetAwake(op.f != 0); break;
                case Kind::enabled: b->SetEnabled(op.f != 0); break;
                case Kind::transform: b->SetTransform(op.v, op.f); break;
                case Kind::step: world.Step(op.f, op.item / 1000, op.item % 1000); break;
            }
        }
        for (const auto& [n, xf] : ends_)
            if (!bodies[n] || differs(bodies[n]->GetTransform(), xf.p, xf.q.GetAngle())) ++differing;
        return differing;
    }

private:
    void add(Kind kind, const b2Body& body, b2Vec2 v = {0, 0}, float f = 0) { ops_.push_back({kind, of(body), -1, v, f}); }
    int of(const b2Body& body) {
        auto it = bodies_.find(&body);
        if (it != bodies_.end()) return it->second;
        ++unsupported_;
        return -1;
    }

    std::vector<Op> ops_;
    std::vector<b2BodyDef> body_defs_;
    std::vector<Fixture> fixture_defs_;
    std::unordered_map<const b2Body*, int> bodies_;
    std::unordered_map<const b2Fixture*, int> fixtures_;
    std::vector<std::pair<int, b2Transform>> ends_;
    b2Vec2 gravity_{0, -9.81f};
    int steps_ = 0;
    double seconds_ = 0;
    int unsupported_ = 0;
};

}  // namespace qt
