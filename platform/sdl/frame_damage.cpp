#include "platform/sdl/frame_damage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qt {

DamageRect intersect(const DamageRect& a, const DamageRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

DamageRect unite(const DamageRect& a, const DamageRect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

DamageRect turned_bounds(const DamageRect& dst, double angle) {
    const double rad = angle * 3.14159265358979323846 / 180.0;
    const double c = std::abs(std::cos(rad)), s = std::abs(std::sin(rad));
    const double hw = 0.5 * (dst.w * c + dst.h * s), hh = 0.5 * (dst.w * s + dst.h * c);
    const double cx = dst.x + 0.5 * dst.w, cy = dst.y + 0.5 * dst.h;
    const int x0 = static_cast<int>(std::floor(cx - hw)) - 2, y0 = static_cast<int>(std::floor(cy - hh)) - 2;
    const int x1 = static_cast<int>(std::ceil(cx + hw)) + 2, y1 = static_cast<int>(std::ceil(cy + hh)) + 2;
    return unite({x0, y0, x1 - x0, y1 - y0}, dst);
}

namespace {

// Equal operations give equal keys (a turn of zero counts as one, whatever its sign).
std::uint64_t pixel_key(const DrawOp& o) {
    auto mix = [](std::uint64_t h, std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    };
    std::uint64_t h = (std::uint64_t{static_cast<std::uint8_t>(o.kind)} << 48) | (std::uint64_t{o.blend} << 40) |
                      (std::uint64_t{o.flip} << 32) | (std::uint64_t{o.r} << 24) | (std::uint64_t{o.g} << 16) |
                      (std::uint64_t{o.b} << 8) | o.a;
    h = mix(h, o.texture_id);
    h = mix(h, (std::uint64_t{static_cast<std::uint32_t>(o.dst.x)} << 32) | static_cast<std::uint32_t>(o.dst.y));
    h = mix(h, (std::uint64_t{static_cast<std::uint32_t>(o.dst.w)} << 32) | static_cast<std::uint32_t>(o.dst.h));
    h = mix(h, o.angle == 0 ? 0 : std::bit_cast<std::uint64_t>(o.angle));
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    return h ^ (h >> 29);
}

}  // namespace

FrameDamage::Slot& FrameDamage::slot(std::uint64_t key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.round != round_) {
            s = {key, round_};
            return s;
        }
        if (s.key == key) return s;
    }
}

void FrameDamage::match(const std::vector<DrawOp>& a, const std::vector<DrawOp>& b) {
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    keep_last_.assign(n, 0);
    keep_next_.assign(m, 0);
    // The same start and end are kept without searching: most frames change a few operations.
    int lo = 0;
    while (lo < n && lo < m && a[lo].same_pixels(b[lo])) keep_last_[lo] = keep_next_[lo] = 1, ++lo;
    int ea = n, eb = m;
    while (ea > lo && eb > lo && a[ea - 1].same_pixels(b[eb - 1])) keep_last_[--ea] = keep_next_[--eb] = 1;
    if (ea == lo || eb == lo) return;

    // The middle: operations that appear once in each list are paired, and of the pairs the
    // longest run in order in both lists is kept; the equal operations next to those are kept
    // too. Not always the longest common run, but found in a few passes however much moved
    // (a board of falling candies changes most of its operations every frame).
    std::size_t want = 16;
    while (want < 2 * static_cast<std::size_t>(ea - lo + eb - lo)) want *= 2;
    if (slots_.size() < want) slots_.assign(want, Slot{});
    if (++round_ == 0) {
        slots_.assign(slots_.size(), Slot{});
        round_ = 1;
    }
    for (int i = lo; i < ea; ++i) {
        Slot& s = slot(pixel_key(a[i]));
        if (s.in_last == -1) s.in_last = i;
        else s.in_last = -2;  // more than once (or another operation with the same key)
    }
    // The table does not grow during a match: each new operation's slot is kept for the pairing.
    next_slots_.clear();
    for (int j = lo; j < eb; ++j) {
        Slot& s = slot(pixel_key(b[j]));
        if (s.in_next == -1) s.in_next = j;
        else s.in_next = -2;
        next_slots_.push_back(&s);
    }
    // Pairs in the new list's order; the longest rising run of their places in the last list.
    pair_last_.clear();
    pair_next_.clear();
    for (int j = lo; j < eb; ++j) {
        const Slot& s = *next_slots_[j - lo];
        if (s.in_next == j && s.in_last >= 0 && a[s.in_last].same_pixels(b[j])) {
            pair_last_.push_back(s.in_last);
            pair_next_.push_back(j);
        }
    }
    const int pairs = static_cast<int>(pair_last_.size());
    tails_.clear();
    before_.assign(pairs, -1);
    for (int p = 0; p < pairs; ++p) {
        const auto at = std::lower_bound(tails_.begin(), tails_.end(), pair_last_[p],
                                         [&](int q, int place) { return pair_last_[q] < place; });
        if (at != tails_.begin()) before_[p] = *(at - 1);
        if (at == tails_.end()) tails_.push_back(p);
        else *at = p;
    }
    // Walked back from the run's end; each gap between kept pairs takes the equal operations at
    // its two ends.
    auto fill_gap = [&](int x0, int y0, int x1, int y1) {  // the open gap (x0, x1) x (y0, y1)
        int x = x0 + 1, y = y0 + 1;
        while (x < x1 && y < y1 && a[x].same_pixels(b[y])) keep_last_[x++] = keep_next_[y++] = 1;
        int ex = x1 - 1, ey = y1 - 1;
        while (ex >= x && ey >= y && a[ex].same_pixels(b[ey])) keep_last_[ex--] = keep_next_[ey--] = 1;
    };
    int x1 = ea, y1 = eb;
    for (int p = tails_.empty() ? -1 : tails_.back(); p >= 0; p = before_[p]) {
        const int x = pair_last_[p], y = pair_next_[p];
        keep_last_[x] = keep_next_[y] = 1;
        fill_gap(x, y, x1, y1);
        x1 = x, y1 = y;
    }
    fill_gap(lo - 1, lo - 1, x1, y1);
}

void FrameDamage::add(DamageRect r, std::vector<DamageRect>& rects) const {
    // Joined with any box where one box costs no more than two.
    for (std::size_t i = 0; i < rects.size();) {
        const DamageRect u = unite(rects[i], r);
        if (u.area() <= rects[i].area() + r.area() + kBoxCost) {
            r = u;
            rects[i] = rects.back();
            rects.pop_back();
            i = 0;
        } else {
            ++i;
        }
    }
    rects.push_back(r);
}

bool FrameDamage::compute(const std::vector<DrawOp>& last, const std::vector<DrawOp>& next, const DamageRect& area,
                          std::vector<DamageRect>& rects) {
    rects.clear();
    auto full = [&] {
        rects.assign(1, area);
        return false;
    };
    match(last, next);
    const long long limit = static_cast<long long>(area.area() * kFullShare);
    long long total = 0;
    auto mark = [&](const std::vector<DrawOp>& ops, const std::vector<char>& keep) {
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (keep[i]) continue;
            const DamageRect r = intersect(ops[i].bounds, area);
            if (r.empty()) continue;
            add(r, rects);
            total += r.area();
            // Past the limit even before merging: no need to look further.
            if (total > 4 * limit) return false;
        }
        return true;
    };
    if (!mark(last, keep_last_) || !mark(next, keep_next_)) return full();
    // Scaled copies are drawn whole or not at all: a box cutting one grows to hold it.
    for (bool grew = true; grew;) {
        grew = false;
        for (const DrawOp& op : next) {
            if (!op.scaled) continue;
            const DamageRect b = intersect(op.bounds, area);
            if (b.empty()) continue;
            for (std::size_t i = 0; i < rects.size(); ++i) {
                const DamageRect in = intersect(rects[i], b);
                if (in.empty() || in == b) continue;
                const DamageRect u = unite(rects[i], b);
                rects[i] = rects.back();
                rects.pop_back();
                add(u, rects);
                grew = true;
                break;
            }
        }
    }
    long long merged = 0;
    for (const DamageRect& r : rects) merged += r.area();
    if (merged > limit) return full();
    return true;
}

}  // namespace qt
