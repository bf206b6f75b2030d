// The trigger search's own overlap answer for circles and boxes: whenever it answers, it is
// Box2D's answer, and it answers for shapes that plainly touch or plainly do not.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include "platform/physics_records.hpp"

namespace qt {
namespace {

using physics_detail::plain_overlap;

b2Transform placed(float x, float y, float angle) {
    b2Transform xf;
    xf.Set({x, y}, angle);
    return xf;
}

b2CircleShape circle(float radius, b2Vec2 at = {0, 0}) {
    b2CircleShape c;
    c.m_radius = radius;
    c.m_p = at;
    return c;
}

b2PolygonShape box(float hx, float hy, b2Vec2 at = {0, 0}, float angle = 0) {
    b2PolygonShape p;
    p.SetAsBox(hx, hy, at, angle);
    return p;
}

// Shapes a little apart or a little into each other, many of them within a hair of touching, at
// board-sized places and turns: every answer given must be Box2D's, and the clear ones are given.
TEST(PhysicsOverlap, EveryPlainAnswerIsBox2DsAnswer) {
    std::mt19937 random(7);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    int answered = 0, undecided = 0;
    for (int i = 0; i < 40000; ++i) {
        const b2CircleShape a = circle(uniform(0.05f, 1.0f), {uniform(-0.3f, 0.3f), uniform(-0.3f, 0.3f)});
        const b2CircleShape c = circle(uniform(0.05f, 1.0f), {uniform(-0.3f, 0.3f), uniform(-0.3f, 0.3f)});
        const b2PolygonShape b = box(uniform(0.05f, 1.0f), uniform(0.05f, 1.0f), {uniform(-0.3f, 0.3f), 0}, uniform(-1, 1));
        const b2Transform xa = placed(uniform(-12, 12), uniform(-12, 12), uniform(-4, 4));
        // Half the cases set the other shape so that the centres are about one reach apart, with
        // a gap within a few margins of zero; the rest anywhere near.
        const float reach = a.m_radius + c.m_radius, turn = uniform(0, 6.2832f);
        const float d = i % 2 ? reach + uniform(-4, 4) * static_cast<float>(physics_detail::kPlainMargin) : uniform(0, 3);
        const b2Vec2 at = b2Mul(xa, a.m_p) + b2Vec2(d * std::cos(turn), d * std::sin(turn)) - c.m_p;
        const b2Transform xc = placed(at.x, at.y, 0);
        const b2Transform xb = placed(at.x + uniform(-0.3f, 0.3f), at.y + uniform(-0.3f, 0.3f), uniform(-4, 4));
        struct Case {
            const b2Shape& a;
            const b2Transform& xa;
            const b2Shape& b;
            const b2Transform& xb;
        };
        for (const Case& k : {Case{a, xa, c, xc}, Case{a, xa, b, xb}, Case{b, xb, a, xa}}) {
            const int plain = plain_overlap(k.a, k.xa, k.b, k.xb);
            if (plain < 0) {
                ++undecided;
                continue;
            }
            ++answered;
            ASSERT_EQ(plain == 1, b2TestOverlap(&k.a, 0, &k.b, 0, k.xa, k.xb)) << "case " << i;
        }
    }
    EXPECT_GT(answered, 10 * undecided);
    EXPECT_GT(undecided, 0);  // the cases within a hair of touching were met
}

// What a board holds: a landed candy's circle reaches into its neighbour's box and circle, a
// loose one's stays within its cell; shapes far out, or two boxes, are left to Box2D.
TEST(PhysicsOverlap, BoardShapesAreAnsweredAndOthersLeftToBox2D) {
    const b2CircleShape landed = circle(0.55f), loose = circle(0.4f);
    const b2PolygonShape cell = box(0.45f, 0.5f);
    const b2Transform here = placed(3, -2, 0), right = placed(4, -2, 0), far = placed(100, -2, 0);
    EXPECT_EQ(plain_overlap(landed, here, cell, right), 1);
    EXPECT_EQ(plain_overlap(cell, right, landed, here), 1);
    EXPECT_EQ(plain_overlap(landed, here, landed, right), 1);
    EXPECT_EQ(plain_overlap(loose, here, cell, right), 0);
    EXPECT_EQ(plain_overlap(loose, here, loose, right), 0);
    EXPECT_EQ(plain_overlap(loose, here, circle(0.6f), right), -1);  // they just touch
    EXPECT_EQ(plain_overlap(loose, far, loose, placed(101, -2, 0)), -1);
    EXPECT_EQ(plain_overlap(cell, here, cell, right), -1);
}

}  // namespace
}  // namespace qt
