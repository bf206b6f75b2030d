// Quarter Turn. Until the window arrives this runs the frame loop headless and says what it did.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"

int main(int argc, char** argv) {
    double fps = 60;
    double seconds = 2;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--fps" && i + 1 < argc) fps = std::atof(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    }
    if (fps <= 0) fps = 60;
    qt::Engine engine;
    auto& floor = engine.scene().create("Floor");
    floor.set_position({0, -1});
    floor.add<qt::BoxCollider>(qt::Vec2{10, 1});
    auto& candy = engine.scene().create("Candy");
    candy.set_position({0, 6});
    candy.add<qt::Body>(qt::BodyType::dynamic);
    candy.add<qt::BoxCollider>(qt::Vec2{0.9f, 1});
    engine.run_frames(static_cast<int>(seconds * fps), fps);
    std::printf("{\"frames\": %llu, \"seconds\": %.3f, \"physics_steps\": %llu, \"objects\": %zu, \"candy_y\": %.3f}\n",
                static_cast<unsigned long long>(engine.frame_count()), engine.now(),
                static_cast<unsigned long long>(engine.physics().steps()), engine.scene().object_count(),
                candy.position().y);
    return 0;
}
