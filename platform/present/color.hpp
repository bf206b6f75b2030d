#pragma once
// Colours of sprites, interface elements and particles: linear 0-1 channels, alpha 1 is opaque.

#include <vector>

namespace qt {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    friend bool operator==(const Color&, const Color&) = default;
    friend Color operator*(Color x, Color y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }

    // Data files write colours as [r, g, b] or [r, g, b, a]; a shorter list leaves the rest.
    std::vector<float> to_list() const { return {r, g, b, a}; }
    static Color from_list(const std::vector<float>& v, Color fallback);
    static Color from_list(const std::vector<float>& v);  // white where the list is short
    // "#rrggbb" or "#rrggbbaa"; anything else gives `fallback`.
    static Color from_hex(const char* hex, Color fallback);
    static Color from_hex(const char* hex);  // white for a bad text
};

// Straight interpolation of every channel; t in [0, 1].
Color lerp(Color a, Color b, float t);

}  // namespace qt
