/*
 * Builds colours from number lists and hex text, and blends two colours. The overloads without a
 * fallback pass on a default Color, opaque white.
 */
#include "platform/present/color.hpp"

#include <algorithm>
#include <cstring>

namespace qt {

Color Color::from_list(const std::vector<float>& v, Color fallback) {
    Color c = fallback;
    if (v.size() > 0) c.r = v[0];
    if (v.size() > 1) c.g = v[1];
    if (v.size() > 2) c.b = v[2];
    if (v.size() > 3) c.a = v[3];
    return c;
}

Color Color::from_hex(const char* hex, Color fallback) {
    if (!hex || hex[0] != '#') return fallback;
    const std::size_t n = std::strlen(hex + 1);
    if (n != 6 && n != 8) return fallback;
    // Alpha starts at 1, so a six-digit text, which fills three channels, comes out opaque.
    float ch[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i < n / 2; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char d = hex[1 + i * 2 + k];
            int x;
            if (d >= '0' && d <= '9') x = d - '0';
            else if (d >= 'a' && d <= 'f') x = d - 'a' + 10;
            else if (d >= 'A' && d <= 'F') x = d - 'A' + 10;
            else return fallback;
            // Two digits make one channel: "80" gives 8 * 16 + 0 = 128, which becomes about 0.502.
            v = v * 16 + x;
        }
        ch[i] = static_cast<float>(v) / 255.0f;
    }
    return {ch[0], ch[1], ch[2], ch[3]};
}

Color Color::from_list(const std::vector<float>& v) { return from_list(v, Color{}); }
Color Color::from_hex(const char* hex) { return from_hex(hex, Color{}); }

Color lerp(Color a, Color b, float t) {
    // A t outside the range stops at a or b instead of overshooting the channels.
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

}  // namespace qt
