#include "platform/sdl/renderer.hpp"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/log.hpp"
#include "platform/sdl/image_library.hpp"

namespace qt {

namespace {

Uint8 byte(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Particle sizes snap up to one of these, about 1.4 apart, and are scaled down to fit.
int bucket(int px) {
    int b = 8;
    while (b < px && b < 2048) b = b * 3 / 2 + (b % 2);
    return b;
}

SDL_Rect rect_of(const DrawItem& d) {
    return {static_cast<int>(std::lround(d.center.x - d.size.x * 0.5f)), static_cast<int>(std::lround(d.center.y - d.size.y * 0.5f)),
            std::max(1, static_cast<int>(std::lround(d.size.x))), std::max(1, static_cast<int>(std::lround(d.size.y)))};
}

}  // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, AssetPaths assets, std::filesystem::path sprite_cache)
    : renderer_(renderer), assets_(std::move(assets)), sprite_cache_(sprite_cache) {
    if (!sprite_cache.empty()) {
        // The window's own order of channels, with alpha, when the renderer takes it.
        SDL_RendererInfo info{};
        SDL_Window* window = SDL_RenderGetWindow(renderer_);
        const Uint32 window_format = window ? SDL_GetWindowPixelFormat(window) : static_cast<Uint32>(SDL_PIXELFORMAT_UNKNOWN);
        if (SDL_GetRendererInfo(renderer_, &info) == 0)
            for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
                if (info.texture_formats[i] == SDL_PIXELFORMAT_ARGB8888) sprite_format_ = SDL_PIXELFORMAT_ARGB8888;
                // Opaque sprites (the backgrounds) in the window's own format are copied, not converted.
                if (info.texture_formats[i] == window_format && SDL_BYTESPERPIXEL(window_format) == 4 &&
                    !SDL_ISPIXELFORMAT_ALPHA(window_format))
                    opaque_format_ = layer_format_ = window_format;
            }
    }
    if (sprite_format_) worker_ = std::make_unique<SpriteWorker>(sprite_cache_, sprite_format_);
    if (const char* out = std::getenv("QT_SPRITE_SIZES_OUT"); out && *out) size_log_ = std::fopen(out, "w");
    // The software renderer draws into memory that keeps its pixels from frame to frame (the
    // window's surface or the off-screen one): a frame can draw only what changed.
    if (SDL_RendererInfo info{}; SDL_GetRendererInfo(renderer_, &info) == 0 && info.name && std::string(info.name) == "software")
        software_ = changes_only_ = true;
    if (const char* check = std::getenv("QT_CHECK_REDRAW"); check && *check && *check != '0') check_ = true;
}

void SdlRenderer::finish() {
    if (check_ && !check_logged_)
        log::info("renderer: " + std::to_string(checked_) + " frames drawn in part checked against the whole, " +
                  std::to_string(check_failed_) + " differed");
    check_logged_ = true;
    worker_.reset();
}

SdlRenderer::~SdlRenderer() {
    finish();
    if (size_log_) std::fclose(size_log_);
    for (auto& [k, t] : textures_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    for (auto& [k, t] : texts_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    for (auto& [k, t] : scaled_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    for (auto& [k, t] : images_)
        if (t.texture) SDL_DestroyTexture(t.texture);
    if (layer_.texture) SDL_DestroyTexture(layer_.texture);
    if (probe_renderer_) SDL_DestroyRenderer(probe_renderer_);
    if (probe_) SDL_FreeSurface(probe_);
}

SdlRenderer::SpriteTexture SdlRenderer::make_sprite_texture(SDL_Surface* surface, bool opaque) {
    SpriteTexture entry;
    entry.opaque = opaque;
    if (entry.opaque && opaque_format_ && surface->format->format != opaque_format_)
        if (SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, opaque_format_, 0)) {
            SDL_FreeSurface(surface);
            surface = converted;
        }
    entry.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    entry.id = next_texture_id_++;
    SDL_FreeSurface(surface);
    if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    return entry;
}

bool SdlRenderer::kept_sprite_texture(const std::filesystem::path& svg, const std::string& resource, int w, int h,
                                      SpriteTexture& entry) {
    // In software a texture is a surface: the kept rows go straight into it, with no surface
    // read first and copied after.
    if (!software_ || !sprite_format_) return false;
    SpriteCache::Kept kept;
    if (!sprite_cache_.open(svg, resource, w, h, sprite_format_, kept)) return false;
    Uint32 format = sprite_format_;
    if (kept.opaque && opaque_format_ && opaque_format_ != sprite_format_) {
        // Opaque sprites in the window's format: taken as they are when only the alpha byte differs.
        int bpp = 0;
        Uint32 r[4]{}, o[4]{};
        SDL_PixelFormatEnumToMasks(sprite_format_, &bpp, &r[0], &r[1], &r[2], &r[3]);
        SDL_PixelFormatEnumToMasks(opaque_format_, &bpp, &o[0], &o[1], &o[2], &o[3]);
        if (r[0] != o[0] || r[1] != o[1] || r[2] != o[2]) return false;
        format = opaque_format_;
    }
    const void* pixels = sprite_cache_.map_pixels(kept);
    if (!pixels) return false;
    SDL_Texture* texture = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STATIC, kept.width, kept.height);
    if (!texture) return false;
    if (SDL_UpdateTexture(texture, nullptr, pixels, kept.width * 4) != 0) {
        SDL_DestroyTexture(texture);
        return false;
    }
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    entry.texture = texture;
    entry.opaque = kept.opaque;
    entry.id = next_texture_id_++;
    return true;
}

SdlRenderer::SpriteTexture SdlRenderer::sprite_texture_entry(const std::string& resource, int w, int h) {
    const auto key = std::make_tuple(resource, w, h);
    if (auto it = textures_.find(key); it != textures_.end()) {
        it->second.used = frame_;
        return it->second;
    }
    if (size_log_) std::fprintf(size_log_, "%s %d %d\n", resource.c_str(), w, h);
    SDL_Surface* surface = nullptr;
    bool opaque = false;
    if (auto svg = assets_.find(resource, ".svg"); !svg.empty()) {
        SpriteWorker::Done done;
        SpriteTexture kept;
        if (worker_ && worker_->claim(key, done)) {
            surface = done.surface;
            opaque = done.opaque;
        } else if (kept_sprite_texture(svg, resource, w, h, kept)) {
            kept.used = frame_;
            textures_.emplace(key, kept);
            return kept;
        } else {
            bool fresh = false;
            surface = rasterise_sprite(sprite_cache_, svg, resource, w, h, sprite_format_, opaque, worker_ ? &fresh : nullptr);
            // Written to the cache by the worker: this frame does not wait for the disk.
            if (fresh && surface) worker_->keep(svg, key, SDL_DuplicateSurface(surface), opaque);
        }
    } else if (auto png = assets_.find(resource, ".png"); !png.empty()) {
        surface = image_load_file(png.c_str());
        if (surface) opaque = surface_is_opaque(surface);
    }
    SpriteTexture entry;
    if (!surface) log::warn("renderer: cannot load the sprite \"" + resource + "\"");
    else entry = make_sprite_texture(surface, opaque);
    entry.used = frame_;
    textures_.emplace(key, entry);  // a failure is remembered, so it is logged once
    return entry;
}

void SdlRenderer::plan_sprites(int height) {
    planned_height_ = height;
    plan_.clear();
    plan_next_ = 0;
    const auto file = assets_.find("config/sprite_sizes", ".txt");
    if (file.empty() || height <= 0) return;
    std::ifstream in(file);
    std::string line, word;
    int reference = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string resource;
        int w = 0, h = 0;
        if (!(fields >> resource >> w >> h) || resource[0] == '#') continue;
        if (resource == "height") {
            reference = w;
            continue;
        }
        if (reference <= 0 || w <= 0 || h <= 0 || w > 4096 || h > 4096) continue;  // a bad line is passed over
        const double k = static_cast<double>(height) / reference;
        const int sw = std::max(1, static_cast<int>(std::lround(w * k))), sh = std::max(1, static_cast<int>(std::lround(h * k)));
        if (auto svg = assets_.find(resource, ".svg"); !svg.empty()) plan_.emplace_back(svg, SpriteWorker::Key{resource, sw, sh});
    }
}

void SdlRenderer::feed_worker() {
    // What the worker finished becomes textures here, on the renderer's thread.
    for (auto& [key, done] : worker_->take_done()) {
        if (textures_.count(key)) SDL_FreeSurface(done.surface);
        else textures_.emplace(key, make_sprite_texture(done.surface, done.opaque));
    }
    // A few queued at a time: few finished surfaces wait in memory, and a sprite needed now is
    // never behind a long queue.
    while (plan_next_ < plan_.size() && worker_->pending() < 4) {
        const auto& [svg, key] = plan_[plan_next_++];
        if (!textures_.count(key)) worker_->ask(svg, key);
    }
}

SdlRenderer::Tex SdlRenderer::image_texture(const DrawItem& d) {
    const Image* img = d.image.get();
    auto& slot = images_[img];
    if (slot.texture && slot.version == d.image_version && !slot.image.expired()) return {slot.texture, slot.id};
    if (slot.texture) SDL_DestroyTexture(slot.texture);
    slot = {d.image, d.image_version, nullptr, next_texture_id_++};
    if (img->empty()) return {};
    const Uint32 fmt = img->channels == 4 ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24;
    SDL_Texture* tex = SDL_CreateTexture(renderer_, fmt, SDL_TEXTUREACCESS_STATIC, img->width, img->height);
    if (tex) {
        SDL_UpdateTexture(tex, nullptr, img->pixels.data(), img->width * img->channels);
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    }
    slot.texture = tex;
    return {tex, slot.id};
}

void SdlRenderer::add_text_ops(const DrawItem& d) {
    const int px = std::clamp(static_cast<int>(std::lround(d.font_px)), 4, 512);
    // A line is font_px tall; the font's point size is a little less than its line height.
    const int points = std::max(4, px * 3 / 4);
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t nl = d.text.find('\n', start);
        lines.push_back(d.text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    const float total = static_cast<float>(px) * lines.size();
    float y = d.center.y - total * 0.5f;
    for (const std::string& line : lines) {
        if (!line.empty()) {
            TextKey key{line, d.font, px, d.bold};
            // Rendered in its own colour, so the copy blends without tinting every pixel (in
            // software a tinted copy takes the slow general path, a few times the cost).
            const Uint8 r = byte(d.color.r), g = byte(d.color.g), b = byte(d.color.b);
            const std::uint32_t rgb = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
            auto& seen = text_colours_[key];
            const bool changing = seen.frame != 0 && seen.frame + 1 >= frame_ && seen.rgb != rgb;
            seen = {rgb, frame_};
            if (!changing) key.rgb = rgb;
            auto& t = texts_[key];
            if (!t.texture) {
                // The first frame's lines are kept on disk: the next start draws them without the font library.
                SDL_Surface* s = text_.render(d.font, d.bold, points, line, key.rgb, frame_ == 1);
                if (s) {
                    t.texture = SDL_CreateTextureFromSurface(renderer_, s);
                    t.id = next_texture_id_++;
                    t.w = s->w;
                    t.h = s->h;
                    SDL_FreeSurface(s);
                    if (t.texture) SDL_SetTextureBlendMode(t.texture, SDL_BLENDMODE_BLEND);
                }
            }
            t.used = frame_;
            if (t.texture) {
                DrawOp op;
                op.kind = DrawOp::Kind::copy;
                op.texture = t.texture;
                op.texture_id = t.id;
                if (key.rgb == 0xffffff) op.r = r, op.g = g, op.b = b;
                op.a = byte(d.color.a);
                float x = d.center.x - t.w * 0.5f;
                if (d.align == TextAlign::left) x = d.center.x - d.size.x * 0.5f;
                if (d.align == TextAlign::right) x = d.center.x + d.size.x * 0.5f - t.w;
                op.dst = {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y + (px - t.h) * 0.5f)), t.w, t.h};
                op.bounds = op.dst;
                ops_.push_back(op);
            }
        }
        y += px;
    }
}

void SdlRenderer::add_copy(const Tex& tex, const DrawItem& d, const DamageRect& r, bool opaque) {
    DrawOp op;
    op.texture = tex.texture;
    op.texture_id = tex.id;
    op.blend = !opaque;
    op.r = byte(d.color.r), op.g = byte(d.color.g), op.b = byte(d.color.b), op.a = byte(d.color.a);
    op.flip = static_cast<std::uint8_t>((d.flip_x ? SDL_FLIP_HORIZONTAL : 0) | (d.flip_y ? SDL_FLIP_VERTICAL : 0));
    op.dst = {r.x, r.y, r.w, r.h};
    if (std::abs(d.rotation) < 0.01f && op.flip == 0) {
        op.kind = DrawOp::Kind::copy;
        op.bounds = op.dst;
        int tw = 0, th = 0;
        SDL_QueryTexture(tex.texture, nullptr, nullptr, &tw, &th);
        op.scaled = tw != r.w || th != r.h;
    } else {
        op.kind = DrawOp::Kind::turned;
        op.angle = d.rotation;
        op.bounds = turned_bounds(op.dst, op.angle);
        keep_turned_pixels(tex, r.w, r.h);
    }
    ops_.push_back(op);
}

void SdlRenderer::add_ops(const DrawItem& d) {
    switch (d.kind) {
        case DrawItem::Kind::fill: {
            const SDL_Rect r = rect_of(d);
            DrawOp op;
            op.kind = DrawOp::Kind::fill;
            op.r = byte(d.color.r), op.g = byte(d.color.g), op.b = byte(d.color.b), op.a = byte(d.color.a);
            op.dst = op.bounds = {r.x, r.y, r.w, r.h};
            ops_.push_back(op);
            break;
        }
        case DrawItem::Kind::text: add_text_ops(d); break;
        case DrawItem::Kind::sprite: {
            const SDL_Rect r = rect_of(d);
            if (!d.resource.empty()) {
                const int w = d.scalable ? bucket(std::max(r.w, r.h)) : r.w;
                const int h = d.scalable ? w : r.h;
                SpriteTexture e = sprite_texture_entry(d.resource, w, h);
                // A turned particle from its texture scaled once to this size (SDL scales a
                // turned copy to its size before turning it, to these very pixels).
                const bool turned = std::abs(d.rotation) >= 0.01f || d.flip_x || d.flip_y;
                if (e.texture && d.scalable && turned && software_ && (r.w != w || r.h != h)) e = scaled_texture(d.resource, e, w, r.w, r.h);
                if (e.texture) add_copy({e.texture, e.id}, d, {r.x, r.y, r.w, r.h}, e.opaque && d.color.a >= 1);
            } else if (d.image) {
                if (const Tex t = image_texture(d); t.texture) add_copy(t, d, {r.x, r.y, r.w, r.h}, false);
            }
            break;
        }
    }
}

void SdlRenderer::run(const DrawOp& op, const DamageRect* box) {
    const SDL_Rect dst{op.dst.x, op.dst.y, op.dst.w, op.dst.h};
    if (op.kind == DrawOp::Kind::fill) {
        // Large translucent fills (fades, the shade under a panel) through the tables.
        if (box && op.blend && op.a > 0 && op.dst.area() >= kTableFillArea && table_fill(op, *box)) return;
        SDL_SetRenderDrawBlendMode(renderer_, op.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, op.r, op.g, op.b, op.a);
        SDL_RenderFillRect(renderer_, &dst);
        return;
    }
    // Small turned copies (sparks, a turning candy) straight into the target's pixels.
    if (box && op.kind == DrawOp::Kind::turned && turned_copy(op, *box)) return;
    SDL_SetTextureBlendMode(op.texture, op.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(op.texture, op.r, op.g, op.b);
    SDL_SetTextureAlphaMod(op.texture, op.a);
    if (op.kind == DrawOp::Kind::copy) SDL_RenderCopy(renderer_, op.texture, nullptr, &dst);
    else SDL_RenderCopyEx(renderer_, op.texture, nullptr, &dst, op.angle, nullptr, static_cast<SDL_RendererFlip>(op.flip));
}

bool SdlRenderer::target_kept() {
    TargetState now;
    now.target = SDL_GetRenderTarget(renderer_);
    SDL_GetRendererOutputSize(renderer_, &now.out_w, &now.out_h);
    SDL_Rect vp{};
    SDL_RenderGetViewport(renderer_, &vp);
    now.vx = vp.x, now.vy = vp.y, now.vw = vp.w, now.vh = vp.h;
    const bool same = now == target_state_;
    target_state_ = now;
    return same;
}

void SdlRenderer::draw(const DrawList& list) {
    ++frame_;
    // The drawing ahead starts once the first frame is shown: it would only slow that frame.
    if (worker_ && frame_ > 1) {
        if (planned_height_ != list.height) plan_sprites(list.height);
        feed_worker();
    }
    ops_.clear();
    // A first sprite that is opaque and covers the whole area (the backgrounds) makes the clear
    // redundant; in software the clear costs as much as a quarter of a board's candies.
    bool covered = false;
    if (!list.items.empty()) {
        const DrawItem& d = list.items.front();
        const SDL_Rect r = rect_of(d);
        if (d.kind == DrawItem::Kind::sprite && !d.resource.empty() && d.rotation == 0 && d.color.a >= 1 && r.x <= 0 &&
            r.y <= 0 && r.x + r.w >= list.width && r.y + r.h >= list.height)
            covered = sprite_texture_entry(d.resource, r.w, r.h).opaque;
    }
    if (!covered) {
        // Not SDL_RenderClear: that ignores the viewport and would paint the letterbox bars.
        DrawOp clear;
        clear.kind = DrawOp::Kind::fill;
        clear.blend = false;
        clear.r = byte(list.clear.r), clear.g = byte(list.clear.g), clear.b = byte(list.clear.b);
        clear.dst = clear.bounds = {0, 0, list.width, list.height};
        ops_.push_back(clear);
    }
    // Every texture is made before the first pixel is drawn.
    for (const DrawItem& d : list.items) add_ops(d);

    const DamageRect area{0, 0, list.width, list.height};
    const bool kept = target_kept() && last_kept_;
    const bool in_part = changes_only_ && kept && damage_.compute(last_ops_, ops_, area, rects_);
    if (!in_part) rects_.assign(1, area);
    long long drawn = 0;
    for (const DamageRect& box : rects_) drawn += box.area();
    const bool big = drawn * 10 >= area.area() * 3;
    big_frames_ = big ? big_frames_ + 1 : 0;

    // The bottom kept as a layer: the one held when it is still the bottom of this frame, or the
    // operations unchanged since the last frame when much of the area is drawn for the second
    // frame running and they are more than the background.
    layer_used_ = changes_only_ ? layer_matches(list.width, list.height) : 0;
    if (changes_only_ && !layer_used_ && big_frames_ >= 2) {
        std::size_t same = 0;
        // Up to the first turned copy drawn straight into the target: the layer is a texture.
        auto direct = [&](const DrawOp& op) { return op.kind == DrawOp::Kind::turned && turned_pixels_.contains(op.texture_id); };
        while (same < ops_.size() && same < last_ops_.size() && ops_[same].same_pixels(last_ops_[same]) && !direct(ops_[same]))
            ++same;
        long long weight = 0;
        for (std::size_t i = 1; i < same; ++i) weight += intersect(ops_[i].bounds, area).area();
        if (same >= 2 && weight * 10 >= area.area() && make_layer(same, list.width, list.height)) layer_used_ = same;
    }
    if (layer_used_) {
        layer_.used = frame_;
        SDL_SetTextureBlendMode(layer_.texture, SDL_BLENDMODE_NONE);
    }
    const bool clip = in_part || layer_used_;
    for (const DamageRect& box : rects_) {
        const SDL_Rect r{box.x, box.y, box.w, box.h};
        if (clip) SDL_RenderSetClipRect(renderer_, &r);
        if (layer_used_) SDL_RenderCopy(renderer_, layer_.texture, &r, &r);
        for (std::size_t i = layer_used_; i < ops_.size(); ++i)
            if (!in_part || !intersect(ops_[i].bounds, box).empty()) run(ops_[i], &box);
    }
    if (clip) SDL_RenderSetClipRect(renderer_, nullptr);
    if (check_ && clip) check_part(list.width, list.height);
    // A layer not used for a while gives its memory back.
    if (layer_.texture && frame_ - layer_.used > 300) {
        SDL_DestroyTexture(layer_.texture);
        layer_ = {};
    }
    std::swap(last_ops_, ops_);
    last_kept_ = changes_only_;
    // Text textures not drawn for a while go, so changing numbers do not pile up.
    if (texts_.size() > 256) {
        std::erase_if(texts_, [&](auto& kv) {
            if (frame_ - kv.second.used < 120) return false;
            if (kv.second.texture) SDL_DestroyTexture(kv.second.texture);
            return true;
        });
        std::erase_if(text_colours_, [&](auto& kv) { return frame_ - kv.second.frame >= 120; });
    }
    if (frame_ % 120 == 0) {
        auto idle = [&](auto& kv) {
            const SpriteTexture& t = kv.second;
            if (!t.texture || t.used == 0 || frame_ - t.used <= kSpriteIdleFrames) return false;
            SDL_DestroyTexture(t.texture);
            return true;
        };
        std::erase_if(textures_, idle);
        std::erase_if(scaled_, idle);
        std::erase_if(turned_pixels_, [&](auto& kv) { return frame_ - kv.second.used > kSpriteIdleFrames; });
    }
    std::erase_if(images_, [](auto& kv) {
        if (!kv.second.image.expired()) return false;
        if (kv.second.texture) SDL_DestroyTexture(kv.second.texture);
        return true;
    });
}

std::shared_ptr<Image> SdlRenderer::read(PixelRect rect, int vw, int vh, int left, int top) {
    const int x0 = std::clamp(rect.x, 0, vw), y0 = std::clamp(rect.y, 0, vh);
    const int x1 = std::clamp(rect.x + rect.width, 0, vw), y1 = std::clamp(rect.y + rect.height, 0, vh);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    auto img = std::make_shared<Image>(x1 - x0, y1 - y0, 3);
    const SDL_Rect r{left + x0, top + vh - y1, x1 - x0, y1 - y0};
    if (SDL_RenderReadPixels(renderer_, &r, SDL_PIXELFORMAT_RGB24, img->pixels.data(), img->width * 3) != 0) {
        log::warn(std::string("renderer: reading the screen failed: ") + SDL_GetError());
        return nullptr;
    }
    return img;
}

}  // namespace qt
