#pragma once
// A small sprite turned (and flipped), tinted and blended straight into the pixels of a 32-bit
// target, as the software renderer draws a turned copy: each pixel whose centre falls inside the
// turned rectangle takes the nearest texel, tinted, blended over what is there. SDL makes two
// surfaces for each turned copy it draws; a burst of several hundred sparks spent most of a frame
// on that.

#include <cstdint>
#include <vector>

#include "platform/sdl/frame_damage.hpp"

namespace qt {

// A texture's pixels, read back once: 0xAARRGGBB, row by row.
struct TurnedSource {
    int w = 0, h = 0;
    std::vector<std::uint32_t> argb;
};

struct TurnedCopy {
    DamageRect dst;     // the rectangle before turning, in the target's pixels
    double angle = 0;   // degrees, clockwise on the screen, about the centre of dst
    bool flip_x = false, flip_y = false;  // the texture flipped before turning
    std::uint8_t r = 255, g = 255, b = 255, a = 255;  // tint and alpha
};

// Draws the part of the copy inside `clip` into `pixels` (`pitch` bytes a row, blue in the first
// byte of a pixel and red in the third). `with_alpha`: the fourth byte is the target's alpha and
// is blended too; otherwise it is left as it is.
void draw_turned(const TurnedSource& src, const TurnedCopy& copy, const DamageRect& clip, std::uint8_t* pixels,
                 int pitch, bool with_alpha);

}  // namespace qt
