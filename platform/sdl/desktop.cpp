#include "platform/sdl/desktop.hpp"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/log.hpp"

namespace qt {

namespace {

bool gl_is_software() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    bool soft = false;
    if (SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
        if (SDL_GLContext c = SDL_GL_CreateContext(w)) {
            using GetString = const unsigned char* (*)(unsigned);
            constexpr unsigned kGlRenderer = 0x1F01;
            if (auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
                if (const auto* name = reinterpret_cast<const char*>(get(kGlRenderer)))
                    soft = std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                           std::strstr(name, "Software Rasterizer");
            SDL_GL_DeleteContext(c);
        }
        SDL_DestroyWindow(w);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return soft;
}

std::map<int, std::function<void()>>& watchers() {
    static std::map<int, std::function<void()>> w;
    return w;
}

int on_event(void*, SDL_Event* event) {
    if (event->type == SDL_QUIT)
        for (auto& [id, fn] : watchers()) fn();
    return 0;
}

}  // namespace

bool prefer_software_renderer_on_software_gl() {
    if (std::getenv("SDL_RENDER_DRIVER") || !gl_is_software()) return false;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    log::info("OpenGL is a software rasteriser here: drawing with SDL's software renderer");
    return true;
}

int watch_window_close(std::function<void()> fn) {
    static int next = 1;
    if (watchers().empty()) SDL_AddEventWatch(on_event, nullptr);
    const int id = next++;
    watchers()[id] = std::move(fn);
    return id;
}

void stop_watching_close(int handle) {
    watchers().erase(handle);
    if (watchers().empty()) SDL_DelEventWatch(on_event, nullptr);
}

}  // namespace qt
