#include "platform/sdl/turned_copy.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Texel places in 16.16 fixed point; the unsigned compare also refuses the negative ones.
    constexpr double kOne = 65536.0;
    const auto fu = static_cast<std::int32_t>(std::lround(du_dx * kOne)), fv = static_cast<std::int32_t>(std::lround(dv_dx * kOne));
    const auto uw = static_cast<std::uint32_t>(src.w) << 16, vh = static_cast<std::uint32_t>(src.h) << 16;
    // A flipped texture read from its other end.
    const std::uint32_t* const texels = src.argb.data();
    const int sw = src.w, x_first = copy.flip_x ? src.w - 1 : 0, x_step = copy.flip_x ? -1 : 1;
    const int y_first = copy.flip_y ? src.h - 1 : 0, y_step = copy.flip_y ? -1 : 1;
    // A texel tinted, weighed by its alpha, over a pixel: each byte x -> x * mod / 255, then the
    // colour by the alpha, then what was there by what the alpha leaves (all rounded down).
    auto blend1 = [&](std::uint32_t t, std::uint32_t o) {
        const unsigned sa = div255((t >> 24) * ma);
        const unsigned sr = div255(div255(((t >> 16) & 0xff) * mr) * sa), sg = div255(div255(((t >> 8) & 0xff) * mg) * sa),
                       sb = div255(div255((t & 0xff) * mb) * sa);
        const unsigned keep = 255 - sa;
        const unsigned r = sr + div255(keep * ((o >> 16) & 0xff)), g = sg + div255(keep * ((o >> 8) & 0xff)),
                       b = sb + div255(keep * (o & 0xff));
        const unsigned a = with_alpha ? sa + div255(keep * (o >> 24)) : o >> 24;
        return (a << 24) | (r << 16) | (g << 8) | b;
    };
#if defined(__SSE2__)
    // The same for two pixels at once, a byte in each 16-bit lane (blue, green, red, alpha).
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), full = _mm_set1_epi16(255);
    const __m128i mod = _mm_setr_epi16(static_cast<short>(mb), static_cast<short>(mg), static_cast<short>(mr),
                                       static_cast<short>(ma), static_cast<short>(mb), static_cast<short>(mg),
                                       static_cast<short>(mr), static_cast<short>(ma));
    const __m128i alpha_lanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    auto div = [&](__m128i x) { return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8); };
    auto blend2 = [&](__m128i sp, __m128i dp) {
        const __m128i tinted = div(_mm_mullo_epi16(sp, mod));
        // Each pixel's alpha in all four of its lanes; its own lane weighed by 255, which keeps it.
        const __m128i sa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(tinted, 0xff), 0xff);
        const __m128i weight = _mm_or_si128(_mm_andnot_si128(alpha_lanes, sa), _mm_and_si128(alpha_lanes, full));
        const __m128i out = _mm_add_epi16(div(_mm_mullo_epi16(tinted, weight)), div(_mm_mullo_epi16(_mm_sub_epi16(full, sa), dp)));
        return with_alpha ? out : _mm_or_si128(_mm_andnot_si128(alpha_lanes, out), _mm_and_si128(alpha_lanes, dp));
    };
#endif
    // Where the box's first pixel centre falls, and the steps along a row and down the rows.
    auto fixed = [&](double x) { return static_cast<std::int32_t>(std::lround(x * kOne)); };
    const double x0 = box.x + 0.5 - cx, y0 = box.y + 0.5 - cy;
    std::int32_t u_row = fixed((x0 * c + y0 * s) * su + 0.5 * src.w), v_row = fixed((-x0 * s + y0 * c) * sv + 0.5 * src.h);
    const std::int32_t fu_down = fixed(s * su), fv_down = fixed(c * sv);
    for (int py = box.y; py < box.y + box.h; ++py, u_row += fu_down, v_row += fv_down) {
        std::int32_t u = u_row, v = v_row;
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(py) * pitch) + box.x;
        // A pixel whose centre is off the texture takes a clear texel, which leaves it as it is.
        auto texel = [=](std::int32_t tu, std::int32_t tv) -> std::uint32_t {
            if (static_cast<std::uint32_t>(tu) >= uw || static_cast<std::uint32_t>(tv) >= vh) return 0;
            return texels[(y_first + y_step * (tv >> 16)) * sw + x_first + x_step * (tu >> 16)];
        };
        int k = 0;
#if defined(__SSE2__)
        for (; k + 2 <= box.w; k += 2, u += 2 * fu, v += 2 * fv) {
            const std::uint32_t t0 = texel(u, v), t1 = texel(u + fu, v + fv);
            if ((t0 | t1) < 0x01000000u) continue;  // both clear
            const __m128i sp = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(t1), static_cast<int>(t0)), zero);
            auto* at = reinterpret_cast<__m128i_u*>(row + k);
            const __m128i dp = _mm_unpacklo_epi8(_mm_loadl_epi64(at), zero);
            _mm_storel_epi64(at, _mm_packus_epi16(blend2(sp, dp), zero));
        }
#endif
        for (; k < box.w; ++k, u += fu, v += fv) {
            const std::uint32_t t = texel(u, v);
            if (t < 0x01000000u) continue;
            row[k] = blend1(t, row[k]);
        }
    }
}

}  // namespace qt
