// Sprites and lines of text kept between runs: read back as they were kept, and every damaged or
// stale file missed (a line is then drawn again).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>

#include <unistd.h>

#include "platform/sdl/sprite_cache.hpp"
#include "platform/sdl/text_raster.hpp"

namespace qt {
namespace {

namespace fs = std::filesystem;

class SpriteCacheTest : public ::testing::Test {
protected:
    SpriteCacheTest() : dir(fs::temp_directory_path() / ("qt-sprites-" + std::to_string(::getpid()))), cache(dir / "c") {
        fs::remove_all(dir);
        fs::create_directories(dir);
        source = dir / "Candy.svg";
        std::ofstream(source) << "<svg/>";
        surface = SDL_CreateRGBSurfaceWithFormat(0, 5, 3, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_LockSurface(surface);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch)[x] = 0x80000000u | (y * 16 + x);
        SDL_UnlockSurface(surface);
    }
    ~SpriteCacheTest() override {
        SDL_FreeSurface(surface);
        fs::remove_all(dir);
    }
    SDL_Surface* load(int w = 5, int h = 3, Uint32 format = SDL_PIXELFORMAT_ARGB8888) {
        bool opaque = true;
        return cache.load(source, "Sprites/Candy", w, h, format, opaque);
    }
    static bool same_pixels(SDL_Surface* a, SDL_Surface* b) {
        for (int y = 0; y < a->h; ++y)
            if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch, a->w * 4))
                return false;
        return true;
    }
    fs::path dir, source;
    SpriteCache cache;
    SDL_Surface* surface = nullptr;
};

TEST_F(SpriteCacheTest, KeptPixelsComeBackWithTheirOpacity) {
    EXPECT_EQ(load(), nullptr);  // nothing kept yet
    cache.store(source, "Sprites/Candy", 5, 3, surface, false);
    bool opaque = true;
    SDL_Surface* back = cache.load(source, "Sprites/Candy", 5, 3, SDL_PIXELFORMAT_ARGB8888, opaque);
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(opaque);
    EXPECT_TRUE(same_pixels(surface, back));
    SDL_FreeSurface(back);
    // Mapped in place (as a texture is made from it), the same rows and opacity.
    {
        SpriteCache::Kept kept;
        ASSERT_TRUE(cache.open(source, "Sprites/Candy", 5, 3, SDL_PIXELFORMAT_ARGB8888, kept));
        EXPECT_EQ(kept.width, 5);
        EXPECT_FALSE(kept.opaque);
        const auto* rows = static_cast<const Uint8*>(cache.map_pixels(kept));
        ASSERT_NE(rows, nullptr);
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(rows + y * 20, static_cast<Uint8*>(surface->pixels) + y * surface->pitch, 20), 0) << y;
    }
    // Another size, format or sprite is another entry.
    EXPECT_EQ(load(5, 4), nullptr);
    EXPECT_EQ(load(5, 3, SDL_PIXELFORMAT_ABGR8888), nullptr);
    bool o = false;
    EXPECT_EQ(cache.load(source, "Sprites/Other", 5, 3, SDL_PIXELFORMAT_ARGB8888, o), nullptr);
    // A drawing keeps its shape: asked for 9 x 3, it came out 5 x 3, and comes back so.
    cache.store(source, "Sprites/Candy", 9, 3, surface, true);
    SDL_Surface* shaped = cache.load(source, "Sprites/Candy", 9, 3, SDL_PIXELFORMAT_ARGB8888, o);
    ASSERT_NE(shaped, nullptr);
    EXPECT_EQ(shaped->w, 5);
    EXPECT_TRUE(o);
    EXPECT_TRUE(same_pixels(surface, shaped));
    SDL_FreeSurface(shaped);
}

TEST_F(SpriteCacheTest, DamagedOrStaleFilesAreMissed) {
    const fs::path file = cache.file_for("Sprites/Candy", 5, 3);
    struct Case {
        const char* what;
        std::function<void()> harm;
    };
    const Case cases[] = {
        {"cut short", [&] { fs::resize_file(file, fs::file_size(file) - 1); }},
        {"longer than it says", [&] { std::ofstream(file, std::ios::app | std::ios::binary) << 'x'; }},
        {"magic overwritten", [&] { std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write("XXXX", 4); }},
        {"emptied", [&] { std::ofstream(file, std::ios::trunc); }},
        {"source changed", [&] { std::ofstream(source, std::ios::app) << " "; }},
        {"source touched",
         [&] { fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5)); }},
        {"source gone", [&] { fs::remove(source); }},
    };
    for (const Case& c : cases) {
        std::ofstream(source, std::ios::trunc) << "<svg/>";
        cache.store(source, "Sprites/Candy", 5, 3, surface, true);
        SDL_Surface* before = load();
        ASSERT_NE(before, nullptr) << c.what;
        SDL_FreeSurface(before);
        c.harm();
        EXPECT_EQ(load(), nullptr) << c.what;
    }
}

TEST_F(SpriteCacheTest, FolderIsHeldToItsLimitDroppingTheLeastRecentlyUsed) {
    cache.set_limit(400);  // room for three 5 x 3 sprites (about 120 bytes each)
    for (int i = 0; i < 4; ++i) cache.store(source, "Sprites/S" + std::to_string(i), 5, 3, surface, true);
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < 4; ++i) fs::last_write_time(cache.file_for("Sprites/S" + std::to_string(i), 5, 3), old_time);
    bool opaque = false;
    SDL_Surface* used = cache.load(source, "Sprites/S0", 5, 3, SDL_PIXELFORMAT_ARGB8888, opaque);  // used now
    ASSERT_NE(used, nullptr);
    SDL_FreeSurface(used);
    cache.store(source, "Sprites/S4", 5, 3, surface, true);
    cache.trim();
    EXPECT_TRUE(fs::exists(cache.file_for("Sprites/S0", 5, 3)));
    EXPECT_TRUE(fs::exists(cache.file_for("Sprites/S4", 5, 3)));
    int left = 0;
    for (auto& e : fs::directory_iterator(dir / "c")) left += e.path().extension() == ".px";
    EXPECT_LE(left, 3);
}

TEST_F(SpriteCacheTest, NoFolderKeepsNothing) {
    SpriteCache none{fs::path()};
    none.store(source, "Sprites/Candy", 5, 3, surface, true);
    bool opaque = false;
    EXPECT_EQ(none.load(source, "Sprites/Candy", 5, 3, SDL_PIXELFORMAT_ARGB8888, opaque), nullptr);
}

TEST_F(SpriteCacheTest, PixelsOfTheirOwnSizeAreKeptAtIt) {
    // A line of text is asked for at 0 x 0: it comes back at the size it was drawn.
    cache.store(source, "text:Candy", 0, 0, surface, false);
    bool opaque = true;
    SDL_Surface* back = cache.load(source, "text:Candy", 0, 0, SDL_PIXELFORMAT_ARGB8888, opaque);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, 5);
    EXPECT_EQ(back->h, 3);
    EXPECT_FALSE(opaque);
    EXPECT_TRUE(same_pixels(surface, back));
    SDL_FreeSurface(back);
    EXPECT_EQ(cache.load(source, "text:Candy", 5, 3, SDL_PIXELFORMAT_ARGB8888, opaque), nullptr);  // another entry
    // A sized file put in its place says another size than its own: missed.
    cache.store(source, "text:Candy", 9, 3, surface, false);
    fs::copy_file(cache.file_for("text:Candy", 9, 3), cache.file_for("text:Candy", 0, 0), fs::copy_options::overwrite_existing);
    EXPECT_EQ(cache.load(source, "text:Candy", 0, 0, SDL_PIXELFORMAT_ARGB8888, opaque), nullptr);
}

// A line of the first frame is kept, and the next start's raster draws it from its file; a file
// damaged or of another font is drawn again, to the same pixels.
TEST_F(SpriteCacheTest, LinesOfTextAreKeptAndDrawnAgainWhenDamaged) {
    const std::string font = find_font_file("DejaVuSans", false);
    if (font.empty()) GTEST_SKIP() << "no font installed";
    auto draw = [&](bool keep, std::uint32_t rgb = 0x204080) {
        TextRaster raster(cache);
        return raster.render("DejaVuSans", false, 18, "Level 12", rgb, keep);
    };
    auto kept_files = [&] {
        int n = 0;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir / "c", ec)) n += e.path().extension() == ".px";
        return n;
    };
    SDL_Surface* drawn = draw(false);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->format->format, SDL_PIXELFORMAT_ARGB8888);
    EXPECT_EQ(kept_files(), 0);  // not asked to keep it
    SDL_FreeSurface(draw(true));
    ASSERT_EQ(kept_files(), 1);
    fs::path file;
    for (auto& e : fs::directory_iterator(dir / "c")) file = e.path();

    // Drawn from the file: a pixel changed in it (the file still whole) shows.
    SDL_Surface* from_file = draw(false);
    ASSERT_NE(from_file, nullptr);
    EXPECT_TRUE(same_pixels(drawn, from_file));
    SDL_FreeSurface(from_file);
    const auto length = fs::file_size(file);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(length - 4));
        f.write("\x01\x02\x03\x04", 4);
    }
    SDL_Surface* marked = draw(false);
    ASSERT_NE(marked, nullptr);
    EXPECT_FALSE(same_pixels(drawn, marked));
    SDL_FreeSurface(marked);

    // Cut short, or overwritten with noise: drawn again, the same as first drawn.
    for (const char* harm : {"cut", "noise"}) {
        if (std::string(harm) == "cut") fs::resize_file(file, length / 2);
        else {
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            for (std::uintmax_t i = 0; i < length; ++i) f.put(static_cast<char>(i * 131 + 7));
        }
        SDL_Surface* again = draw(true);
        ASSERT_NE(again, nullptr) << harm;
        EXPECT_TRUE(again->w == drawn->w && again->h == drawn->h && same_pixels(drawn, again)) << harm;
        SDL_FreeSurface(again);
        EXPECT_EQ(fs::file_size(file), length) << harm;  // and kept whole again
    }
    // Another colour is another line.
    SDL_Surface* red = draw(false, 0xff0000);
    ASSERT_NE(red, nullptr);
    EXPECT_FALSE(same_pixels(drawn, red));
    SDL_FreeSurface(red);
    SDL_FreeSurface(drawn);
}

}  // namespace
}  // namespace qt
