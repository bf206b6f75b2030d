/*
 * Settles how SDL draws and what it may reach on this desktop, and passes quit events on to
 * callbacks. The software-renderer choice takes the first answer it finds: the environment, the
 * device nodes, a line in a cache file, then a probe with a real OpenGL context. The display key
 * ties a cached answer to one run of the display server, and an empty key bypasses the cache for
 * both reading and writing. The outcomes are handed over as SDL hints and an environment variable,
 * so they have to be in place before the window opens. The close callbacks share one map, and a
 * single SDL event watch exists while that map has entries.
 */
#include "platform/sdl/desktop.hpp"

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "platform/log.hpp"

namespace qt {

namespace {

// Creates a throwaway context and searches the renderer name the driver reports for known software
// rasterisers. If video, the window, the context or the name cannot be had, the result is false,
// so the caller leaves SDL's renderer choice alone.
bool gl_is_software() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    bool soft = false;
    if (SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
        if (SDL_GLContext c = SDL_GL_CreateContext(w)) {
            using GetString = const unsigned char* (*)(unsigned);
            constexpr unsigned kGlRenderer = 0x1F01;
            // Looked up through SDL at run time, so this code needs no OpenGL header or link; the
            // context must be current, which creating it has ensured.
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

// SDL calls a watch as an event is queued, so the callbacks run before the main loop polls the
// quit, possibly on another thread. A callback must not remove its own handle, because the loop
// still stands on that map entry.
int on_event(void*, SDL_Event* event) {
    if (event->type == SDL_QUIT)
        for (auto& [id, fn] : watchers()) fn();
    return 0;
}

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The socket's inode and change time name one run of a local display server.
std::string socket_identity(const std::string& path) {
    struct stat st {};
    // An empty result means the socket cannot be identified, which makes opengl_display_key() give
    // up on the whole key.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

std::string x11_socket(const std::string& display) {
    // Local displays only: ":N", ":N.S" or "unix:N".
    std::string rest;
    if (display.rfind(':', 0) == 0) rest = display.substr(1);
    else if (display.rfind("unix:", 0) == 0) rest = display.substr(5);
    else return {};
    // With no dot, find() gives npos and the whole rest is taken. ":0.1" gives "0" and so
    // /tmp/.X11-unix/X0, while "host:0" has already returned empty.
    const std::string number = rest.substr(0, rest.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
    return "/tmp/.X11-unix/X" + number;
}

std::filesystem::path probe_cache_file() {
    std::filesystem::path base;
    if (const std::string xdg = env_or_empty("XDG_CACHE_HOME"); !xdg.empty()) base = xdg;
    else if (const std::string home = env_or_empty("HOME"); !home.empty()) base = std::filesystem::path(home) / ".cache";
    else return {};
    return base / "quarterturn" / "opengl-probe";
}

// A machine with no graphics device node has nothing for OpenGL to run on but a software
// rasteriser: the answer is known without loading a driver, which would keep about 50 MB of the
// driver's code and pools mapped for the rest of the run.
bool no_gpu_device() {
    std::error_code ec;
    // A missing or unreadable directory sets ec and falls through to the scan of /dev; only a
    // listing that worked and found an entry proves a device.
    if (!std::filesystem::is_empty("/dev/dri", ec) && !ec) return false;  // a DRM card or render node
    std::error_code listed;
    for (auto it = std::filesystem::directory_iterator("/dev", listed);
         !listed && it != std::filesystem::directory_iterator(); it.increment(listed))
        if (it->path().filename().string().rfind("nvidia", 0) == 0) return false;
    return !listed;  // /dev unreadable: not known, probe
}

bool gl_is_software_cached() {
    // Both checks come before the key and the file, so an answer cached earlier cannot override
    // them.
    if (env_or_empty("LIBGL_ALWAYS_SOFTWARE") == "1" || no_gpu_device()) return true;
    const std::string key = opengl_display_key();
    const std::filesystem::path file = key.empty() ? std::filesystem::path() : probe_cache_file();
    if (!file.empty())
        if (const auto known = remembered_software_gl(file, key)) return *known;
    const bool soft = gl_is_software();
    if (!file.empty()) remember_software_gl(file, key, soft);
    return soft;
}

}  // namespace

std::string opengl_display_key() {
    std::string key;
    const std::string wayland = env_or_empty("WAYLAND_DISPLAY");
    const std::string x11 = env_or_empty("DISPLAY");
    if (!wayland.empty()) {
        // A relative Wayland name is a socket inside the runtime directory: "wayland-0" under
        // /run/user/1000 becomes /run/user/1000/wayland-0.
        const std::string path = wayland[0] == '/' ? wayland : env_or_empty("XDG_RUNTIME_DIR") + "/" + wayland;
        const std::string id = socket_identity(path);
        // Every display named in the environment must be identified; a partial key could match
        // after the other server had restarted.
        if (id.empty()) return {};
        key += "wayland " + wayland + " " + id + " ";
    }
    if (!x11.empty()) {
        const std::string id = socket_identity(x11_socket(x11));
        if (id.empty()) return {};
        key += "x11 " + x11 + " " + id + " ";
    }
    if (key.empty()) return {};
    for (const char* name : {"SDL_VIDEODRIVER", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER", "MESA_LOADER_DRIVER_OVERRIDE",
                             "__GLX_VENDOR_LIBRARY_NAME", "__EGL_VENDOR_LIBRARY_FILENAMES", "LD_LIBRARY_PATH"})
        key += std::string(name) + "=" + env_or_empty(name) + " ";
    // The cache file splits lines at a tab and ends them at a newline, so neither may occur inside
    // a key.
    for (char& c : key)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return key;
}

std::optional<bool> remembered_software_gl(const std::filesystem::path& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    std::optional<bool> found;
    while (std::getline(in, line)) {
        const std::size_t tab = line.rfind('\t');
        if (tab == std::string::npos || line.compare(0, tab, key) != 0 || tab != key.size()) continue;
        const std::string answer = line.substr(tab + 1);
        // The scan goes on after a match, so if a key had several lines the last would win.
        if (answer == "software") found = true;
        else if (answer == "hardware") found = false;
        else return std::nullopt;  // a damaged line: probe again
    }
    return found;
}

void remember_software_gl(const std::filesystem::path& file, const std::string& key, bool software) {
    constexpr std::size_t kKept = 8;  // displays remembered besides this one
    std::vector<std::string> lines;
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line) && lines.size() < 64) {
            const std::size_t tab = line.rfind('\t');
            // Lines without a tab are dropped, and so is this key's old line; its new one goes to
            // the end, which keeps the file ordered from oldest to newest write.
            if (tab == std::string::npos || line.compare(0, tab, key) == 0) continue;
            lines.push_back(line);
        }
    }
    // Drops from the front, the oldest: with 10 other lines the first 2 go, and the file ends up
    // with 9 including the new one.
    if (lines.size() > kKept) lines.erase(lines.begin(), lines.end() - kKept);
    lines.push_back(key + "\t" + (software ? "software" : "hardware"));
    // A failure here is not checked, since it shows up when the temporary file cannot be opened
    // below.
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // Written aside and renamed over, so a start that reads it never sees half a file.
    const std::filesystem::path tmp = file.string() + ".new";
    {
        // The stream lives in its own block so that it is flushed and closed before the rename.
        std::ofstream out(tmp, std::ios::trunc);
        for (const std::string& l : lines) out << l << '\n';
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) std::filesystem::remove(tmp, ec);
}

bool prefer_software_renderer_on_software_gl() {
    // The variable is tested first, so a player's own choice also saves the cost of the probe.
    if (std::getenv("SDL_RENDER_DRIVER") || !gl_is_software_cached()) return false;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Keeps SDL from putting an accelerated texture behind the window surface that the software
    // renderer draws to.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    log::info("OpenGL is a software rasteriser here: drawing with SDL's software renderer");
    return true;
}

bool skip_absent_session_bus() {
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus) return false;
    std::error_code ec;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && std::filesystem::exists(std::filesystem::path(run) / "bus", ec))
        return false;
    // The bus library runs dbus-launch from its own folder, then from the PATH.
    auto runnable = [](const std::filesystem::path& p) { return ::access(p.c_str(), X_OK) == 0; };
    if (runnable("/usr/bin/dbus-launch") || runnable("/bin/dbus-launch")) return false;
    if (const char* path = std::getenv("PATH")) {
        // An empty entry in PATH means the current directory: "/a::/b" tries /a, then ".", then
        // /b.
        for (std::string_view rest = path; !rest.empty();) {
            const std::size_t colon = rest.find(':');
            const std::string_view dir = rest.substr(0, colon);
            if (runnable(std::filesystem::path(dir.empty() ? "." : dir) / "dbus-launch")) return false;
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // An address of a kind the library does not know: it gives up without a connection or a fork.
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0) == 0;
}

// This adds a count that nothing here releases, so the quit at the end of a later gl_is_software()
// leaves video open.
bool open_video_before_threads() { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

int watch_window_close(std::function<void()> fn) {
    static int next = 1;
    // Installed only for the first callback; a second watch would run the whole map twice for each
    // quit.
    if (watchers().empty()) SDL_AddEventWatch(on_event, nullptr);
    const int id = next++;
    watchers()[id] = std::move(fn);
    return id;
}

void stop_watching_close(int handle) {
    watchers().erase(handle);
    // The function and the null pointer must match those given to SDL_AddEventWatch, as SDL finds
    // the watch by that pair.
    if (watchers().empty()) SDL_DelEventWatch(on_event, nullptr);
}

}  // namespace qt
