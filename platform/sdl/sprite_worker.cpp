/*
 * Draws sprites on a thread of their own and passes the finished pixels back to the caller. A
 * request goes from the queue through the cache or the rasteriser into the finished map, where the
 * caller collects it in bulk or claims it by key. New pixels are also copied into a second queue
 * of cache writes, which is served only when no sprite is waiting or the worker is stopping. One
 * mutex guards both queues, the finished map and the note of what is being drawn; it is released
 * while drawing or writing.
 */
#include "platform/sdl/sprite_worker.hpp"

#include <SDL.h>

#include "platform/sdl/image_library.hpp"

namespace qt {

// A format without an alpha mask is opaque without a scan. Otherwise the pixels are converted to
// RGBA32, whose fourth byte in memory is alpha on either byte order. A failed conversion answers
// false, so the surface is treated as see-through.
bool surface_is_opaque(SDL_Surface* s) {
    if (!s->format->Amask) return true;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    if (!rgba) return false;
    bool opaque = true;
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h && opaque; ++y) {
        const auto* row = static_cast<const Uint8*>(rgba->pixels) + y * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x)
            if (row[x * 4 + 3] != 255) {
                opaque = false;
                break;
            }
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return opaque;
}

SDL_Surface* rasterise_sprite(const SpriteCache& cache, const std::filesystem::path& svg, const std::string& resource,
                              int w, int h, std::uint32_t format, bool& opaque, bool* rasterised) {
    if (rasterised) *rasterised = false;
    // Format 0 bypasses the cache both ways: nothing is looked up here and nothing is stored
    // below.
    if (format)
        if (SDL_Surface* kept = cache.load(svg, resource, w, h, format, opaque)) return kept;
    SDL_RWops* rw = SDL_RWFromFile(svg.c_str(), "rb");
    if (!rw) return nullptr;
    SDL_Surface* surface = image_load_svg_sized(rw, w, h);
    SDL_RWclose(rw);
    if (surface && format && surface->format->format != format) {
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, format, 0);
        SDL_FreeSurface(surface);
        surface = converted;
    }
    if (!surface) return nullptr;
    // Measured after the conversion, so the answer describes the pixels that are returned and
    // stored.
    opaque = surface_is_opaque(surface);
    if (rasterised) *rasterised = true;
    else if (format) cache.store(svg, resource, w, h, surface, opaque);
    return surface;
}

// The thread is the last member, so the mutex, queues and held formats all exist before run()
// starts.
SpriteWorker::SpriteWorker(const SpriteCache& cache, std::uint32_t format)
    : cache_(cache),
      format_(format),
      held_formats_{SDL_AllocFormat(SDL_PIXELFORMAT_RGBA32), format ? SDL_AllocFormat(format) : nullptr},
      thread_([this] { run(); }) {}

SpriteWorker::~SpriteWorker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();  // what was asked for is no longer needed; the writes still go out
    }
    wake_.notify_all();
    thread_.join();
    // After the join no other thread touches these, so no lock is taken. They are the results
    // nobody took.
    for (auto& [key, d] : done_)
        if (d.surface) SDL_FreeSurface(d.surface);
    for (SDL_PixelFormat* f : held_formats_)
        if (f) SDL_FreeFormat(f);
}

void SpriteWorker::keep(const std::filesystem::path& svg, const Key& key, SDL_Surface* copy, bool opaque) {
    if (!copy) return;
    {
        std::lock_guard lock(mutex_);
        keeps_.push_back({svg, key, copy, opaque});
    }
    wake_.notify_one();
}

void SpriteWorker::ask(const std::filesystem::path& svg, const Key& key) {
    {
        std::lock_guard lock(mutex_);
        if (stop_ || done_.count(key) || (busy_ && current_ == key)) return;
        for (const auto& q : queue_)
            if (q.first == key) return;
        queue_.emplace_back(key, svg);
    }
    wake_.notify_one();
}

std::size_t SpriteWorker::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

std::map<SpriteWorker::Key, SpriteWorker::Done> SpriteWorker::take_done() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

bool SpriteWorker::claim(const Key& key, Done& out) {
    std::unique_lock lock(mutex_);
    // A sprite still queued is withdrawn, so the caller can draw it at once without the worker
    // repeating it.
    for (auto it = queue_.begin(); it != queue_.end(); ++it)
        if (it->first == key) {
            queue_.erase(it);
            return false;
        }
    finished_.wait(lock, [&] { return !(busy_ && current_ == key); });
    auto it = done_.find(key);
    // Also reached when the drawing just waited for failed, since a null surface is never put in
    // the finished map.
    if (it == done_.end()) return false;
    out = it->second;
    done_.erase(it);
    return true;
}

void SpriteWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || !queue_.empty() || !keeps_.empty(); });
        // Once stopping, only writes are taken, one each round, until none is left.
        if (queue_.empty() || stop_) {
            if (keeps_.empty()) return;  // stopped, every write done
            Keep k = std::move(keeps_.front());
            keeps_.pop_front();
            lock.unlock();
            cache_.store(k.svg, std::get<0>(k.key), std::get<1>(k.key), std::get<2>(k.key), k.copy, k.opaque);
            SDL_FreeSurface(k.copy);
            lock.lock();
            continue;
        }
        auto [key, svg] = std::move(queue_.front());
        queue_.pop_front();
        current_ = key;
        busy_ = true;
        lock.unlock();
        // One sprite at a time, its document and intermediate surfaces freed before the next;
        // the pixels are handed over before they are written to the cache.
        Done d;
        bool fresh = false;
        d.surface =
            rasterise_sprite(cache_, svg, std::get<0>(key), std::get<1>(key), std::get<2>(key), format_, d.opaque, &fresh);
        // The taker may free the surface as soon as the lock is released, so the later write needs
        // pixels of its own.
        SDL_Surface* copy = fresh && d.surface ? SDL_DuplicateSurface(d.surface) : nullptr;
        lock.lock();
        busy_ = false;
        if (d.surface) done_.emplace(key, d);
        if (copy) keeps_.push_back({svg, key, copy, d.opaque});
        finished_.notify_all();
    }
}

}  // namespace qt
