#include "platform/sdl/turned_copy.hpp"

#include <algorithm>
#include <cmath>

namespace qt {

namespace {

// x / 255 rounded down, for x up to 255 * 255.
inline unsigned div255(unsigned x) { return (x + 1 + (x >> 8)) >> 8; }

}  // namespace

void draw_turned(const TurnedSource& src, const TurnedCopy& copy, const DamageRect& clip, std::uint8_t* pixels,
                 int pitch, bool with_alpha) {
    const DamageRect& d = copy.dst;
    if (d.empty() || src.w <= 0 || src.h <= 0) return;
    const double rad = copy.angle * 3.14159265358979323846 / 180.0;
    const double c = std::cos(rad), s = std::sin(rad);
    const double cx = d.x + 0.5 * d.w, cy = d.y + 0.5 * d.h;
    // The turned rectangle's box, cut by the clip.
    const double hw = 0.5 * (d.w * std::abs(c) + d.h * std::abs(s)), hh = 0.5 * (d.w * std::abs(s) + d.h * std::abs(c));
    const DamageRect box = intersect(clip, {static_cast<int>(std::floor(cx - hw)), static_cast<int>(std::floor(cy - hh)),
                                            static_cast<int>(std::ceil(2 * hw)) + 2, static_cast<int>(std::ceil(2 * hh)) + 2});
    if (box.empty()) return;
    // A pixel's centre (x, y) from the rectangle's centre is, before turning, (u, v) with
    // u = x cos + y sin and v = -x sin + y cos; in texels from the texture's corner, scaled.
    const double su = static_cast<double>(src.w) / d.w, sv = static_cast<double>(src.h) / d.h;
    const double du_dx = c * su, dv_dx = -s * sv;
    const unsigned mr = copy.r, mg = copy.g, mb = copy.b, ma = copy.a;
    for (int py = box.y; py < box.y + box.h; ++py) {
        const double x0 = box.x + 0.5 - cx, y = py + 0.5 - cy;
        double u = (x0 * c + y * s) * su + 0.5 * src.w, v = (-x0 * s + y * c) * sv + 0.5 * src.h;
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(py) * pitch);
        for (int px = box.x; px < box.x + box.w; ++px, u += du_dx, v += dv_dx) {
            if (u < 0 || v < 0 || u >= src.w || v >= src.h) continue;
            int tx = static_cast<int>(u), ty = static_cast<int>(v);
            if (copy.flip_x) tx = src.w - 1 - tx;
            if (copy.flip_y) ty = src.h - 1 - ty;
            const std::uint32_t t = src.argb[static_cast<std::size_t>(ty) * src.w + tx];
            // Tinted, then weighed by its alpha, over what is there.
            const unsigned sa = div255((t >> 24) * ma);
            if (sa == 0) continue;
            unsigned sr = div255(((t >> 16) & 0xff) * mr), sg = div255(((t >> 8) & 0xff) * mg), sb = div255((t & 0xff) * mb);
            if (sa < 255) sr = div255(sr * sa), sg = div255(sg * sa), sb = div255(sb * sa);
            const std::uint32_t o = row[px];
            const unsigned keep = 255 - sa;
            const unsigned r = sr + div255(keep * ((o >> 16) & 0xff)), g = sg + div255(keep * ((o >> 8) & 0xff)),
                           b = sb + div255(keep * (o & 0xff));
            const unsigned a = with_alpha ? sa + div255(keep * (o >> 24)) : o >> 24;
            row[px] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

}  // namespace qt
