#pragma once
// What the physics world keeps per fixture, shared by its source files (not for game code).

#include <vector>

#include <box2d/box2d.h>

#include "platform/physics.hpp"

namespace qt {


// What the trigger search reads of every fixture it looks at comes first.
struct PhysicsWorld::FixtureRecord {
    b2Fixture* fixture = nullptr;
    b2Body* body = nullptr;  // the fixture's body (a fixture never changes body)
    bool trigger = false;
    bool alive = false;
    bool moved = true;  // pairs must be looked for again at the next step
    ObjectId object;
    std::uint64_t serial = 0;
    std::uint64_t collider_id = 0;
    b2Transform last;
    // The records it overlaps, in the order their pairs began (a candy's circle meets a handful).
    physics_detail::InlineList<int, 7> partners;
    Collider* collider = nullptr;
    Built built;
};

namespace physics_detail {
// Every fixture whose box a broad-phase query touches.
struct CollectFixtures : b2QueryCallback {
    explicit CollectFixtures(std::vector<b2Fixture*>& into) : found(into) {}
    std::vector<b2Fixture*>& found;
    bool ReportFixture(b2Fixture* f) override {
        found.push_back(f);
        return true;
    }
};

// Whether two shapes overlap, told without Box2D's distance search when the answer is plain:
// 1 or 0 when the gap between them is more than kPlainMargin either way, -1 when it is closer
// than that to call (or the shapes are of a kind not handled here: only circles, and circles
// against polygons), and Box2D's own test must decide. Box2D works the same gap out in floats,
// within far less than the margin for shapes near the board, so a plain answer is always the one
// its test would give.
inline constexpr double kPlainMargin = 1e-3;
int plain_overlap(const b2Shape& a, const b2Transform& xa, const b2Shape& b, const b2Transform& xb);
}  // namespace physics_detail

}  // namespace qt
