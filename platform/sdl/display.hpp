#pragma once
// Where the game's frames go: a window (accelerated renderer where the machine has one,
// software otherwise; the portrait 9:16 game area letterboxed inside it) or, headless, an
// off-screen software surface of the game area's size. Feeds window, touch and key events into
// Input, keeps the engine's Screen up to date, draws each frame and serves screen captures.

#include <filesystem>
#include <memory>
#include <thread>

#include "platform/present/draw_list.hpp"
#include "platform/present/screen.hpp"
#include "platform/sdl/renderer.hpp"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Surface;

namespace qt {

class Engine;
class SdlGameControllers;

struct DisplayOptions {
    bool headless = true;
    int width = 540;  // pixels of the window (or surface)
    int height = 960;
    bool fullscreen = false;
};

class SdlDisplay {
public:
    // Throws std::runtime_error with SDL's message when nothing can be opened.
    SdlDisplay(Engine& engine, DisplayOptions options);
    ~SdlDisplay();
    SdlDisplay(const SdlDisplay&) = delete;
    SdlDisplay& operator=(const SdlDisplay&) = delete;

    // Sets the engine's draw hook to draw_frame() (the caller keeps after_frame for itself and
    // calls end_frame() from it).
    void attach();
    // Handles pending window events (pointer, keys, and the controllers' events when given
    // some); false once the window was closed.
    bool pump();
    void set_game_controllers(SdlGameControllers* pads) { pads_ = pads; }
    // Draws the scene into the back buffer (the engine's draw hook).
    void draw_frame();
    // Serves the frame's captures, then shows the frame (end of the frame).
    void end_frame();
    // The whole game area as RGB.
    std::shared_ptr<Image> capture_all();
    bool save_png(const std::filesystem::path& file);
    // The renderer's drawing ahead stopped, its files written, its check logged (before the
    // process ends at once).
    void stop_background_work() { renderer_->finish(); }

    bool headless() const { return options_.headless; }
    bool accelerated() const { return accelerated_; }
    SdlRenderer& renderer() { return *renderer_; }
    const DrawList& last_list() const { return list_; }

private:
    void update_viewport();
    Vec2 window_to_screen(float wx, float wy) const;

    Engine& engine_;
    DisplayOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* sdl_renderer_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
    DrawList list_;
    // The game area inside the drawable, in drawable pixels.
    int vx_ = 0, vy_ = 0, vw_ = 540, vh_ = 960;
    bool accelerated_ = false;
    SdlGameControllers* pads_ = nullptr;
    // In a window the first frame draws its text from the sprite cache; the font library is loaded
    // beside the frames after it, for the first line the cache does not keep.
    std::thread font_loader_;
    int frames_drawn_ = 0;
};

}  // namespace qt
