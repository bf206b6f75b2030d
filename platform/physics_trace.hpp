#pragma once
// Everything the physics layer asks of Box2D that changes the world, told as it is asked, in
// order: bodies and fixtures made and destroyed, bodies' settings and places changed, and each
// step. Asked again of a fresh Box2D world in the same order, it makes the same bodies move
// the same way, with none of the game around them: the benchmarks' reference for what a round
// costs Box2D alone (physics_recording.hpp). Queries, which change nothing, are not told.
//
// A world tells its trace only while one is set (PhysicsWorld::set_trace); set it before the
// world's first step, or what came before is missing.

#include <box2d/box2d.h>

namespace qt {

class PhysicsTrace {
public:
    virtual ~PhysicsTrace() = default;
    // After CreateBody and CreateFixture; before DestroyFixture and DestroyBody.
    virtual void body_created(const b2Body& body, const b2BodyDef& def) = 0;
    virtual void body_destroying(const b2Body& body) = 0;
    virtual void fixture_created(const b2Fixture& fixture, const b2FixtureDef& def) = 0;
    virtual void fixture_destroying(const b2Fixture& fixture) = 0;
    // After the setter of the same name.
    virtual void set_type(const b2Body& body, b2BodyType type) = 0;
    virtual void set_linear_velocity(const b2Body& body, b2Vec2 v) = 0;
    virtual void set_angular_velocity(const b2Body& body, float w) = 0;
    virtual void set_fixed_rotation(const b2Body& body, bool fixed) = 0;
    virtual void set_gravity_scale(const b2Body& body, float scale) = 0;
    virtual void set_awake(const b2Body& body, bool awake) = 0;
    virtual void set_enabled(const b2Body& body, bool enabled) = 0;
    virtual void set_transform(const b2Body& body, b2Vec2 position, float angle) = 0;
    // Before b2World::Step.
    virtual void stepping(float dt, int velocity_iterations, int position_iterations) = 0;
};

}  // namespace qt
