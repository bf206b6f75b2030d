/*
 * Reads and writes single pixels, converting between stored bytes and 0-1 colour channels.
 */
#include "platform/present/image.hpp"

#include <algorithm>
#include <cmath>

namespace qt {

Color Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // Widened before multiplying, so large images don't overflow int. In a 10-wide RGB image, (1,
    // 2) starts at byte (20 + 1) * 3 = 63.
    const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * channels];
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, channels == 4 ? p[3] / 255.0f : 1.0f};
}

void Image::set_pixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * channels];
    // Clamped before rounding, since a value beyond 255 would wrap in a byte; 0.5 becomes 128.
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    p[0] = byte(c.r);
    p[1] = byte(c.g);
    p[2] = byte(c.b);
    if (channels == 4) p[3] = byte(c.a);
}

}  // namespace qt
