#include "platform/sdl/frame_damage.hpp"

#include <algorithm>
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

bool FrameDamage::match(const std::vector<DrawOp>& a, const std::vector<DrawOp>& b) {
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    keep_last_.assign(n, 0);
    keep_next_.assign(m, 0);
    // The same start and end are kept without searching: most frames change a few operations.
    int lo = 0;
    while (lo < n && lo < m && a[lo].same_pixels(b[lo])) keep_last_[lo] = keep_next_[lo] = 1, ++lo;
    int ea = n, eb = m;
    while (ea > lo && eb > lo && a[ea - 1].same_pixels(b[eb - 1])) keep_last_[--ea] = keep_next_[--eb] = 1;
    const int N = ea - lo, M = eb - lo;
    if (N == 0 || M == 0) return true;
    // The middle by the shortest edit script (greedy search over diagonals, one band of
    // furthest points kept per edit count to walk back).
    const int max_d = std::min(N + M, kMaxEdits);
    const int off = max_d + 1;
    v_.assign(2 * max_d + 3, 0);
    trace_.clear();
    auto same = [&](int x, int y) { return a[lo + x].same_pixels(b[lo + y]); };
    int found = -1;
    for (int d = 0; d <= max_d && found < 0; ++d) {
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v_[off + k - 1] < v_[off + k + 1])) ? v_[off + k + 1] : v_[off + k - 1] + 1;
            int y = x - k;
            while (x < N && y < M && same(x, y)) ++x, ++y;
            v_[off + k] = x;
            if (x >= N && y >= M) {
                found = d;
                break;
            }
        }
        // The band k = -d..d after edit count d.
        for (int k = -d; k <= d; ++k) trace_.push_back(v_[off + k]);
    }
    if (found < 0) return false;
    auto band = [&](int d, int k) { return trace_[static_cast<std::size_t>(d) * d + (k + d)]; };
    int x = N, y = M;
    for (int d = found; d > 0; --d) {
        const int k = x - y;
        const bool down = k == -d || (k != d && band(d - 1, k - 1) < band(d - 1, k + 1));
        const int pk = down ? k + 1 : k - 1;
        const int px = band(d - 1, pk), py = px - pk;
        // The diagonal after the edit: equal operations, kept.
        const int sx = down ? px : px + 1, sy = down ? py + 1 : py;
        while (x > sx && y > sy) {
            --x, --y;
            keep_last_[lo + x] = keep_next_[lo + y] = 1;
        }
        x = px, y = py;
    }
    while (x > 0 && y > 0) {
        --x, --y;
        keep_last_[lo + x] = keep_next_[lo + y] = 1;
    }
    return true;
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
    if (!match(last, next)) return full();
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
