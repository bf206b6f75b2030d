// What the window's software renderer keeps between frames to draw less: a particle's texture
// scaled once to each size, the tables that blend translucent fills, the layer under a fade; and
// the check that a frame drawn in part is the frame drawn whole.
#include "platform/sdl/renderer.hpp"

#include <SDL.h>

#include <string>

#include "platform/log.hpp"

namespace qt {

void SdlRenderer::check_part(int w, int h) {
    // The frame as drawn in part, then drawn whole over it: the two must be the same pixels.
    std::vector<Uint32> part(static_cast<std::size_t>(w) * h), whole(part.size());
    const SDL_Rect all{0, 0, w, h};
    if (SDL_RenderReadPixels(renderer_, &all, SDL_PIXELFORMAT_ARGB8888, part.data(), w * 4) != 0) return;
    for (const DrawOp& op : ops_) run(op);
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
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetTextureBlendMode(from.texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(from.texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(from.texture, 255);
    SDL_RenderCopy(renderer_, from.texture, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, target);
    SDL_RenderSetViewport(renderer_, &vp);
    SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    entry.id = next_texture_id_++;
    entry.used = frame_;
    scaled_.emplace(key, entry);
    return entry;
}

const SdlRenderer::FillTable* SdlRenderer::fill_table(const DrawOp& op, const SDL_Surface* target) {
    if (!probe_ || probe_->format->format != target->format->format) {
        if (probe_renderer_) SDL_DestroyRenderer(probe_renderer_);
        if (probe_) SDL_FreeSurface(probe_);
        probe_renderer_ = nullptr;
        fill_tables_.clear();
        probe_ = SDL_CreateRGBSurfaceWithFormat(0, 256, 1, 32, target->format->format);
        if (probe_) probe_renderer_ = SDL_CreateSoftwareRenderer(probe_);
        if (!probe_renderer_) return nullptr;
    }
    const std::uint32_t key = (std::uint32_t{op.r} << 24) | (std::uint32_t{op.g} << 16) | (std::uint32_t{op.b} << 8) | op.a;
    auto [it, fresh] = fill_tables_.try_emplace(key);
    FillTable& t = it->second;
    t.used = frame_;
    if (!fresh) return &t;
    auto* px = static_cast<Uint32*>(probe_->pixels);
    for (Uint32 v = 0; v < 256; ++v) px[v] = v * 0x01010101u;
    SDL_SetRenderDrawBlendMode(probe_renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(probe_renderer_, op.r, op.g, op.b, op.a);
    const SDL_Rect all{0, 0, 256, 1};
    SDL_RenderFillRect(probe_renderer_, &all);
    SDL_RenderFlush(probe_renderer_);
    for (int v = 0; v < 256; ++v) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&px[v]);
        for (int j = 0; j < 4; ++j) t.byte[j][v] = bytes[j];
    }
    // Colours a fade passes through are many: the tables not used for a while go.
    if (fill_tables_.size() > 64) std::erase_if(fill_tables_, [&](auto& kv) { return frame_ - kv.second.used > 60; });
    return &fill_tables_.at(key);
}

bool SdlRenderer::table_fill(const DrawOp& op, const DamageRect& box) {
    SDL_Surface* target = target_surface_;
    if (!target && software_ && !SDL_GetRenderTarget(renderer_))
        if (SDL_Window* window = SDL_RenderGetWindow(renderer_)) target = SDL_GetWindowSurface(window);
    if (!target || SDL_GetRenderTarget(renderer_) || target->format->BytesPerPixel != 4 || SDL_MUSTLOCK(target)) return false;
    const FillTable* t = fill_table(op, target);
    if (!t) return false;
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer_, &vp);
    DamageRect r = intersect(intersect(op.dst, box), {0, 0, vp.w, vp.h});
    r.x += vp.x, r.y += vp.y;
    r = intersect(r, {0, 0, target->w, target->h});
    // What was drawn before this fill reaches the pixels first.
    SDL_RenderFlush(renderer_);
    ++table_fills_;
    if (r.empty()) return true;
    for (int y = r.y; y < r.y + r.h; ++y) {
        auto* p = static_cast<std::uint8_t*>(target->pixels) + static_cast<std::ptrdiff_t>(y) * target->pitch + r.x * 4;
        for (int x = 0; x < r.w; ++x, p += 4) {
            p[0] = t->byte[0][p[0]];
            p[1] = t->byte[1][p[1]];
            p[2] = t->byte[2][p[2]];
            p[3] = t->byte[3][p[3]];
        }
    }
    return true;
}

std::size_t SdlRenderer::layer_matches(int w, int h) const {
    if (!layer_.valid || layer_.w != w || layer_.h != h || layer_.ops.size() > ops_.size()) return 0;
    for (std::size_t i = 0; i < layer_.ops.size(); ++i)
        if (!layer_.ops[i].same_pixels(ops_[i])) return 0;
    return layer_.ops.size();
}

bool SdlRenderer::make_layer(std::size_t count, int w, int h) {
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
    SDL_RenderSetViewport(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    // The first operation writes every pixel (the opaque background or the clear).
    for (std::size_t i = 0; i < count; ++i) run(ops_[i]);
    SDL_SetRenderTarget(renderer_, target);
    SDL_RenderSetViewport(renderer_, &vp);
    layer_.ops.assign(ops_.begin(), ops_.begin() + static_cast<long>(count));
    layer_.valid = true;
    return true;
}

}  // namespace qt
