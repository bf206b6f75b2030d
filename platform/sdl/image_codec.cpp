// PNG and JPEG encoding and image decoding through SDL_image, loaded when first needed.
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "platform/log.hpp"
#include "platform/present/image.hpp"
#include "platform/sdl/image_library.hpp"
#include "platform/sdl/runtime_library.hpp"

namespace qt {

namespace {

// The SDL_image entry points this program calls, held as members beside the library they come
// from. The constructor's body runs after every member is set up, so complete() is asked once all
// of them have been looked up.
struct ImageLibrary {
    RuntimeLibrary lib{"libSDL2_image-2.0.so.0", "libSDL2_image.so", "libSDL2_image-2.0.0.dylib", "SDL2_image.dll"};
    QT_LIBRARY_FUNCTION(IMG_Load);
    QT_LIBRARY_FUNCTION(IMG_Load_RW);
    QT_LIBRARY_FUNCTION(IMG_LoadSizedSVG_RW);
    QT_LIBRARY_FUNCTION(IMG_SavePNG_RW);
    QT_LIBRARY_FUNCTION(IMG_SaveJPG_RW);
    QT_LIBRARY_FUNCTION(IMG_Quit);

    ImageLibrary() {
        if (!lib.complete()) log::warn("image: no usable SDL_image, no image is decoded or encoded: " + lib.error());
    }
};

// Tells image_library_quit whether anyone has asked for the library, since asking through
// image_library() would itself load it. It is also set when loading failed.
std::atomic<bool> image_library_loaded{false};

// Loaded by the first caller (the sprite worker or the main thread), kept for the run.
const ImageLibrary* image_library() {
    // A local static is constructed once even if two threads arrive together; the second waits. A
    // failed load is therefore warned about once and not tried again during the run.
    static const ImageLibrary library;
    image_library_loaded.store(true, std::memory_order_release);
    if (library.lib.complete()) return &library;
    // SDL keeps its error text per thread, so it is set on each failing call and not just at the
    // first load.
    SDL_SetError("SDL_image is not loaded: %s", library.lib.error().c_str());
    return nullptr;
}

}  // namespace

SDL_Surface* image_load_file(const char* path) {
    const ImageLibrary* l = image_library();
    return l ? l->IMG_Load(path) : nullptr;
}

SDL_Surface* image_load_rw(SDL_RWops* rw, bool free_source) {
    const ImageLibrary* l = image_library();
    if (!l) {
        // With free_source the caller has given `rw` away whatever happens, so it must be closed
        // here too when there is no library to do it.
        if (free_source && rw) SDL_RWclose(rw);
        return nullptr;
    }
    return l->IMG_Load_RW(rw, free_source ? 1 : 0);
}

SDL_Surface* image_load_svg_sized(SDL_RWops* rw, int width, int height) {
    const ImageLibrary* l = image_library();
    return l ? l->IMG_LoadSizedSVG_RW(rw, width, height) : nullptr;
}

int image_save_png(SDL_Surface* surface, SDL_RWops* rw) {
    const ImageLibrary* l = image_library();
    // The 0 tells SDL_image not to close `rw`; encode() closes it itself, and a 1 here would make
    // that a second close.
    return l ? l->IMG_SavePNG_RW(surface, rw, 0) : -1;
}

int image_save_jpeg(SDL_Surface* surface, SDL_RWops* rw, int quality) {
    const ImageLibrary* l = image_library();
    return l ? l->IMG_SaveJPG_RW(surface, rw, 0, quality) : -1;
}

void image_library_quit() {
    if (!image_library_loaded.load(std::memory_order_acquire)) return;
    // The flag alone does not mean success: after a failed load image_library() gives null and
    // there is nothing to quit.
    if (const ImageLibrary* l = image_library()) l->IMG_Quit();
}

namespace {

// An SDL_RWops that appends what is written to a byte vector (SDL2 has none that grows).
struct VectorSink {
    static Sint64 size(SDL_RWops* rw) { return static_cast<Sint64>(self(rw).size()); }
    // Moves the position without touching the bytes. With 100 bytes written, an offset of -4 from
    // the end gives 96. A place past the end is accepted, and one before the start is refused with
    // the position unchanged.
    static Sint64 seek(SDL_RWops* rw, Sint64 offset, int whence) {
        auto& v = self(rw);
        Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? pos(rw) : static_cast<Sint64>(v.size());
        const Sint64 p = base + offset;
        if (p < 0) return -1;
        pos(rw) = p;
        return p;
    }
    static size_t read(SDL_RWops*, void*, size_t, size_t) { return 0; }
    static size_t write(SDL_RWops* rw, const void* data, size_t size, size_t n) {
        auto& v = self(rw);
        const size_t bytes = size * n;
        const size_t at = static_cast<size_t>(pos(rw));
        // Grows only by what reaches past the end, so an encoder can go back and patch earlier
        // bytes: 4 bytes written at 8 in a vector of 10 replace two and extend it to 12. A gap
        // left by seeking past the end is filled with zeros.
        if (v.size() < at + bytes) v.resize(at + bytes);
        std::memcpy(v.data() + at, data, bytes);
        pos(rw) += static_cast<Sint64>(bytes);
        // SDL expects the number of objects written, not of bytes.
        return n;
    }
    // Frees only the SDL_RWops; the vector and the position belong to whoever called open_sink.
    static int close(SDL_RWops* rw) {
        SDL_FreeRW(rw);
        return 0;
    }
    static std::vector<std::uint8_t>& self(SDL_RWops* rw) {
        return *static_cast<std::vector<std::uint8_t>*>(rw->hidden.unknown.data1);
    }
    static Sint64& pos(SDL_RWops* rw) { return *static_cast<Sint64*>(rw->hidden.unknown.data2); }
};

// `out` and `position` are held by address, so both must outlive the returned stream.
SDL_RWops* open_sink(std::vector<std::uint8_t>& out, Sint64& position) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->size = VectorSink::size;
    rw->seek = VectorSink::seek;
    rw->read = VectorSink::read;
    rw->write = VectorSink::write;
    rw->close = VectorSink::close;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &out;
    rw->hidden.unknown.data2 = &position;
    return rw;
}

// The surface borrows the image's pixels, so the image must stay alive and unchanged until the
// surface is freed. Gives null for an empty image, for channels other than 3 or 4, or for fewer
// pixel bytes than the size calls for. Rows are taken as packed, width * channels bytes each.
SDL_Surface* surface_of(const Image& image) {
    if (image.empty() || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() < std::size_t(image.width) * image.height * image.channels)
        return nullptr;
    const Uint32 fmt = image.channels == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24;
    // SDL only reads the pixels while encoding.
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(image.pixels.data()), image.width, image.height,
                                              image.channels * 8, image.width * image.channels, fmt);
}

// Shared path of both encoders: wraps the image as a surface, lets `save` write it into a growing
// vector and closes the stream. `save` must return 0 for success and leave the stream open. An
// empty result means failure.
template <class Save>
std::vector<std::uint8_t> encode(const Image& image, const char* what, Save save) {
    std::vector<std::uint8_t> out;
    SDL_Surface* s = surface_of(image);
    if (!s) {
        log::warn(std::string(what) + ": not an image to encode");
        return out;
    }
    Sint64 position = 0;
    SDL_RWops* rw = open_sink(out, position);
    const int rc = rw ? save(s, rw) : -1;
    if (rw) SDL_RWclose(rw);
    SDL_FreeSurface(s);
    if (rc != 0) {
        log::warn(std::string(what) + " encoding failed: " + SDL_GetError());
        // A failed save may have written part of a picture, which must not pass for a whole one.
        out.clear();
    }
    return out;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
    return encode(image, "PNG", [](SDL_Surface* s, SDL_RWops* rw) { return image_save_png(s, rw); });
}

std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality) {
    quality = std::clamp(quality, 1, 100);
    return encode(image, "JPEG", [quality](SDL_Surface* s, SDL_RWops* rw) { return image_save_jpeg(s, rw, quality); });
}

std::optional<Image> decode_image(std::span<const std::uint8_t> bytes) {
    // SDL takes the length as an int, so a larger span is refused before the cast could cut it
    // short.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return std::nullopt;
    // Passing true hands `rw` over, so no path below closes it.
    SDL_Surface* s = image_load_rw(rw, true);
    if (!s) {
        // IMG_GetError is a macro for SDL_GetError, so it works without the library and then gives
        // the reason image_library() set.
        log::warn(std::string("image: cannot decode: ") + IMG_GetError());
        return std::nullopt;
    }
    // Whatever the file's own format, callers get four channels in R, G, B, A byte order.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(s);
    if (!rgba) return std::nullopt;
    Image img(rgba->w, rgba->h, 4);
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may be larger than width * 4, while Image rows
    // have no padding.
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(&img.pixels[std::size_t(y) * rgba->w * 4], static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                    std::size_t(rgba->w) * 4);
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return img;
}

}  // namespace qt
