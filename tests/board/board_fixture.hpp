#pragma once
// A small campaign scene for board tests: the controller, a candy container on a floor, and
// candies made from the real candy template.

#include <gtest/gtest.h>

#include <string>

#include "board/candy.hpp"
#include "board/register.hpp"
#include "controller/game_all.hpp"
#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/scene.hpp"
#include "platform/templates.hpp"

namespace qt::test {

// The scene itself, usable on its own where a test needs several.
struct BoardWorld {
    BoardWorld() : engine(EngineConfig{.seed = 3}) {
        engine.physics().set_checking(true);  // and each collider change reaches the world
        register_game_components();
        Object& ga = engine.scene().create("GameAll");
        game = &ga.add<GameAll>();
        game->playinlevel = true;
        container = &engine.scene().create("Candy");
        Object& floor = engine.scene().create("Floor");
        floor.set_position({0, -1});
        floor.set_tag("T");
        floor.add<BoxCollider>(Vec2{20, 1});
    }

    // A resting candy (as a built board leaves it), or a free one falling from `at`.
    Object& candy(char colour, Vec2 at, bool falling = false) {
        Object* c = engine.templates().instantiate("Prefab/CandyInLevel", at, 0, container);
        EXPECT_NE(c, nullptr);
        c->set_tag(std::string(1, colour));
        c->get<SpriteRenderer>()->sprite = std::string("Sprites/") + colour;
        c->set_active(true);
        engine.templates().instantiate(std::string("Prefab/") + colour, c->position(), 0, c);  // the face
        if (falling) {
            c->set_name("free");
            c->get<Body>()->set_type(BodyType::dynamic);
            c->get<Body>()->set_gravity_scale(1);
            c->get<ALLCInLevel>()->TExt = true;
        }
        return *c;
    }

    // Runs frames of 1/fps until `done` or `seconds` of game time; returns the time it took.
    double run_until(const std::function<bool()>& done, double seconds = 10, double fps = 60) {
        const double start = engine.now();
        engine.run_until(done, fps, seconds);
        return engine.now() - start;
    }

    ~BoardWorld() { EXPECT_EQ(engine.physics().missed_changes(), 0u) << "a collider was changed past its setters"; }

    Engine engine;
    GameAll* game = nullptr;
    Object* container = nullptr;
};

class BoardScene : public ::testing::Test, public BoardWorld {};

}  // namespace qt::test
