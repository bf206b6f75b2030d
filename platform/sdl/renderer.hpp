#pragma once
// Draws a frame's DrawList with an SDL_Renderer (accelerated in a window where the machine has
// it, software on the off-screen surface) and reads the drawn pixels back.
//
// Sprites are SVG files rasterised by SDL_image at the pixel size they are drawn at, so they
// stay sharp at any screen size; textures are kept by (resource, pixel size). Particles, whose
// size changes every frame, use a few sizes and are scaled to fit.

#include <cstdint>
#include <cstdio>
#include <vector>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/present/draw_list.hpp"
#include "platform/present/image.hpp"
#include "platform/present/screen.hpp"
#include "platform/sdl/frame_damage.hpp"
#include "platform/sdl/sprite_cache.hpp"
#include "platform/sdl/sprite_worker.hpp"
#include "platform/sdl/text_raster.hpp"
#include "platform/sdl/turned_copy.hpp"
#include "platform/templates.hpp"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;

namespace qt {

class SdlRenderer {
public:
    // `sprite_cache`: the folder where rasterised sprites are kept between runs (empty: none, as
    // off-screen). With it, sprites are also kept in the pixel format of the window, so drawing
    // them converts nothing.
    SdlRenderer(SDL_Renderer* renderer, AssetPaths assets, std::filesystem::path sprite_cache = {});
    ~SdlRenderer();
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // Draws into the current viewport of `width` x `height` pixels (the list's size).
    void draw(const DrawList& list);
    // The pixels of `rect` (origin bottom-left of the game area, y up; clipped to it) as RGB.
    // The game area is `width` x `height` pixels at (`left`, `top`) of the output; the caller
    // resets the renderer's viewport first.
    std::shared_ptr<Image> read(PixelRect rect, int width, int height, int left = 0, int top = 0);
    // Textures made so far (for the benchmark's warm-up check and tests).
    std::size_t texture_count() const { return textures_.size() + texts_.size(); }
    // Stops the sprite worker once the files it is writing are out (nothing is drawn ahead after)
    // and logs the redraw check's count: what the renderer's end does, before a process ends at once.
    void finish();

    // With SDL's software renderer the target keeps the last frame's pixels, so a frame draws
    // again only the boxes where its operations differ from the last frame's (frame_damage.hpp).
    // On by default there; off, every frame is drawn whole (the tests compare both).
    void set_redraw_changes_only(bool on) { changes_only_ = on && software_; }
    bool redraw_changes_only() const { return changes_only_; }
    // The boxes the last frame drew (the whole area when it drew everything).
    const std::vector<DamageRect>& last_drawn() const { return rects_; }
    // The pixel format of the target, when it is not a window's (an off-screen surface): with it
    // the layer below a fade can be kept (set by the window itself otherwise).
    void set_target_format(std::uint32_t format) { layer_format_ = format; }
    // The surface the renderer draws into, when it is not a window's: with it (or the window's),
    // large translucent fills are blended here through tables made by SDL's own fill, the same
    // pixels a few times faster.
    void set_target_surface(SDL_Surface* surface) { target_surface_ = surface; }
    // Turned copies drawn straight into the target's pixels so far (turned_copy.hpp).
    std::uint64_t direct_turns() const { return direct_turns_; }
    // Fills blended through the tables so far, and how many of them by the tables' sums.
    std::uint64_t table_fills() const { return table_fills_; }
    std::uint64_t linear_fills() const { return linear_fills_; }
    // How many operations at the bottom of the last frame were copied from the kept layer.
    std::size_t last_layer_ops() const { return layer_used_; }

private:
    struct Tex {
        SDL_Texture* texture = nullptr;
        std::uint64_t id = 0;
    };
    Tex image_texture(const DrawItem& item);
    // The item's fills and copies, appended to ops_.
    void add_ops(const DrawItem& item);
    void add_text_ops(const DrawItem& item);
    void add_copy(const Tex& tex, const DrawItem& item, const DamageRect& dst, bool opaque);
    // `box`: the part of the area being drawn (the clip), when drawing into the target.
    void run(const DrawOp& op, const DamageRect* box = nullptr);
    static constexpr long long kTableFillArea = 16384;
    // Whether the target still holds the last frame as drawn (same target, size and viewport).
    bool target_kept();
    // $QT_CHECK_REDRAW: each frame drawn in part is drawn whole over it and the pixels compared
    // (a count logged at the end, and the first frames that differ).
    void check_part(int width, int height);
    bool check_ = false, check_logged_ = false;
    std::uint64_t checked_ = 0, check_failed_ = 0;

    struct TextKey {
        std::string text;
        std::string font;
        int px;
        bool bold;
        // The colour the glyphs are rendered in (0xRRGGBB); white is tinted at each copy.
        std::uint32_t rgb = 0xffffff;
        friend bool operator<(const TextKey& a, const TextKey& b) {
            return std::tie(a.px, a.bold, a.rgb, a.font, a.text) < std::tie(b.px, b.bold, b.rgb, b.font, b.text);
        }
    };
    // A line's colour as last drawn: one that changes from frame to frame is drawn from white
    // and tinted, not rendered again in every colour it passes through.
    struct TextColour {
        std::uint32_t rgb = 0;
        std::uint64_t frame = 0;
    };
    std::map<TextKey, TextColour> text_colours_;
    struct TextTexture {
        SDL_Texture* texture = nullptr;
        std::uint64_t id = 0;
        int w = 0, h = 0;
        std::uint64_t used = 0;
    };
    struct ImageTexture {
        std::weak_ptr<Image> image;
        std::uint64_t version = 0;
        SDL_Texture* texture = nullptr;
        std::uint64_t id = 0;
    };

    SDL_Renderer* renderer_;
    AssetPaths assets_;
    SpriteCache sprite_cache_;
    TextRaster text_{sprite_cache_};  // lines of text, some kept in the sprite cache
    std::uint32_t sprite_format_ = 0;  // the pixel format sprites are made in; 0: as rasterised
    std::uint32_t opaque_format_ = 0;  // the window's format, for sprites with no transparent pixel
    struct SpriteTexture {
        SDL_Texture* texture = nullptr;
        // Every pixel opaque: drawn without blending when not faded (much faster in software).
        bool opaque = false;
        std::uint64_t id = 0;
        // The frame it was last drawn in; 0 while made ahead and not drawn yet.
        std::uint64_t used = 0;
    };
    // Sprites not drawn for this many frames give their memory back (the sizes an animation
    // passed through); made again from the disk cache if asked for.
    static constexpr std::uint64_t kSpriteIdleFrames = 600;
    SpriteTexture sprite_texture_entry(const std::string& resource, int w, int h);
    // A sprite kept on disk made straight into a texture (software only); false: not kept, or not so.
    bool kept_sprite_texture(const std::filesystem::path& svg, const std::string& resource, int w, int h,
                             SpriteTexture& entry);
    // `from` drawn unchanged over the whole of the render target just set.
    void copy_as_it_is(SDL_Texture* from);
    // `from` (the particle's texture of `from_px` square) scaled to w x h, kept by size.
    SpriteTexture scaled_texture(const std::string& resource, const SpriteTexture& from, int from_px, int w, int h);
    std::map<std::tuple<std::string, int, int, int>, SpriteTexture> scaled_;
    SpriteTexture make_sprite_texture(SDL_Surface* surface, bool opaque);  // frees the surface
    // The window's sprites drawn ahead: the list of the sprites and sizes the game's screens ask
    // for (assets config/sprite_sizes.txt, taken at a reference game-area height and scaled to this
    // one) is fed to the worker a few at a time, in the order they are first needed, and what it
    // finished becomes textures at the start of each frame.
    void plan_sprites(int height);
    void feed_worker();
    std::unique_ptr<SpriteWorker> worker_;
    std::vector<std::pair<std::filesystem::path, SpriteWorker::Key>> plan_;
    std::size_t plan_next_ = 0;
    int planned_height_ = 0;
    std::FILE* size_log_ = nullptr;  // $QT_SPRITE_SIZES_OUT: each sprite and size as first asked for
    std::map<std::tuple<std::string, int, int>, SpriteTexture> textures_;
    std::map<TextKey, TextTexture> texts_;
    std::unordered_map<const Image*, ImageTexture> images_;
    std::uint64_t frame_ = 0;

    std::uint64_t next_texture_id_ = 1;
    bool software_ = false;
    bool changes_only_ = false;
    std::vector<DrawOp> ops_, last_ops_;
    std::vector<DamageRect> rects_;
    FrameDamage damage_;
    // What the target looked like when the last frame was drawn; any change draws everything.
    struct TargetState {
        SDL_Texture* target = nullptr;
        int out_w = -1, out_h = -1;
        int vx = 0, vy = 0, vw = -1, vh = -1;
        friend bool operator==(const TargetState&, const TargetState&) = default;
    };
    TargetState target_state_;
    bool last_kept_ = false;  // last_ops_ are what the target shows

    // The bottom of the picture kept in a texture of the target's format while something over it
    // changes every frame across much of the area (a fade, a panel sliding in, a burst of
    // sparks): the boxes drawn again copy it, then draw only the operations above it.
    struct Layer {
        SDL_Texture* texture = nullptr;
        int w = 0, h = 0;
        std::vector<DrawOp> ops;  // what it holds, bottom first
        bool valid = false;
        std::uint64_t used = 0;
    };
    // The layer's operations when they are the bottom of ops_ (0 when it does not hold them).
    std::size_t layer_matches(int width, int height) const;
    // Draws ops_[0, count) into the layer; false when there can be none.
    bool make_layer(std::size_t count, int width, int height);
    Layer layer_;

    // A translucent fill of one colour changes each byte of a 32-bit pixel on its own: the new
    // byte is a function of the old one. The table of that function is read off SDL's own fill
    // of a strip whose pixels hold every byte value, so the fill is SDL's to the bit.
    struct FillTable {
        std::uint8_t byte[4][256];
        std::uint64_t used = 0;
        // When every byte's function is v * mul / 255 + add (rounded down), as SDL's own blend
        // is, the fill is done by that sum, several bytes at once; the table is the check.
        bool linear = false;
        std::uint16_t mul[4] = {};
        std::uint8_t add[4] = {};
    };
    // Blends op (a fill) into the part of `box` it covers, straight into the target's pixels;
    // false when it cannot (no target surface known, not 32 bits a pixel, drawing into a texture).
    bool table_fill(const DrawOp& op, const DamageRect& box);
    const FillTable* fill_table(const DrawOp& op, const SDL_Surface* target);
    // The 32-bit surface `box` (of the game area) is drawn into straight, with the part of `r`
    // (of the game area) inside it in the surface's pixels; null when there is none (no target
    // surface known, not 32 bits a pixel, drawing into a texture). What was drawn through SDL
    // before reaches the pixels first.
    SDL_Surface* direct_target(const DamageRect& r, const DamageRect& box, DamageRect& out);
    // A turned copy of a small texture drawn straight into the target; false when it cannot be.
    bool turned_copy(const DrawOp& op, const DamageRect& box);
    // The pixels of a small texture drawn turned, read back once, by texture id.
    struct KeptPixels {
        TurnedSource pixels;
        std::uint64_t used = 0;
    };
    void keep_turned_pixels(const Tex& tex, int w, int h);
    std::unordered_map<std::uint64_t, KeptPixels> turned_pixels_;
    static constexpr int kDirectTurnSide = 128;  // larger textures are turned by SDL
    std::uint64_t direct_turns_ = 0;
    SDL_Surface* target_surface_ = nullptr;
    SDL_Surface* probe_ = nullptr;
    SDL_Renderer* probe_renderer_ = nullptr;
    std::map<std::uint32_t, FillTable> fill_tables_;
    std::uint64_t table_fills_ = 0, linear_fills_ = 0;
    std::uint32_t layer_format_ = 0;
    std::size_t layer_used_ = 0;
    int big_frames_ = 0;  // frames in a row that drew much of the area
};

}  // namespace qt
