#include "platform/sdl/display.hpp"

#include <SDL.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/present/input.hpp"
#include "platform/sdl/sdl_input.hpp"

namespace qt {

SdlDisplay::SdlDisplay(Engine& engine, DisplayOptions options) : engine_(engine), options_(options) {
    options_.width = std::clamp(options_.width, 90, 8192);
    options_.height = std::clamp(options_.height, 160, 8192);
    if (options_.headless) {
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, options_.width, options_.height, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!surface_) throw std::runtime_error(std::string("cannot make the off-screen surface: ") + SDL_GetError());
        sdl_renderer_ = SDL_CreateSoftwareRenderer(surface_);
    } else {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("no display: ") + SDL_GetError());
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options_.fullscreen) {
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
            // Made at the display's own size: without a window manager to honour the fullscreen
            // request (a bare X server) the window keeps the size it was made with, and the game
            // must not lay out for a display it does not cover.
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
                options_.width = mode.w;
                options_.height = mode.h;
            }
        }
        window_ = SDL_CreateWindow("Quarter Turn", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options_.width,
                                   options_.height, flags);
        if (!window_) throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
        sdl_renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        accelerated_ = sdl_renderer_ != nullptr;
        if (!sdl_renderer_) sdl_renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!sdl_renderer_) throw std::runtime_error(std::string("cannot make a renderer: ") + SDL_GetError());
    renderer_ = std::make_unique<SdlRenderer>(sdl_renderer_, engine_.templates().paths(),
                                              options_.headless ? std::filesystem::path() : SpriteCache::default_dir());
    update_viewport();
}

SdlDisplay::~SdlDisplay() {
    if (font_loader_.joinable()) font_loader_.join();
    if (engine_.draw) engine_.draw = nullptr;
    renderer_.reset();
    if (sdl_renderer_) SDL_DestroyRenderer(sdl_renderer_);
    if (surface_) SDL_FreeSurface(surface_);
    if (window_) SDL_DestroyWindow(window_);
}

void SdlDisplay::attach() {
    engine_.draw = [this] { draw_frame(); };
}

void SdlDisplay::update_viewport() {
    int dw = options_.width, dh = options_.height;
    if (!options_.headless) SDL_GetRendererOutputSize(sdl_renderer_, &dw, &dh);
    // The largest 9:16 area that fits, centred: bars left and right or above and below.
    int w = dw, h = dw * 16 / 9;
    if (h > dh) {
        h = dh;
        w = dh * 9 / 16;
    }
    if (options_.headless) {
        w = dw;  // the surface is the game area, whatever its shape
        h = dh;
    }
    vw_ = std::max(1, w);
    vh_ = std::max(1, h);
    vx_ = (dw - vw_) / 2;
    vy_ = (dh - vh_) / 2;
    Screen& s = screen(engine_);
    s.width = vw_;
    s.height = vh_;
    s.portrait = vh_ >= vw_;
    float ddpi = 0;
    if (!options_.headless && SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) s.dpi = ddpi;
}

Vec2 SdlDisplay::window_to_screen(float wx, float wy) const {
    // Window coordinates are in window points; the drawable may have more pixels (high dpi).
    float sx = 1, sy = 1;
    if (window_) {
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        SDL_GetRendererOutputSize(sdl_renderer_, &dw, &dh);
        sx = static_cast<float>(dw) / std::max(1, ww);
        sy = static_cast<float>(dh) / std::max(1, wh);
    }
    const float px = wx * sx - vx_, py = wy * sy - vy_;
    return {px, static_cast<float>(vh_) - py};
}

bool SdlDisplay::pump() {
    if (options_.headless) return true;
    Input& in = input(engine_);
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: open = false; break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_SIZE_CHANGED: update_viewport(); break;
                    // A phone pauses an app sent to the background; a desktop window that is
                    // looked away from does the same.
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN: set_window_away(engine_, true); break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN: set_window_away(engine_, false); break;
                    default: break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                // Touches arrive as finger events too; the mouse copies of them are dropped.
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                if (e.type == SDL_MOUSEBUTTONDOWN) in.down(0, window_to_screen(e.button.x, e.button.y));
                else in.up(0, window_to_screen(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                in.move(0, window_to_screen(e.motion.x, e.motion.y));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: {
                int ww = 1, wh = 1;
                SDL_GetWindowSize(window_, &ww, &wh);
                const Vec2 p = window_to_screen(e.tfinger.x * ww, e.tfinger.y * wh);
                // SDL numbers fingers with large ids; the game wants small indices.
                const int index = static_cast<int>(e.tfinger.fingerId & 7);
                if (e.type == SDL_FINGERDOWN) in.down(index, p);
                else if (e.type == SDL_FINGERUP) in.up(index, p);
                else in.move(index, p);
                break;
            }
            case SDL_KEYDOWN:
                if (auto a = key_event_action(e)) in.press(*a);
                break;
            default:
                if (pads_) pads_->handle(e);
                break;
        }
    }
    return open;
}

void SdlDisplay::draw_frame() {
    update_viewport();
    const SDL_Rect vp{vx_, vy_, vw_, vh_};
    if (!options_.headless) {
        // The bars of the letterbox only: the game area is covered by the frame itself (its
        // opaque background or its clear colour), and in software a clear of the whole window
        // costs as much as drawing the background again.
        SDL_RenderSetViewport(sdl_renderer_, nullptr);
        SDL_SetRenderDrawColor(sdl_renderer_, 24, 18, 36, 255);
        SDL_SetRenderDrawBlendMode(sdl_renderer_, SDL_BLENDMODE_NONE);
        int dw = 0, dh = 0;
        SDL_GetRendererOutputSize(sdl_renderer_, &dw, &dh);
        const SDL_Rect bars[] = {{0, 0, vx_, dh}, {vx_ + vw_, 0, dw - vx_ - vw_, dh}, {vx_, 0, vw_, vy_}, {vx_, vy_ + vh_, vw_, dh - vy_ - vh_}};
        for (const SDL_Rect& bar : bars)
            if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(sdl_renderer_, &bar);
    }
    SDL_RenderSetViewport(sdl_renderer_, &vp);
    build_draw_list(engine_, list_);
    renderer_->draw(list_);
    if (++frames_drawn_ == 2 && !options_.headless && !TextRaster::library_loaded())
        font_loader_ = std::thread([] { TextRaster::load_library(); });
}

void SdlDisplay::end_frame() {
    SDL_RenderSetViewport(sdl_renderer_, nullptr);
    for (auto& c : screen(engine_).take_captures()) {
        auto img = renderer_->read(c.rect, vw_, vh_, vx_, vy_);
        if (c.done) c.done(std::move(img));
    }
    if (!options_.headless) SDL_RenderPresent(sdl_renderer_);
}

std::shared_ptr<Image> SdlDisplay::capture_all() {
    SDL_RenderSetViewport(sdl_renderer_, nullptr);
    return renderer_->read({0, 0, vw_, vh_}, vw_, vh_, vx_, vy_);
}

bool SdlDisplay::save_png(const std::filesystem::path& file) {
    auto img = capture_all();
    if (!img) return false;
    const auto bytes = encode_png(*img);
    if (bytes.empty()) return false;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        log::warn("screenshot: cannot write " + file.string());
        return false;
    }
    return true;
}

}  // namespace qt
