// What the window's software renderer keeps between frames to draw less: a particle's texture
// scaled once to each size, the tables that blend translucent fills, the layer under a fade; and
// the check that a frame drawn in part is the frame drawn whole.
#include "platform/sdl/renderer.hpp"

#include <SDL.h>

#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/log.hpp"

namespace qt {

namespace {

// v * mul / 255 + add, rounded down, for v and mul up to 255: the division by the sum of the
// product and its high byte, which is exact over that range.
unsigned blend_byte(unsigned v, unsigned mul, unsigned add) {
    // The 1 added makes the top of the range exact: 255 * 255 is 65025, its high byte 254, and
    // 65025 + 1 + 254 = 65280 gives 255, where 65279 would give 254.
    const unsigned x = v * mul;
    return ((x + 1 + (x >> 8)) >> 8) + add;
}

// One row of `n` pixels blended in place, byte j of each pixel by mul[j] and add[j].
void blend_row(std::uint8_t* p, int n, const std::uint16_t (&mul)[4], const std::uint8_t (&add)[4]) {
    // Both loops share x and p, so the scalar loop takes up where the vector one stopped: at most
    // three pixels with SSE2, the whole row without it.
    int x = 0;
#if defined(__SSE2__)
    // Widened to 16 bits, a register holds two pixels, so the four factors stand in it twice, in
    // memory order.
    const __m128i m = _mm_setr_epi16(mul[0], mul[1], mul[2], mul[3], mul[0], mul[1], mul[2], mul[3]);
    const __m128i a = _mm_setr_epi16(add[0], add[1], add[2], add[3], add[0], add[1], add[2], add[3]);
    const __m128i one = _mm_set1_epi16(1), zero = _mm_setzero_si128();
    // The same sum as blend_byte in 16-bit lanes. The largest value before the shift is 65280, so
    // no lane overflows, and the shift is the unsigned one.
    auto blend = [&](__m128i v) {
        const __m128i prod = _mm_mullo_epi16(v, m);
        return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prod, one), _mm_srli_epi16(prod, 8)), 8), a);
    };
    for (; x + 4 <= n; x += 4, p += 16) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = blend(_mm_unpacklo_epi8(px, zero)), hi = blend(_mm_unpackhi_epi8(px, zero));
        // Packing saturates at 255 where the scalar cast would wrap. The two agree because
        // fill_table accepts only factors whose sums equal a table byte for every input.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x, p += 4)
        for (int j = 0; j < 4; ++j) p[j] = static_cast<std::uint8_t>(blend_byte(p[j], mul[j], add[j]));
}

}  // namespace

// Leaves the whole drawing on the target. A read that fails ends the check without counting the
// frame.
void SdlRenderer::check_part(int w, int h) {
    // The frame as drawn in part, then drawn whole over it: the two must be the same pixels.
    std::vector<Uint32> part(static_cast<std::size_t>(w) * h), whole(part.size());
    const SDL_Rect all{0, 0, w, h};
    if (SDL_RenderReadPixels(renderer_, &all, SDL_PIXELFORMAT_ARGB8888, part.data(), w * 4) != 0) return;
    // Through the same paths as a frame drawn whole (the tables, the turned copies).
    const DamageRect area{0, 0, w, h};
    for (const DrawOp& op : ops_) run(op, &area);
    if (SDL_RenderReadPixels(renderer_, &all, SDL_PIXELFORMAT_ARGB8888, whole.data(), w * 4) != 0) return;
    ++checked_;
    std::size_t differ = 0;
    for (std::size_t i = 0; i < part.size(); ++i) differ += part[i] != whole[i];
    if (differ) {
        ++check_failed_;
        if (check_failed_ <= 20)
            log::warn("renderer: frame " + std::to_string(frame_) + " drawn in part differs from the whole in " +
                      std::to_string(differ) + " pixels");
    }
}

// Changes the viewport and clip of the current target and the source's own modes, and puts none of
// them back: callers save the viewport before they switch targets.
void SdlRenderer::copy_as_it_is(SDL_Texture* from) {
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    // Without blending the source's alpha is written as it stands, so transparent pixels replace
    // whatever the new target held instead of being mixed with it.
    SDL_SetTextureBlendMode(from, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(from, 255, 255, 255);
    SDL_SetTextureAlphaMod(from, 255);
    // Null rectangles stretch the whole source over the whole target; this is what does the
    // scaling for scaled_texture.
    SDL_RenderCopy(renderer_, from, nullptr, nullptr);
}

// The source size is part of the key, so the same w x h made from two raster sizes gives two
// entries. On failure the unscaled source is returned and nothing is stored, so the next call
// tries again.
SdlRenderer::SpriteTexture SdlRenderer::scaled_texture(const std::string& resource, const SpriteTexture& from, int from_px, int w, int h) {
    const auto key = std::make_tuple(resource, from_px, w, h);
    if (auto it = scaled_.find(key); it != scaled_.end()) {
        it->second.used = frame_;
        return it->second;
    }
    SpriteTexture entry;
    entry.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!entry.texture) return from;
    SDL_Texture* target = SDL_GetRenderTarget(renderer_);
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer_, &vp);
    if (SDL_SetRenderTarget(renderer_, entry.texture) != 0) {
        SDL_DestroyTexture(entry.texture);
        return from;
    }
    copy_as_it_is(from.texture);
    // The target goes back first, since a viewport applies to the target that is current when it
    // is set.
    SDL_SetRenderTarget(renderer_, target);
    SDL_RenderSetViewport(renderer_, &vp);
    SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    entry.id = next_texture_id_++;
    entry.used = frame_;
    scaled_.emplace(key, entry);
    return entry;
}

// The pointer returned is into the map: a later call may drop the entry, so use it before asking
// for another table.
const SdlRenderer::FillTable* SdlRenderer::fill_table(const DrawOp& op, const SDL_Surface* target) {
    // The tables go by a byte's place in the pixel, so another pixel format makes all of them
    // wrong and the strip is made anew with them.
    if (!probe_ || probe_->format->format != target->format->format) {
        if (probe_renderer_) SDL_DestroyRenderer(probe_renderer_);
        if (probe_) SDL_FreeSurface(probe_);
        probe_renderer_ = nullptr;
        fill_tables_.clear();
        probe_ = SDL_CreateRGBSurfaceWithFormat(0, 256, 1, 32, target->format->format);
        if (probe_) probe_renderer_ = SDL_CreateSoftwareRenderer(probe_);
        if (!probe_renderer_) return nullptr;
    }
    // One table for each colour and alpha: 10, 20, 30 at alpha 128 has the key 0x0A141E80.
    const std::uint32_t key = (std::uint32_t{op.r} << 24) | (std::uint32_t{op.g} << 16) | (std::uint32_t{op.b} << 8) | op.a;
    auto [it, fresh] = fill_tables_.try_emplace(key);
    FillTable& t = it->second;
    t.used = frame_;
    if (!fresh) return &t;
    auto* px = static_cast<Uint32*>(probe_->pixels);
    // Pixel v has v in all four bytes (0x40 becomes 0x40404040), so one fill shows the result for
    // every value at every byte position.
    for (Uint32 v = 0; v < 256; ++v) px[v] = v * 0x01010101u;
    SDL_SetRenderDrawBlendMode(probe_renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(probe_renderer_, op.r, op.g, op.b, op.a);
    const SDL_Rect all{0, 0, 256, 1};
    SDL_RenderFillRect(probe_renderer_, &all);
    // SDL may queue the fill; the strip is read directly below, so it has to be carried out first.
    SDL_RenderFlush(probe_renderer_);
    for (int v = 0; v < 256; ++v) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&px[v]);
        for (int j = 0; j < 4; ++j) t.byte[j][v] = bytes[j];
    }
    // Each byte is the blend (255 - alpha), kept as it is (255) or set (0), if the table says so.
    t.linear = true;
    // At v = 0 the product is nothing, so the table's first entry is the add. With alpha 128 and a
    // first entry of 100, mul 127 must give 227 at v = 255, and match at every value between. One
    // byte that fits no factor sends the whole colour to the table lookup.
    for (int j = 0; j < 4 && t.linear; ++j) {
        bool found = false;
        for (const unsigned mul : {255u - op.a, 255u, 0u}) {
            bool fits = true;
            for (unsigned v = 0; v < 256 && fits; ++v) fits = blend_byte(v, mul, t.byte[j][0]) == t.byte[j][v];
            if (fits) {
                t.mul[j] = static_cast<std::uint16_t>(mul), t.add[j] = t.byte[j][0], found = true;
                break;
            }
        }
        t.linear = found;
    }
    // Colours a fade passes through are many: the tables not used for a while go.
    if (fill_tables_.size() > 64) std::erase_if(fill_tables_, [&](auto& kv) { return frame_ - kv.second.used > 60; });
    // Still there after the clearing: its used was set to this frame above, so its age is 0.
    return &fill_tables_.at(key);
}

// When a surface is returned, `out` may still be empty: the operation can be done directly but
// covers nothing here. On null, `out` is not written.
SDL_Surface* SdlRenderer::direct_target(const DamageRect& area, const DamageRect& box, DamageRect& out) {
    SDL_Surface* target = target_surface_;
    if (!target && software_ && !SDL_GetRenderTarget(renderer_))
        if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) target = SDL_GetWindowSurface(window);
    // The pixels are written without locking, so a surface that needs a lock is refused.
    if (!target || SDL_GetRenderTarget(renderer_) || target->format->BytesPerPixel != 4 || SDL_MUSTLOCK(target)) return nullptr;
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer_, &vp);
    // Clipped in game-area coordinates first, then moved by the viewport's corner and clipped to
    // the surface. With a viewport at x 8 and 100 wide, an area from 90 to 110 becomes 90 to 100,
    // then 98 to 108.
    out = intersect(intersect(area, box), {0, 0, vp.w, vp.h});
    out.x += vp.x, out.y += vp.y;
    out = intersect(out, {0, 0, target->w, target->h});
    SDL_RenderFlush(renderer_);
    return target;
}

// Has to run before turned_copy can draw this texture, which finds the pixels by the same id. It
// switches render targets for a moment and restores target and viewport.
void SdlRenderer::keep_turned_pixels(const Tex& tex, int w, int h) {
    // Only where the target's pixels can be reached (a window, or a surface given).
    if (!software_ || !tex.texture || w > kDirectTurnSide || h > kDirectTurnSide) return;
    if (!target_surface_ && !SDL_RenderGetWindow(renderer_)) return;
    if (auto it = turned_pixels_.find(tex.id); it != turned_pixels_.end()) {
        it->second.used = frame_;
        return;
    }
    // The texture copied as it is into one the renderer can read back.
    int tw = 0, th = 0;
    SDL_QueryTexture(tex.texture, nullptr, nullptr, &tw, &th);
    // The size passed in is the caller's; the copy is made at the texture's real size, which has
    // to be within the limit too.
    if (tw <= 0 || th <= 0 || tw > kDirectTurnSide || th > kDirectTurnSide) return;
    SDL_Texture* copy = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, tw, th);
    if (!copy) return;
    SDL_Texture* target = SDL_GetRenderTarget(renderer_);
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer_, &vp);
    KeptPixels kept;
    kept.pixels.w = tw, kept.pixels.h = th;
    kept.pixels.argb.resize(static_cast<std::size_t>(tw) * th);
    bool ok = SDL_SetRenderTarget(renderer_, copy) == 0;
    if (ok) {
        copy_as_it_is(tex.texture);
        // The null rectangle reads the whole copy, because copy_as_it_is has just reset the
        // viewport.
        ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, kept.pixels.argb.data(), tw * 4) == 0;
        SDL_SetTextureBlendMode(tex.texture, SDL_BLENDMODE_BLEND);
    }
    // Done whether or not the copy worked, so a failure leaves the renderer drawing where it was.
    SDL_SetRenderTarget(renderer_, target);
    SDL_RenderSetViewport(renderer_, &vp);
    SDL_DestroyTexture(copy);
    if (!ok) return;
    kept.used = frame_;
    turned_pixels_.emplace(tex.id, std::move(kept));
}

// True means the operation is dealt with, even if no pixel of it was inside the box; false means
// nothing was drawn.
bool SdlRenderer::turned_copy(const DrawOp& op, const DamageRect& box) {
    const auto it = turned_pixels_.find(op.texture_id);
    if (it == turned_pixels_.end()) return false;
    DamageRect clip;
    SDL_Surface* target = direct_target(op.bounds, box, clip);
    // With no target the format is 0, which the next test refuses along with every layout but
    // these two.
    const Uint32 format = target ? target->format->format : 0;
    if (format != SDL_PIXELFORMAT_ARGB8888 && format != SDL_PIXELFORMAT_RGB888) return false;
    ++direct_turns_;
    if (clip.empty()) return true;
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer_, &vp);
    TurnedCopy copy;
    // The clip is already in surface pixels, so the destination is moved by the viewport to match
    // it.
    copy.dst = {op.dst.x + vp.x, op.dst.y + vp.y, op.dst.w, op.dst.h};
    copy.angle = op.angle;
    copy.flip_x = (op.flip & SDL_FLIP_HORIZONTAL) != 0;
    copy.flip_y = (op.flip & SDL_FLIP_VERTICAL) != 0;
    // An operation that does not blend is drawn at full alpha, whatever its own alpha says.
    copy.r = op.r, copy.g = op.g, copy.b = op.b, copy.a = op.blend ? op.a : 255;
    draw_turned(it->second.pixels, copy, clip, static_cast<std::uint8_t*>(target->pixels), target->pitch,
                format == SDL_PIXELFORMAT_ARGB8888);
    return true;
}

bool SdlRenderer::table_fill(const DrawOp& op, const DamageRect& box) {
    DamageRect r;
    SDL_Surface* target = direct_target(op.dst, box, r);
    if (!target) return false;
    const FillTable* t = fill_table(op, target);
    if (!t) return false;
    ++table_fills_;
    // Counted as a table fill though nothing shows; the linear count leaves such fills out.
    if (r.empty()) return true;
    if (t->linear) ++linear_fills_;
    for (int y = r.y; y < r.y + r.h; ++y) {
        // Rows are stepped by the pitch, which may be more than four bytes times the width.
        auto* p = static_cast<std::uint8_t*>(target->pixels) + static_cast<std::ptrdiff_t>(y) * target->pitch + r.x * 4;
        if (t->linear) {
            blend_row(p, r.w, t->mul, t->add);
            continue;
        }
        for (int x = 0; x < r.w; ++x, p += 4) {
            p[0] = t->byte[0][p[0]];
            p[1] = t->byte[1][p[1]];
            p[2] = t->byte[2][p[2]];
            p[3] = t->byte[3][p[3]];
        }
    }
    return true;
}

// All or nothing: one differing operation, or a layer with more operations than the frame, gives
// 0. Operations above the layer's are not looked at.
std::size_t SdlRenderer::layer_matches(int w, int h) const {
    if (!layer_.valid || layer_.w != w || layer_.h != h || layer_.ops.size() > ops_.size()) return 0;
    for (std::size_t i = 0; i < layer_.ops.size(); ++i)
        if (!layer_.ops[i].same_pixels(ops_[i])) return 0;
    return layer_.ops.size();
}

bool SdlRenderer::make_layer(std::size_t count, int w, int h) {
    // Cleared before anything can fail, so an early return never leaves old operations matched
    // against a texture that was replaced or half drawn.
    layer_.valid = false;
    if (!layer_format_) return false;
    if (layer_.texture && (layer_.w != w || layer_.h != h)) {
        SDL_DestroyTexture(layer_.texture);
        layer_.texture = nullptr;
    }
    if (!layer_.texture) {
        layer_.texture = SDL_CreateTexture(renderer_, layer_format_, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!layer_.texture) {
            layer_format_ = 0;  // not on this renderer: never asked again
            return false;
        }
        layer_.w = w, layer_.h = h;
    }
    SDL_Texture* target = SDL_GetRenderTarget(renderer_);
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer_, &vp);
    if (SDL_SetRenderTarget(renderer_, layer_.texture) != 0) return false;
    // The layer is drawn whole from its own corner, whatever viewport and clip the frame uses.
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    // The first operation writes every pixel (the opaque background or the clear).
    for (std::size_t i = 0; i < count; ++i) run(ops_[i]);
    SDL_SetRenderTarget(renderer_, target);
    SDL_RenderSetViewport(renderer_, &vp);
    // A copy of the operations, kept so that layer_matches can compare later frames with what the
    // texture really shows.
    layer_.ops.assign(ops_.begin(), ops_.begin() + static_cast<long>(count));
    layer_.valid = true;
    return true;
}

}  // namespace qt
