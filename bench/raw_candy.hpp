#pragma once
// A candy built straight in Box2D, as the runtime builds one (a solid 0.9 x 1 box and a sensor
// circle on one body), for benchmarks that compare the runtime with raw stepping.

#include <box2d/box2d.h>

inline b2Body* add_raw_candy(b2World& world, float x, float y, bool dynamic, float circle_radius,
                             float gravity_scale = 1, bool fixed_rotation = false) {
    b2BodyDef def;
    def.type = dynamic ? b2_dynamicBody : b2_kinematicBody;
    def.position.Set(x, y);
    def.fixedRotation = fixed_rotation;
    def.gravityScale = gravity_scale;
    b2Body* body = world.CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(0.45f, 0.5f);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.density = 1;
    fd.friction = 0.4f;
    body->CreateFixture(&fd);
    b2CircleShape circle;
    circle.m_radius = circle_radius;
    b2FixtureDef cd;
    cd.shape = &circle;
    cd.density = 1;  // the runtime gives every fixture density 1, sensors too: they weigh
    cd.friction = 0.4f;
    cd.isSensor = true;
    body->CreateFixture(&cd);
    return body;
}
