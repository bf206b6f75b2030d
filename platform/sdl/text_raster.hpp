#pragma once
// Lines of text drawn into pixels with SDL_ttf, which is loaded when a line is first drawn
// (platform/sdl/runtime_library.hpp) rather than linked: with its font engine, shaper and their
// own libraries it is a tenth of the libraries a start maps. The lines of the first frame are kept
// in the sprite cache (keyed by font file, bold, size, colour and text, checked against the font
// file's size and time like a kept sprite), so a later start draws its first frame from them
// without loading the library; any line not kept loads it then.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>

struct SDL_Surface;
typedef struct _TTF_Font TTF_Font;

namespace qt {

class SpriteCache;

class TextRaster {
public:
    // `kept`: where lines are kept between runs (a cache with no folder, as off-screen, keeps none).
    explicit TextRaster(const SpriteCache& kept) : kept_(kept) {}
    ~TextRaster();
    TextRaster(const TextRaster&) = delete;
    TextRaster& operator=(const TextRaster&) = delete;

    // `line` in the face `family` ("Comfortaa" when empty), bold or not, at `points`, in the
    // colour 0xRRGGBB: an ARGB8888 surface the caller frees, or nullptr when there is no font or
    // no font library. With `keep` a line drawn anew is also written to the cache.
    SDL_Surface* render(const std::string& family, bool bold, int points, const std::string& line, std::uint32_t rgb,
                        bool keep);

    // Whether this process has loaded SDL_ttf.
    static bool library_loaded();
    // Loads it now, from a worker, so that the first line not kept does not wait on it in a frame.
    static void load_library();

private:
    const std::string& font_file(const std::string& family, bool bold);

    const SpriteCache& kept_;
    std::map<std::tuple<std::string, bool, int>, TTF_Font*> fonts_;  // null: the font would not open
    std::map<std::pair<std::string, bool>, std::string> font_files_;  // empty: none found
};

// The file of a font by family name ("Comfortaa", "DejaVuSans"), searched under the system's
// font folders; falls back to DejaVuSans, then to any .ttf found. Empty when there is none.
std::string find_font_file(const std::string& family, bool bold);

}  // namespace qt
