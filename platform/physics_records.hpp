#pragma once
// What the physics world keeps per fixture, shared by its source files (not for game code).

#include <vector>

#include <box2d/box2d.h>

#include "platform/physics.hpp"

namespace qt {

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
}  // namespace physics_detail

}  // namespace qt
