#pragma once
// Sprites rasterised ahead of their first use on a thread of their own. The renderer names the
// sprites and sizes a screen is about to ask for; the worker draws them one at a time (through the
// sprite cache, as a synchronous load does) and hands the finished pixels back, and the renderer
// makes the textures on its own thread. A sprite asked for before it is done is taken off the
// queue and drawn at once, or, when the worker is already drawing it, waited for.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "platform/sdl/sprite_cache.hpp"

struct SDL_Surface;
struct SDL_PixelFormat;

namespace qt {

// The pixels of the SVG `svg` drawn at w x h: from `cache` when it has them, otherwise rasterised,
// converted to `format` (0: as rasterised) and kept in the cache. `opaque` says whether every pixel
// is. Safe on any thread. nullptr when the file cannot be drawn. With `rasterised` the new pixels
// are not kept: it says whether they are new, for the caller to keep them later.
SDL_Surface* rasterise_sprite(const SpriteCache& cache, const std::filesystem::path& svg, const std::string& resource,
                              int w, int h, std::uint32_t format, bool& opaque, bool* rasterised = nullptr);
// Whether every pixel of `s` is opaque.
bool surface_is_opaque(SDL_Surface* s);

class SpriteWorker {
public:
    using Key = std::tuple<std::string, int, int>;  // resource, width, height
    struct Done {
        SDL_Surface* surface = nullptr;  // owned by the taker
        bool opaque = false;
    };

    SpriteWorker(const SpriteCache& cache, std::uint32_t format);
    ~SpriteWorker();  // stops after the sprite being drawn; what is left is freed
    SpriteWorker(const SpriteWorker&) = delete;
    SpriteWorker& operator=(const SpriteWorker&) = delete;

    // Queues a sprite unless it is queued, being drawn or done already.
    void ask(const std::filesystem::path& svg, const Key& key);
    // Writes `copy` (taken over) into the cache on the worker, after the sprites asked for: a file
    // write can stall on a busy disk, and no frame waits for it. Left-over writes are done before
    // the worker stops.
    void keep(const std::filesystem::path& svg, const Key& key, SDL_Surface* copy, bool opaque);
    // How many are queued or being drawn (the renderer keeps this small).
    std::size_t pending() const;
    // Everything finished so far, handed over.
    std::map<Key, Done> take_done();
    // For a sprite needed now: its finished pixels, waiting when it is being drawn; false when the
    // worker never had it (taken off the queue if it was waiting there).
    bool claim(const Key& key, Done& out);

private:
    void run();

    const SpriteCache& cache_;
    std::uint32_t format_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::deque<std::pair<Key, std::filesystem::path>> queue_;
    std::map<Key, Done> done_;
    struct Keep {
        std::filesystem::path svg;
        Key key;
        SDL_Surface* copy;
        bool opaque;
    };
    std::deque<Keep> keeps_;
    Key current_;
    bool busy_ = false;
    bool stop_ = false;
    // SDL shares one description per pixel format among all surfaces, made on first use and
    // guarded by a lock of its own; the ones the worker's surfaces use are made here, before the
    // thread starts, and held until it ends, so none is made or freed while both threads use it.
    SDL_PixelFormat* held_formats_[2] = {nullptr, nullptr};
    std::thread thread_;
};

}  // namespace qt
