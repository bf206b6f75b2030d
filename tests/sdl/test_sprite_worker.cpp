// Sprites drawn ahead on the worker: a sprite of the window's list is made a texture before it is
// first drawn, and draws exactly as one rasterised when it is first asked for.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "platform/sdl/renderer.hpp"

namespace qt {
namespace {

namespace fs = std::filesystem;

TEST(SpriteWorker, SpriteDrawnAheadIsUsedAndDrawsAsOneDrawnAtFirstUse) {
    const fs::path root = fs::temp_directory_path() / ("qt-sprite-worker-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "Sprites");
    fs::create_directories(root / "config");
    std::ofstream(root / "Sprites" / "Dot.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
        << R"(<circle cx="5" cy="5" r="4" fill="#e0407f" fill-opacity="0.8"/></svg>)";
    // Sizes taken at a game area 200 high, asked for at 100: drawn ahead at half size.
    std::ofstream(root / "config" / "sprite_sizes.txt") << "# a comment\nheight 200 200\nSprites/Dot 40 40\nbad line\n";

    DrawList list;
    list.width = list.height = 100;
    DrawItem dot;
    dot.resource = "Sprites/Dot";
    dot.center = {50, 50};
    dot.size = {20, 20};
    dot.color = {1, 1, 1, 1};
    list.items.push_back(dot);
    DrawList empty = list;
    empty.items.clear();

    auto draw = [&](const fs::path& cache, bool ahead) {
        SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 100, 100, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* sdl = SDL_CreateSoftwareRenderer(target);
        std::shared_ptr<Image> shot;
        {
            SdlRenderer renderer(sdl, AssetPaths({root}), cache);
            if (ahead) {
                // Frames without the sprite until the worker's pixels have become its texture.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (renderer.texture_count() == 0 && std::chrono::steady_clock::now() < until) {
                    renderer.draw(empty);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                EXPECT_EQ(renderer.texture_count(), 1u);
            }
            renderer.draw(list);
            EXPECT_EQ(renderer.texture_count(), 1u);  // drawing it made no second texture
            shot = renderer.read({0, 0, 100, 100}, 100, 100);
        }
        SDL_DestroyRenderer(sdl);
        SDL_FreeSurface(target);
        return shot;
    };
    const auto ahead = draw(root / "cache", true);
    const auto at_use = draw(root / "cache2", false);
    fs::remove_all(root);
    ASSERT_TRUE(ahead && at_use);
    EXPECT_EQ(ahead->pixels, at_use->pixels);
    EXPECT_NE(ahead->pixels[(50 * 100 + 50) * 3], ahead->pixels[0]);  // the dot is there
}

}  // namespace
}  // namespace qt
