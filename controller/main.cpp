// Quarter Turn. Until the game's scene arrives this shows a candy falling onto a floor (or, with
// --gallery, the art set) through the application shell, and says what it did.
#include <cstdio>
#include <functional>
#include <stdexcept>

#include "platform/engine.hpp"
#include "platform/physics.hpp"
#include "platform/scene.hpp"
#include "platform/present/camera.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/sdl/app.hpp"
#include "platform/sdl/gallery.hpp"

namespace {

// Copies the run's figures out every frame step: the engine is gone once run_app returns.
struct RunFigures {
    double seconds = 0, candy_y = 0;
    unsigned long long frames = 0, steps = 0;
    std::size_t objects = 0;
};

class FigureProbe : public qt::ComponentOf<FigureProbe> {
public:
    static constexpr std::string_view kTypeName = "FigureProbe";
    FigureProbe(RunFigures* out, qt::ObjRef candy) : out_(out), candy_(candy) {}
    void update() override {
        qt::Engine& e = engine();
        out_->seconds = e.now();
        out_->frames = e.frame_count();
        out_->steps = e.physics().steps();
        out_->objects = e.scene().object_count();
        if (candy_) out_->candy_y = candy_->position().y;
    }

private:
    RunFigures* out_;
    qt::ObjRef candy_;
};

void build_demo(qt::Engine& engine, RunFigures& figures) {
    qt::Scene& scene = engine.scene();
    scene.create("Main Camera").add<qt::Camera>(10.0f);
    auto& back = scene.create("Background");
    auto& bs = back.add<qt::SpriteRenderer>("Sprites/BackgroundPlay");
    bs.size = {11.25f, 20};
    bs.order = -100;
    auto& floor = scene.create("Floor");
    floor.set_position({0, -1});
    floor.add<qt::BoxCollider>(qt::Vec2{10, 1});
    auto& candy = scene.create("Candy");
    candy.set_position({0, 6});
    candy.add<qt::Body>(qt::BodyType::dynamic);
    candy.add<qt::BoxCollider>(qt::Vec2{0.9f, 1});
    candy.add<qt::SpriteRenderer>("Sprites/B");
    scene.create("Figures").add<FigureProbe>(&figures, candy.ref());
}

}  // namespace

int main(int argc, char** argv) {
    qt::AppOptions options;
    try {
        options = qt::parse_app_options(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "quarterturn: %s\n", e.what());
        return 2;
    }
    if (options.headless && !options.frames && !options.seconds) options.seconds = 2;
    RunFigures figures;
    const int rc = qt::run_app(options, [&](qt::Engine& engine) {
        if (options.gallery) qt::build_gallery(engine);
        else build_demo(engine, figures);
    });
    if (!options.gallery)
        std::printf("{\"frames\": %llu, \"seconds\": %.3f, \"physics_steps\": %llu, \"objects\": %zu, \"candy_y\": %.3f}\n",
                    figures.frames, figures.seconds, figures.steps, figures.objects, figures.candy_y);
    return rc;
}
