#pragma once
// What a frame must draw again. A frame is drawn as a list of operations (fills and texture
// copies, each with everything that decides its pixels); where the last frame's picture is still
// in the target, only the pixels some changed operation touches need drawing again.
//
// Why that is enough: a pixel's colour is made by the operations whose bounds hold it, in list
// order, over the clear. Take a common subsequence of the last and the new list (operations equal
// in every field, kept in order); every other operation, old or new, marks its bounds. A pixel
// outside all marks is covered, in both lists, only by kept operations, which are the same ones
// in the same order, so it already shows the new frame.

#include <cstdint>
#include <vector>

struct SDL_Texture;

namespace qt {

struct DamageRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(w) * h; }
    friend bool operator==(const DamageRect&, const DamageRect&) = default;
};

DamageRect intersect(const DamageRect& a, const DamageRect& b);
DamageRect unite(const DamageRect& a, const DamageRect& b);  // the box holding both

// One fill or texture copy of a frame, in the game area's pixels.
struct DrawOp {
    enum class Kind : std::uint8_t { fill, copy, turned };  // turned: rotated or flipped
    Kind kind = Kind::fill;
    bool blend = true;  // false: the pixels are written, not blended
    std::uint8_t flip = 0;
    std::uint8_t r = 255, g = 255, b = 255, a = 255;  // fill colour, or the copy's tint and alpha
    // Names the texture's contents: a new texture (or one whose pixels were replaced) gets a new
    // id, so an address the allocator hands out again never passes for the old picture.
    std::uint64_t texture_id = 0;
    SDL_Texture* texture = nullptr;
    DamageRect dst;
    double angle = 0;
    DamageRect bounds;  // every pixel the operation may write
    // A straight copy to a size other than the texture's. SDL scales such a copy from where the
    // clip cuts it, so a clipped copy is not the same pixels as the part of a whole one: a box
    // drawn again that touches it takes all of it.
    bool scaled = false;

    bool same_pixels(const DrawOp& o) const {
        return kind == o.kind && blend == o.blend && flip == o.flip && r == o.r && g == o.g && b == o.b && a == o.a &&
               texture_id == o.texture_id && dst == o.dst && angle == o.angle;
    }
};

// The pixels a copy turned by `angle` degrees about the centre of `dst` (and flipped) may write:
// the box of the turned rectangle with a pixel of margin for rounding.
DamageRect turned_bounds(const DamageRect& dst, double angle);

class FrameDamage {
public:
    // Fills `rects` with the parts of `area` to draw again going from `last` to `next`, merged
    // into a few boxes. False when drawing everything costs no more: then `rects` holds `area`
    // alone.
    bool compute(const std::vector<DrawOp>& last, const std::vector<DrawOp>& next, const DamageRect& area,
                 std::vector<DamageRect>& rects);

    // A pixel is drawn again in a box rather than kept apart when that saves fewer than this many
    // (a box costs about this much in calls and the background copied under it).
    static constexpr long long kBoxCost = 2048;
    // Past this share of the area, everything is drawn.
    static constexpr double kFullShare = 0.6;

private:
    // Marks in keep_last / keep_next a common subsequence (of equal operations), in time about
    // linear in the lists' length.
    void match(const std::vector<DrawOp>& last, const std::vector<DrawOp>& next);
    void add(DamageRect r, std::vector<DamageRect>& rects) const;

    // An operation's key in the table of one match: where it is in each list's middle, -1 for
    // nowhere, -2 for more than once.
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t round = 0;  // the match that wrote it; older slots are empty
        int in_last = -1, in_next = -1;
    };
    Slot& slot(std::uint64_t key);

    std::vector<char> keep_last_, keep_next_;
    std::vector<Slot> slots_;
    std::uint32_t round_ = 0;
    std::vector<Slot*> next_slots_;
    std::vector<int> pair_last_, pair_next_, tails_, before_;
};

}  // namespace qt
