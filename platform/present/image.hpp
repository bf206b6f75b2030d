#pragma once
// Pixel buffers in memory: screen captures, pictures of cards, sprites made at run time.
//
// Rows run top to bottom, pixels left to right, channels R G B (A): the layout of the image
// files. The codecs are implemented by the SDL half (qt_sdl); code that calls them links it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/present/color.hpp"

namespace qt {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;  // 3 (RGB) or 4 (RGBA)
    std::vector<std::uint8_t> pixels;  // width * height * channels bytes

    Image() = default;
    Image(int w, int h, int ch) : width(w), height(h), channels(ch), pixels(std::size_t(w) * h * ch, 0) {}
    bool empty() const { return width <= 0 || height <= 0; }
    // Pixel (x, y) from the top-left corner; outside the image gives transparent black.
    Color pixel(int x, int y) const;
    void set_pixel(int x, int y, Color c);
};

// PNG file bytes; empty on failure (logged).
std::vector<std::uint8_t> encode_png(const Image& image);
// JPEG file bytes at `quality` 1-100 (the game uses 75); empty on failure (logged).
std::vector<std::uint8_t> encode_jpeg(const Image& image, int quality = 75);
// Decodes PNG, JPEG or any format SDL_image reads into an RGBA image; nothing for bytes that are
// not an image (logged, never thrown).
std::optional<Image> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace qt
