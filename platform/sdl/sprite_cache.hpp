#pragma once
// Sprites rasterised once: the pixels of an SVG drawn at a size, kept in a file per sprite and
// size under the user's cache folder, so a later start (and the first board, with its dozens of
// new sprites) loads them instead of rasterising. Pixels are kept in the format the textures
// are made in. A file names its source's size and change time, and every field is checked when
// it is read: a damaged, cut or stale file is rasterised again and replaced.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

struct SDL_Surface;

namespace qt {

class SpriteCache {
public:
    // `dir` empty: nothing is kept.
    explicit SpriteCache(std::filesystem::path dir) : dir_(std::move(dir)) {}
    // $XDG_CACHE_HOME/quarterturn/sprites, or ~/.cache/quarterturn/sprites; empty with neither.
    static std::filesystem::path default_dir();

    // The kept pixels of `source` asked for at w x h (a drawing keeps its own shape, so they may
    // be smaller one way) in `format` (nullptr when none are kept, or
    // they are stale or damaged); `opaque` says whether every pixel is opaque. Pixels whose size
    // only their source knows (a line of text) are kept and asked for at 0 x 0: at their own size.
    SDL_Surface* load(const std::filesystem::path& source, const std::string& resource, int w, int h,
                      std::uint32_t format, bool& opaque) const;
    // The same in two steps, for pixels read straight into memory of the caller's (a texture's):
    // `open` checks the file's head and size and gives the kept size and opacity, `read_pixels`
    // reads the rows (4 bytes a pixel, `pitch` bytes apart) and closes it.
    struct Kept {
        int width = 0, height = 0;
        bool opaque = false;
        int fd = -1;
        std::filesystem::path file;
        std::uint64_t file_length = 0, pixels_at = 0;
        void* map = nullptr;
        std::size_t map_length = 0;
        Kept() = default;
        Kept(const Kept&) = delete;
        Kept& operator=(const Kept&) = delete;
        ~Kept();
    };
    bool open(const std::filesystem::path& source, const std::string& resource, int w, int h, std::uint32_t format,
              Kept& kept) const;
    bool read_pixels(Kept& kept, void* pixels, int pitch) const;
    // Or the rows mapped in place (width * 4 bytes apart), held until `kept` goes; nullptr on failure.
    const void* map_pixels(Kept& kept) const;
    // Keeps a surface (in the format it is in) for later loads. Failures are silent: the sprite
    // is rasterised again next time.
    void store(const std::filesystem::path& source, const std::string& resource, int w, int h, SDL_Surface* surface,
               bool opaque) const;

    std::filesystem::path file_for(const std::string& resource, int w, int h) const;

    // Sizes come and go (a panel that grows in is drawn at a new size each frame), so the folder
    // is held to `limit` bytes: past it, the files used longest ago go until it is at three
    // quarters. A file is counted as used when it is written or read.
    void set_limit(std::uintmax_t limit) { limit_ = limit; }
    void trim() const;

private:
    std::filesystem::path dir_;
    std::uintmax_t limit_ = 64u << 20;
    mutable std::atomic<unsigned> stores_{0};  // stores come from the sprite worker too
};

}  // namespace qt
