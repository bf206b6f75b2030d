/*
 * Turns a line of text into pixels, trying the sprite cache before SDL_ttf so that a kept line
 * needs no font library. Each request finds its font file, looks for the kept line, and only then
 * loads the library, opens the font and draws. Font files and opened fonts are remembered,
 * failures included, in maps without a lock, so one TextRaster must not be used by two threads at
 * once. Loading the library touches none of those maps and may run on another thread.
 */
#include "platform/sdl/text_raster.hpp"

#include <SDL.h>
#include <SDL_ttf.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "platform/log.hpp"
#include "platform/sdl/runtime_library.hpp"
#include "platform/sdl/sprite_cache.hpp"

namespace qt {

namespace {

struct FontLibrary {
    RuntimeLibrary lib{"libSDL2_ttf-2.0.so.0", "libSDL2_ttf.so", "libSDL2_ttf-2.0.0.dylib", "SDL2_ttf.dll"};
    QT_LIBRARY_FUNCTION(TTF_Init);
    QT_LIBRARY_FUNCTION(TTF_WasInit);
    QT_LIBRARY_FUNCTION(TTF_OpenFont);
    QT_LIBRARY_FUNCTION(TTF_CloseFont);
    QT_LIBRARY_FUNCTION(TTF_RenderUTF8_Blended);
    bool ready = false;

    FontLibrary() {
        if (!lib.complete()) {
            log::warn("renderer: no text, no usable SDL_ttf: " + lib.error());
            return;
        }
        ready = TTF_WasInit() || TTF_Init() == 0;
        if (!ready) log::warn(std::string("renderer: no text, SDL_ttf failed: ") + SDL_GetError());
    }
};

// Set once loading has been tried, whether or not the library proved usable.
std::atomic<bool> font_library_loaded{false};

// Loaded by the first line that is not kept, then kept for the run; null when it cannot be used.
const FontLibrary* font_library() {
    // A local static is built once, and a second thread arriving meanwhile waits for it. A failure
    // is therefore also final for the run, and warned of once.
    static const FontLibrary library;
    font_library_loaded.store(true, std::memory_order_release);
    return library.ready ? &library : nullptr;
}

}  // namespace

// Tries the exact face, the bare family name, DejaVuSans in the same weight, then any .ttf. Each
// try may walk both font roots in full, which is why font_file() remembers the answer.
std::string find_font_file(const std::string& family, bool bold) {
    namespace fs = std::filesystem;
    // The first font file under the roots that `wanted` accepts.
    auto first_font = [&](auto&& wanted) -> std::string {
        for (const char* root : {"/usr/share/fonts", "/usr/local/share/fonts"}) {
            std::error_code ec;
            if (!fs::is_directory(root, ec)) continue;
            for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
                 it != fs::recursive_directory_iterator(); it.increment(ec)) {
                // An error ends the walk of this root only; the next root is still searched.
                if (ec) break;
                const fs::path& p = it->path();
                if (p.extension() == ".ttf" && wanted(p)) return p.string();
            }
        }
        return {};
    };
    auto find_named = [&](const std::string& stem) {
        return first_font([&](const fs::path& p) { return p.stem() == stem; });
    };
    // "Comfortaa" gives "Comfortaa-Regular", or "Comfortaa-Bold" when bold; plain "DejaVuSans"
    // stays as it is, having no suffix.
    const std::string want = family + (bold ? "-Bold" : (family == "DejaVuSans" ? "" : "-Regular"));
    if (auto f = find_named(want); !f.empty()) return f;
    if (auto f = find_named(family); !f.empty()) return f;
    if (auto f = find_named(bold ? "DejaVuSans-Bold" : "DejaVuSans"); !f.empty()) return f;
    return first_font([](const fs::path&) { return true; });  // any font at all
}

TextRaster::~TextRaster() {
    // With no font entries there is nothing to close, and asking for the library here would load
    // it for nothing.
    if (fonts_.empty()) return;
    if (const FontLibrary* ttf = font_library())
        for (auto& [key, f] : fonts_)
            if (f) ttf->TTF_CloseFont(f);
}

bool TextRaster::library_loaded() { return font_library_loaded.load(std::memory_order_acquire); }

void TextRaster::load_library() { font_library(); }

const std::string& TextRaster::font_file(const std::string& family, bool bold) {
    // The folder walk runs once per face; sizes of one face share its file.
    const auto key = std::make_pair(family.empty() ? std::string("Comfortaa") : family, bold);
    auto it = font_files_.find(key);
    // An empty result is stored too, so a missing font is not searched for again. Map entries do
    // not move, so the returned reference outlives later insertions.
    if (it == font_files_.end()) it = font_files_.emplace(key, find_font_file(key.first, bold)).first;
    return it->second;
}

SDL_Surface* TextRaster::render(const std::string& family, bool bold, int points, const std::string& line,
                                std::uint32_t rgb, bool keep) {
    const std::string& file = font_file(family, bold);
    const auto font_key = std::make_tuple(family, bold, points);
    auto open = fonts_.find(font_key);
    // A null entry marks a font that failed before: later calls return here without another
    // warning or attempt.
    if (file.empty() || (open != fonts_.end() && !open->second)) {
        if (open == fonts_.end()) {
            log::warn("renderer: no font for \"" + family + "\"");
            fonts_.emplace(font_key, nullptr);
        }
        return nullptr;
    }
    // Kept lines are named by everything that makes their pixels.
    char head[48];
    // Bold at 24 points in 0xFF8000 gives "|b|24|ff8000|". The mask drops the top byte, which has
    // no part in the colour.
    std::snprintf(head, sizeof head, "|%c|%d|%06x|", bold ? 'b' : 'r', points, static_cast<unsigned>(rgb & 0xffffff));
    const std::string resource = "text:" + file + head + line;
    bool opaque = false;
    // Size 0 x 0 asks for the line at its own size, which is not known before it is drawn.
    if (SDL_Surface* kept = kept_.load(file, resource, 0, 0, SDL_PIXELFORMAT_ARGB8888, opaque)) return kept;

    const FontLibrary* ttf = font_library();
    if (!ttf) return nullptr;
    if (open == fonts_.end()) {
        TTF_Font* f = ttf->TTF_OpenFont(file.c_str(), points);
        if (!f) log::warn("renderer: no font for \"" + family + "\"");
        open = fonts_.emplace(font_key, f).first;
    }
    if (!open->second) return nullptr;
    // The casts keep the low byte of each shift: 0xFF8000 gives 255, 128 and 0.
    const SDL_Color ink{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 255};
    SDL_Surface* s = ttf->TTF_RenderUTF8_Blended(open->second, line.c_str(), ink);
    // Only ARGB8888 is stored because the lookup above asks for that format. The surface still
    // goes to the caller, stored or not.
    if (s && keep && s->format->format == SDL_PIXELFORMAT_ARGB8888) kept_.store(file, resource, 0, 0, s, false);
    return s;
}

}  // namespace qt
