// art_preview: rasterises every SVG sprite through SDL_image (the same rasteriser the game uses)
// and writes a contact sheet and a board mock as PNG. Runs without a display: everything is drawn
// on software surfaces, no window is opened.
//
//   art_preview --sprites assets/Sprites --out docs/art/gallery.png
//               [--board docs/art/board_mock.png] [--parts DIR] [--font FILE.ttf]
//
// Exit status: 0 when every sprite loaded and drew something; 1 when one failed to load or came out
// fully transparent (the rasteriser skips what it does not understand, so an empty picture is the
// usual sign of an unsupported SVG feature); 2 on bad arguments or output errors.

#include <SDL.h>
#include <SDL_image.h>
#ifdef QT_ART_PREVIEW_TTF
#include <SDL_ttf.h>
#endif

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/command_line.hpp"

namespace fs = std::filesystem;

namespace qt {
namespace {

// Loads the SVG files below a folder into a vector of Sprite, then composes them by plain blits
// onto opaque canvases that are saved as PNG. main fills Options and brings SDL up, run loads and
// checks the files, and Gallery looks sprites up by name and paints, with Labeller adding text
// where a font is available. Gallery holds raw pointers into the vector and a reference to the
// Labeller, so both must outlive it and the vector must not grow once it is built. Surfaces belong
// to unique_ptrs using this deleter, and run's are gone before main shuts SDL down.
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Interface units per world unit: a candy is one world unit, 64 x 64.
constexpr int kUnit = 64;
// Each letter is also the name of a sprite, and the order here sets the columns of candies_big and
// the rows of face_grid. Gallery::others leaves these names out of its grid, so a letter added
// here moves from that grid to the candy sections.
constexpr std::array<char, 6> kColours = {'B', 'R', 'G', 'O', 'P', 'Y'};

// One loaded SVG. The path is kept beside the pixels so that other sizes are rasterised afresh
// from the vector source by load_sized instead of stretching the natural surface. run drops files
// that fail to load, so natural is not null in the sprites Gallery sees.
struct Sprite {
    std::string name;  // resource name without the "Sprites/" prefix, e.g. "Eye/03"
    fs::path path;
    Surface natural;   // drawn at the size of its width/height attributes
};

// Paths from the command line. An empty board or parts means that output is skipped, while sprites
// and out are required by main's parser.
struct Options {
    fs::path sprites;
    fs::path out;
    fs::path board;
    fs::path parts;
    fs::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
};

// Returns an opaque canvas, or null when SDL cannot create it. A new surface starts fully
// transparent, so the fill is what gives the saved PNG its background; SDL_MapRGB sets full alpha
// on this format, and bg.a is not used.
Surface make_canvas(int w, int h, SDL_Color bg) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (s) {
        SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, bg.r, bg.g, bg.b));
    }
    return s;
}

// Rasterises an SVG at w x h pixels (0 for one of them keeps the aspect ratio).
Surface load_sized(const fs::path& path, int w, int h) {
    SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
    if (!rw) {
        return nullptr;
    }
    Surface s(IMG_LoadSizedSVG_RW(rw, w, h));
    // IMG_LoadSizedSVG_RW leaves the stream open, so it is closed here whether or not the
    // rasterising worked. The surface does not depend on the stream afterwards.
    SDL_RWclose(rw);
    return s;
}

// Tells whether at least one pixel is more than barely opaque. It works on a converted copy, so
// the caller's surface keeps its format, and a failed conversion counts as nothing visible, which
// run reports as a broken sprite.
bool has_visible_pixels(SDL_Surface* s) {
    Surface argb(SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) {
        return false;
    }
    SDL_LockSurface(argb.get());
    bool seen = false;
    for (int y = 0; y < argb->h && !seen; ++y) {
        // Rows are pitch bytes apart, which may be more than 4 * w because of padding, so the row
        // start is found in bytes before the cast to pixels.
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
        for (int x = 0; x < argb->w; ++x) {
            // In ARGB8888 alpha is the top byte, so the shift leaves 0 to 255. Values up to 8 are
            // treated as empty: a pixel of 0x08FFFFFF does not count, one of 0x09000000 does.
            if ((row[x] >> 24) > 8) {
                seen = true;
                break;
            }
        }
    }
    SDL_UnlockSurface(argb.get());
    return seen;
}

// Draws src at its own size with its top-left at (x, y), clipped to dst. Blending is set on src
// and stays set; without it, transparent pixels would overwrite the background. SDL writes the
// clipped area back into the rectangle, which is why a local one is used.
void blit(SDL_Surface* src, SDL_Surface* dst, int x, int y) {
    SDL_Rect r{x, y, src->w, src->h};
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(src, nullptr, dst, &r);
}

// Draws centred on (cx, cy).
void blit_centred(SDL_Surface* src, SDL_Surface* dst, int cx, int cy) {
    // Halves are rounded down: a sprite 65 px wide centred on 100 starts at 68 and covers 68 to
    // 132.
    blit(src, dst, cx - src->w / 2, cy - src->h / 2);
}

// Draws text when the program is built with SDL_ttf and a font opens; otherwise draw does nothing
// and returns 0, so callers need no checks of their own. The sheets' layout does not depend on the
// returned height, so labelled and unlabelled sheets have the same size.
class Labeller {
public:
    explicit Labeller(const fs::path& font_file) {
#ifdef QT_ART_PREVIEW_TTF
        // If SDL_ttf does not start, both font pointers stay null, and draw takes that as the sign
        // to skip the text. A missing font is reported but does not change the exit status.
        if (TTF_Init() == 0) {
            font_ = TTF_OpenFont(font_file.c_str(), 13);
            big_ = TTF_OpenFont(font_file.c_str(), 22);
        }
        if (!font_) {
            std::fprintf(stderr, "art_preview: no font at %s, the sheet is unlabelled\n", font_file.c_str());
        }
#else
        (void)font_file;
#endif
    }
    ~Labeller() {
#ifdef QT_ART_PREVIEW_TTF
        // Fonts have to be closed while SDL_ttf is still running, so TTF_Quit comes last.
        if (font_) TTF_CloseFont(font_);
        if (big_) TTF_CloseFont(big_);
        TTF_Quit();
#endif
    }
    // The font pointers are owned, and a copy would close them a second time.
    Labeller(const Labeller&) = delete;
    Labeller& operator=(const Labeller&) = delete;

    // Draws text with its top-left at (x, y); returns the height used (0 without a font).
    int draw(SDL_Surface* dst, const std::string& text, int x, int y, SDL_Color c, bool big = false) {
#ifdef QT_ART_PREVIEW_TTF
        TTF_Font* f = big ? big_ : font_;
        // Empty text is turned away here because SDL_ttf reports zero-width text as an error.
        if (!f || text.empty()) return 0;
        Surface s(TTF_RenderUTF8_Blended(f, text.c_str(), c));
        if (!s) return 0;
        blit(s.get(), dst, x, y);
        return s->h;
#else
        (void)dst; (void)text; (void)x; (void)y; (void)c; (void)big;
        return 0;
#endif
    }

private:
#ifdef QT_ART_PREVIEW_TTF
    TTF_Font* font_ = nullptr;
    TTF_Font* big_ = nullptr;
#endif
};

// Composes pictures from the loaded sprites. A name that is not found is simply left undrawn, so
// an incomplete sprite folder still gives a sheet and a mock with gaps.
class Gallery {
public:
    Gallery(std::vector<Sprite>& sprites, Labeller& labels) : labels_(labels) {
        // Stores addresses of the vector's elements: adding or removing sprites after this point
        // would leave them dangling.
        for (auto& s : sprites) by_name_[s.name] = &s;
    }

    const Sprite* find(const std::string& name) const {
        auto it = by_name_.find(name);
        return it == by_name_.end() ? nullptr : it->second;
    }

    // Face frames sorted by index ("Eye/00", "Eye/01", ...).
    std::vector<const Sprite*> faces() const {
        std::vector<const Sprite*> out;
        for (const auto& [name, s] : by_name_) {
            // rfind with position 0 can match only at the start, so this is a prefix test. The map
            // iterates in name order, and because the indices are padded to two digits that is
            // also number order: "Eye/09" comes before "Eye/10".
            if (name.rfind("Eye/", 0) == 0) out.push_back(s);
        }
        return out;
    }

    // One sheet on one background: big candies, candies wearing faces, every other sprite.
    Surface sheet(SDL_Color bg, SDL_Color ink, const fs::path& parts_dir, const std::string& tag) {
        constexpr int width = 1800;
        std::vector<Surface> sections;
        sections.push_back(candies_big(width, bg, ink));
        sections.push_back(face_grid(width, bg, ink));
        sections.push_back(others(width, bg, ink));
        // The three sections are also saved one by one, for instance as candies_grey.png. names
        // must list them in the order they were pushed above, and the tag keeps the second
        // background's files from replacing the first's.
        if (!parts_dir.empty()) {
            const std::array<const char*, 3> names = {"candies", "faces", "others"};
            for (size_t i = 0; i < sections.size(); ++i) {
                const auto file = parts_dir / (std::string(names[i]) + "_" + tag + ".png");
                IMG_SavePNG(sections[i].get(), file.c_str());
            }
        }
        // The sections share one width, so stacking them needs only the sum of their heights.
        int height = 0;
        for (const auto& s : sections) height += s->h;
        Surface out = make_canvas(width, height, bg);
        int y = 0;
        for (const auto& s : sections) {
            blit(s.get(), out.get(), 0, y);
            y += s->h;
        }
        return out;
    }

    // A play screen at 64 px per world unit: the nine columns, the card above them, the HUD.
    Surface board_mock() {
        // Things are painted from back to front: background, board, candies, card, particles, HUD
        // and finally the hand. Moving a block changes what covers what.
        Surface out = make_canvas(720, 1280, {90, 90, 90, 255});
        draw_fit("BackgroundPlay", out.get(), 0, 0, 720, 1280);

        const int x0 = 360;   // world x = 0
        const int y0 = 1060;  // centre of the bottom row
        // World y grows upwards and pixels grow downwards, hence the minus sign in wy. The offset
        // is truncated to whole pixels before it is applied: wx(-4) is 360 - 256 = 104, and
        // wy(8.6) is 1060 - 550 = 510.
        auto wx = [&](double x) { return x0 + static_cast<int>(x * kUnit); };
        auto wy = [&](double y) { return y0 - static_cast<int>(y * kUnit); };

        // The board frame's field spans world x -4.5..4.5 from the bottom of row 0 upwards.
        if (const Sprite* b = find("Board")) {
            const int field_left = 24;         // see docs/art/sprites.md
            const int field_bottom = 536;
            // Subtracting the field's offset inside the picture puts the field's corner, not the
            // picture's, on the world point. Here wx(-4.5) = 72 and wy(-0.5) = 1092, so the
            // picture's top-left goes to (48, 556).
            blit(b->natural.get(), out.get(), wx(-4.5) - field_left, wy(-0.5) - field_bottom);
        }

        const std::array<int, 9> heights = {4, 5, 6, 5, 4, 6, 5, 6, 4};
        const std::string pattern = "BBRGGOOPYRRBGGOYPPBROOGBYYRGBPOGRRBBGOPYBRGOGYBRROPGGYB";
        const std::array<int, 8> awake = {1, 2, 4, 5, 1, 3, 8, 14};
        // n runs on across columns, so the candies follow the pattern from the bottom of the first
        // column to the top of the last. The heights add up to 45 and the pattern has 55 letters,
        // so it does not repeat.
        size_t n = 0;
        for (int col = 0; col < 9; ++col) {
            for (int row = 0; row < heights[col]; ++row, ++n) {
                const char c = pattern[n % pattern.size()];
                // Two column tops get a fixed face, 13 in the middle column and 21 in the eighth.
                // The others take the awake list in turn, so candy 8 has face 1 again.
                const int face = (col == 4 && row == 3) ? 13 : (col == 7 && row == 5) ? 21 : awake[n % awake.size()];
                draw_candy(out.get(), c, face, wx(col - 4), wy(row));
            }
        }

        // Card with its hub and three candies looking down at the board.
        const int card_cx = wx(0);
        const int card_cy = wy(8.6);
        if (const Sprite* c = find("Card")) blit_centred(c->natural.get(), out.get(), card_cx, card_cy);
        draw_candy(out.get(), 'B', 0, card_cx - kUnit, card_cy + kUnit);
        draw_candy(out.get(), 'R', 0, card_cx, card_cy + kUnit);
        draw_candy(out.get(), 'G', 0, card_cx + kUnit, card_cy);
        if (const Sprite* p = find("Pivot")) blit_centred(p->natural.get(), out.get(), card_cx, card_cy);
        if (const Sprite* r = find("RingLeft")) blit_centred(r->natural.get(), out.get(), card_cx - 220, card_cy);
        if (const Sprite* r = find("RingRight")) blit_centred(r->natural.get(), out.get(), card_cx + 220, card_cy);

        // A crush in progress on the right: particles, and a coin on its way to the counter.
        const int bx = wx(3);
        const int by = wy(6.2);
        const std::array<std::pair<int, int>, 6> spots = {{{-30, -10}, {28, -22}, {6, 30}, {-18, 24}, {34, 12}, {0, -34}}};
        const std::array<const char*, 4> bits = {"Spark", "Dot", "Shard", "Spark"};
        if (const Sprite* r = find("Ring")) blit_centred(r->natural.get(), out.get(), bx, by);
        // Six spots share four names by wrapping round, so the fifth and sixth use "Spark" and
        // "Dot" again.
        for (size_t i = 0; i < spots.size(); ++i) {
            if (const Sprite* s = find(bits[i % bits.size()])) {
                blit_centred(s->natural.get(), out.get(), bx + spots[i].first, by + spots[i].second);
            }
        }
        if (const Sprite* c = find("C")) blit_centred(c->natural.get(), out.get(), wx(1.6), wy(10.5));

        // HUD: back and settings in the corners, coins and the star bar along the top.
        if (const Sprite* s = find("ButtonBack")) blit(s->natural.get(), out.get(), 24, 40);
        if (const Sprite* s = find("ButtonSettings")) blit(s->natural.get(), out.get(), 720 - 24 - s->natural->w, 40);
        if (const Sprite* s = find("StarBar")) {
            const int sx = 360 - s->natural->w / 2;
            blit(s->natural.get(), out.get(), sx, 200);
            // Markers sit at fractions of the bar's own width, measured from its left edge. With a
            // bar 400 px wide, sx is 160 and the first marker is centred at 160 + 180 = 340.
            for (double f : {0.45, 0.7, 0.95}) {
                if (const Sprite* m = find("StarMarker")) {
                    blit_centred(m->natural.get(), out.get(), sx + static_cast<int>(f * s->natural->w), 200 + s->natural->h / 2);
                }
            }
        }
        if (const Sprite* s = find("CoinIcon")) {
            blit(s->natural.get(), out.get(), 150, 64);
            labels_.draw(out.get(), "037", 150 + s->natural->w + 10, 72, {255, 255, 255, 255}, true);
        }
        if (const Sprite* h = find("Hand")) {
            // The fingertip pivot sits at (16, 12) in the hand's own units (docs/art/sprites.md).
            blit(h->natural.get(), out.get(), card_cx + 6 - 16, card_cy + 6 - 12);
        }
        return out;
    }

private:
    // The face goes over the body on the same centre, so the body must be drawn first. The index
    // is padded to match the sprite names: face 3 looks up "Eye/03".
    void draw_candy(SDL_Surface* dst, char colour, int face, int cx, int cy) {
        if (const Sprite* c = find(std::string(1, colour))) blit_centred(c->natural.get(), dst, cx, cy);
        char name[16];
        std::snprintf(name, sizeof name, "Eye/%02d", face);
        if (const Sprite* f = find(name)) blit_centred(f->natural.get(), dst, cx, cy);
    }

    // Draws a sprite scaled to fit a w x h box at (x, y), keeping its aspect ratio.
    void draw_fit(const std::string& name, SDL_Surface* dst, int x, int y, int w, int h) {
        const Sprite* s = find(name);
        if (!s) return;
        // The smaller of the two ratios is the one at which both sides fit. A 100 x 300 sprite in
        // a 720 x 1280 box gets min(7.2, 4.27), becomes 427 x 1280, and is then centred across the
        // width.
        const double k = std::min(static_cast<double>(w) / s->natural->w, static_cast<double>(h) / s->natural->h);
        const int tw = std::max(1, static_cast<int>(s->natural->w * k + 0.5));
        const int th = std::max(1, static_cast<int>(s->natural->h * k + 0.5));
        Surface scaled = load_sized(s->path, tw, th);
        if (scaled) blit(scaled.get(), dst, x + (w - scaled->w) / 2, y + (h - scaled->h) / 2);
    }

    // Two rows of candies at 192 px, bare above and with a face below, one column per entry of
    // kColours. Both are rasterised at the large size, so the edges stay sharp.
    Surface candies_big(int width, SDL_Color bg, SDL_Color ink) {
        constexpr int big = 3 * kUnit;
        constexpr int cell = big + 48;
        Surface out = make_canvas(width, 40 + 2 * (cell + 24), bg);
        labels_.draw(out.get(), "Candies at 3x, bare and with faces 1, 10, 13, 16, 21", 24, 8, ink, true);
        // Matched to kColours by index, so the two lists need the same length: 'B' wears face 1
        // and 'Y' face 8.
        const std::array<int, 6> faces_big = {1, 10, 13, 16, 21, 8};
        for (size_t i = 0; i < kColours.size(); ++i) {
            const std::string name(1, kColours[i]);
            const Sprite* s = find(name);
            if (!s) continue;
            const int x = 24 + static_cast<int>(i) * cell;
            Surface c = load_sized(s->path, big, big);
            if (!c) continue;
            blit(c.get(), out.get(), x, 48);
            labels_.draw(out.get(), name, x, 48 + big + 2, ink);
            // The same candy surface is used again 264 px further down, and the face is laid over
            // that copy only.
            blit(c.get(), out.get(), x, 48 + cell + 24);
            char face[16];
            std::snprintf(face, sizeof face, "Eye/%02d", faces_big[i]);
            if (const Sprite* f = find(face)) {
                Surface fs = load_sized(f->path, big, big);
                if (fs) blit(fs.get(), out.get(), x, 48 + cell + 24);
            }
        }
        return out;
    }

    // Every face frame on every candy at the real size, plus the bare faces on the background.
    Surface face_grid(int width, SDL_Color bg, SDL_Color ink) {
        const auto frames = faces();
        constexpr int step = kUnit + 8;
        // The extra row has no candy under the face. With six colours that makes 7 rows of 72 px
        // and a canvas 576 px high.
        const int rows = static_cast<int>(kColours.size()) + 1;
        Surface out = make_canvas(width, 48 + rows * step + 24, bg);
        labels_.draw(out.get(), "Face frames 00.. on every candy at 64 px (last row: bare)", 24, 8, ink, true);
        for (size_t f = 0; f < frames.size(); ++f) {
            // Frames run along a single row without wrapping. At 1800 px there is room for 24 of
            // them at 64 px, the last starting at x = 1696.
            const int x = 40 + static_cast<int>(f) * step;
            labels_.draw(out.get(), frames[f]->name.substr(4), x + 22, 34, ink);
            for (int r = 0; r < rows; ++r) {
                const int y = 52 + r * step;
                if (r < static_cast<int>(kColours.size())) {
                    if (const Sprite* c = find(std::string(1, kColours[r]))) blit(c->natural.get(), out.get(), x, y);
                }
                blit(frames[f]->natural.get(), out.get(), x, y);
            }
        }
        return out;
    }

    // Everything that is neither a candy nor a face, in a flowing grid with names.
    Surface others(int width, SDL_Color bg, SDL_Color ink) {
        constexpr int max_box = 200;
        // scaled stays null for sprites shown at their own size, and also when rasterising the
        // smaller version fails; the layout then takes the natural surface.
        struct Item { const Sprite* s; Surface scaled; };
        std::vector<Item> items;
        for (const auto& [name, s] : by_name_) {
            if (name.rfind("Eye/", 0) == 0) continue;
            if (name.size() == 1 && std::find(kColours.begin(), kColours.end(), name[0]) != kColours.end()) continue;
            Surface scaled;
            const int w = s->natural->w;
            const int h = s->natural->h;
            if (w > max_box * 2 || h > max_box) {
                // The limit is 400 px across and 200 px down. A 720 x 1280 picture gets k =
                // min(0.556, 0.156) and becomes 112 x 200. max keeps very thin pictures at least
                // one pixel wide or high.
                const double k = std::min(2.0 * max_box / w, static_cast<double>(max_box) / h);
                scaled = load_sized(s->path, std::max(1, static_cast<int>(w * k)), std::max(1, static_cast<int>(h * k)));
            }
            items.push_back({s, std::move(scaled)});
        }
        // Lay out once to learn the height, then draw.
        auto layout = [&](SDL_Surface* dst) {
            int x = 24, y = 48, row_h = 0;
            for (auto& it : items) {
                SDL_Surface* img = it.scaled ? it.scaled.get() : it.s->natural.get();
                // At least 110 px are kept for each item so that the name under a small icon has
                // some room. The 30 px added between rows hold those names.
                const int box_w = std::max(img->w, 110);
                if (x + box_w > width - 24) {
                    x = 24;
                    y += row_h + 30;
                    row_h = 0;
                }
                if (dst) {
                    blit(img, dst, x, y);
                    std::string label = it.s->name;
                    if (it.scaled) label += " (scaled)";
                    labels_.draw(dst, label, x, y + img->h + 3, {0, 0, 0, 255});
                }
                x += box_w + 28;
                row_h = std::max(row_h, img->h);
            }
            return y + row_h + 40;
        };
        Surface out = make_canvas(width, layout(nullptr), bg);
        labels_.draw(out.get(), "Every other sprite at its own size (large ones scaled down)", 24, 8, {0, 0, 0, 255}, true);
        (void)ink;
        layout(out.get());
        return out;
    }

    Labeller& labels_;
    std::map<std::string, Sprite*> by_name_;
};

int run(const Options& opt) {
    std::vector<Sprite> sprites;
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overloads and increment are used in place of ++ so that an unreadable folder
    // ends the loop and is reported below instead of throwing.
    for (auto it = fs::recursive_directory_iterator(opt.sprites, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && it->path().extension() == ".svg") files.push_back(it->path());
    }
    if (ec) {
        std::fprintf(stderr, "art_preview: cannot read %s: %s\n", opt.sprites.c_str(), ec.message().c_str());
        return 2;
    }
    // Directory order is unspecified; sorting makes the messages come out in the same order on
    // each run.
    std::sort(files.begin(), files.end());

    int broken = 0;
    for (const auto& f : files) {
        // Gallery looks sprites up by this form: the path below the sprite folder, without
        // extension and with forward slashes, so Eye/03.svg becomes "Eye/03".
        std::string name = fs::relative(f, opt.sprites).replace_extension().generic_string();
        Surface s(IMG_Load(f.c_str()));
        if (!s) {
            std::fprintf(stderr, "art_preview: %s does not load: %s\n", name.c_str(), IMG_GetError());
            ++broken;
            continue;
        }
        // A transparent sprite counts as broken but is still kept, so it appears on the sheet as a
        // blank with its name. The two totals printed below can therefore overlap.
        if (!has_visible_pixels(s.get())) {
            std::fprintf(stderr, "art_preview: %s renders fully transparent\n", name.c_str());
            ++broken;
        }
        sprites.push_back({std::move(name), f, std::move(s)});
    }
    std::printf("art_preview: %zu sprites loaded, %d broken\n", sprites.size(), broken);

    // Built only after loading is finished, since Gallery keeps pointers into sprites. Being
    // declared later, gallery is destroyed before labels and sprites.
    Labeller labels(opt.font);
    Gallery gallery(sprites, labels);
    if (!opt.parts.empty()) fs::create_directories(opt.parts, ec);

    Surface grey = gallery.sheet({128, 128, 128, 255}, {255, 255, 255, 255}, opt.parts, "grey");
    Surface light = gallery.sheet({236, 236, 232, 255}, {40, 40, 40, 255}, opt.parts, "light");
    Surface both = make_canvas(grey->w + light->w, std::max(grey->h, light->h), {0, 0, 0, 255});
    blit(grey.get(), both.get(), 0, 0);
    blit(light.get(), both.get(), grey->w, 0);
    // The result in ec is not looked at: a bare file name has an empty parent, and a folder that
    // cannot be made shows up as a failed save just below.
    fs::create_directories(opt.out.parent_path(), ec);
    if (IMG_SavePNG(both.get(), opt.out.c_str()) != 0) {
        std::fprintf(stderr, "art_preview: cannot write %s: %s\n", opt.out.c_str(), IMG_GetError());
        return 2;
    }
    if (!opt.board.empty()) {
        Surface mock = gallery.board_mock();
        if (IMG_SavePNG(mock.get(), opt.board.c_str()) != 0) {
            std::fprintf(stderr, "art_preview: cannot write %s: %s\n", opt.board.c_str(), IMG_GetError());
            return 2;
        }
    }
    // Broken sprites do not stop the pictures from being written; they only change the status, and
    // an output error has already returned 2 by now.
    return broken == 0 ? 0 : 1;
}

}  // namespace
}  // namespace qt

int main(int argc, char** argv) {
    qt::Options opt;
    // The parser writes strings, which are copied into the paths afterwards. font starts from the
    // default in Options, so leaving out --font keeps it.
    std::string sprites, out, board, parts, font = opt.font.string();
    CLI::App app("rasterises every sprite into a contact sheet and a board mock", "art_preview");
    qt::cli::add_text(app, "--sprites", sprites, "the sprite folder")->required();
    qt::cli::add_text(app, "--out", out, "the contact sheet to write (PNG)")->required();
    qt::cli::add_text(app, "--board", board, "the board mock to write (PNG)");
    qt::cli::add_text(app, "--parts", parts, "a folder for each sprite on its own");
    qt::cli::add_text(app, "--font", font, "the labels' font");
    // A value means the program should end now with that status; without one the arguments were
    // accepted.
    if (auto code = qt::cli::parse(app, argc, argv)) return *code;
    opt.sprites = sprites;
    opt.out = out;
    opt.board = board;
    opt.parts = parts;
    opt.font = font;

    // Software surfaces only; no video subsystem is needed.
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "art_preview: SDL_Init: %s\n", SDL_GetError());
        return 2;
    }
    if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) {
        std::fprintf(stderr, "art_preview: IMG_Init: %s\n", IMG_GetError());
    }
    // Surfaces and fonts live inside run and are released when it returns, so the libraries are
    // shut down only after their objects are gone.
    const int rc = qt::run(opt);
    IMG_Quit();
    SDL_Quit();
    return rc;
}
