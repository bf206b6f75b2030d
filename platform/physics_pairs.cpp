// Trigger overlaps found by the world itself after each step: the sorted pair list, pairs of
// moved fixtures found again in place, begins and ends derived from the step before.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include <box2d/box2d.h>

#include "platform/physics.hpp"
#include "platform/physics_records.hpp"

namespace qt {

namespace physics_detail {
namespace {
struct Point {
    double x, y;
};

// Where `v`, given in the frame `xf`, stands in the world, as b2Mul works it out but in doubles.
Point world(const b2Transform& xf, const b2Vec2& v) {
    const double c = xf.q.c, s = xf.q.s;
    return {c * v.x - s * v.y + xf.p.x, s * v.x + c * v.y + xf.p.y};
}

// Within this distance of the origin on both axes (the board and well beyond), one rounding of
// a float is at most four millionths of a unit, and the few dozen in Box2D's working leave its
// gap well within a tenth of the margin of the true one.
constexpr double kPlainReach = 64;
bool within_reach(Point p) { return std::abs(p.x) <= kPlainReach && std::abs(p.y) <= kPlainReach; }

// Decides on the square of the distance between the shapes' cores against the square of their
// skins together (`reach`), which spares a square root.
int decide(double distance2, double reach) {
    const double apart = reach + kPlainMargin, into = reach - kPlainMargin;
    if (distance2 > apart * apart) return 0;
    if (into > 0 && distance2 < into * into) return 1;
    return -1;
}

int circles(const b2CircleShape& a, const b2Transform& xa, const b2CircleShape& b, const b2Transform& xb) {
    const Point ca = world(xa, a.m_p), cb = world(xb, b.m_p);
    if (!within_reach(ca) || !within_reach(cb)) return -1;
    const double dx = cb.x - ca.x, dy = cb.y - ca.y;
    return decide(dx * dx + dy * dy, static_cast<double>(a.m_radius) + b.m_radius);
}

// A polygon's outline is its vertices in counter-clockwise order, with a skin of m_radius.
int circle_polygon(const b2CircleShape& a, const b2Transform& xa, const b2PolygonShape& b, const b2Transform& xb) {
    const int n = b.m_count;
    if (n < 3 || n > b2_maxPolygonVertices) return -1;
    const Point c = world(xa, a.m_p);
    if (!within_reach(c)) return -1;
    Point v[b2_maxPolygonVertices];
    for (int i = 0; i < n; ++i)
        if (v[i] = world(xb, b.m_vertices[i]); !within_reach(v[i])) return -1;
    bool inside = true;
    double nearest2 = std::numeric_limits<double>::infinity();
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const Point p = v[j], q = v[i];
        const double ex = q.x - p.x, ey = q.y - p.y, dx = c.x - p.x, dy = c.y - p.y;
        if (ex * dy - ey * dx < 0) inside = false;
        const double length2 = ex * ex + ey * ey;
        const double t = length2 > 0 ? std::clamp((dx * ex + dy * ey) / length2, 0.0, 1.0) : 0.0;
        const double ox = dx - t * ex, oy = dy - t * ey;
        nearest2 = std::min(nearest2, ox * ox + oy * oy);
    }
    return decide(inside ? 0.0 : nearest2, static_cast<double>(a.m_radius) + b.m_radius);
}
}  // namespace

int plain_overlap(const b2Shape& a, const b2Transform& xa, const b2Shape& b, const b2Transform& xb) {
    const b2Shape::Type ta = a.GetType(), tb = b.GetType();
    if (ta == b2Shape::e_circle && tb == b2Shape::e_circle)
        return circles(static_cast<const b2CircleShape&>(a), xa, static_cast<const b2CircleShape&>(b), xb);
    if (ta == b2Shape::e_circle && tb == b2Shape::e_polygon)
        return circle_polygon(static_cast<const b2CircleShape&>(a), xa, static_cast<const b2PolygonShape&>(b), xb);
    if (ta == b2Shape::e_polygon && tb == b2Shape::e_circle)
        return circle_polygon(static_cast<const b2CircleShape&>(b), xb, static_cast<const b2PolygonShape&>(a), xa);
    return -1;
}
}  // namespace physics_detail

PhysicsWorld::Pair* PhysicsWorld::find_pair(const PairKey& key) {
    auto it = std::lower_bound(pairs_.begin(), pairs_.end(), key, [](const Pair& p, const PairKey& k) { return p.key < k; });
    return it != pairs_.end() && it->key == key && !it->dead ? &*it : nullptr;
}

void PhysicsWorld::tidy_pairs() {
    if (dead_pairs_ == 0) return;
    std::erase_if(pairs_, [](const Pair& p) { return p.dead; });
    dead_pairs_ = 0;
}

void PhysicsWorld::drop_pairs_of(int rec, bool report_ends) {
    FixtureRecord& r = records_[rec];
    for (int other : r.partners) {
        if (Pair* p = find_pair(pair_key(rec, other))) {
            p->dead = true;
            --live_pairs_;
            ++dead_pairs_;
        }
        records_[other].partners.remove(rec);
        if (report_ends) queue_report(ReportKind::trigger_exit, rec, other);
    }
    r.partners.clear();
}

void PhysicsWorld::look_at(b2Body* body) {
    for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (const int rec = static_cast<int>(f->GetUserData().pointer) - 1; rec >= 0) look_.push_back(rec);
}

void PhysicsWorld::find_trigger_pairs() {
    // Dispatches still walking the pair list (a handler stepped the world) keep it as it was.
    for (StayWalk* w : stay_walks_)
        if (!w->copied) {
            w->copy = pairs_;
            w->copied = true;
        }
    const std::uint64_t stamp = steps_;
    std::vector<Moved>& moved = moved_;
    moved.clear();
    // Only fixtures that may have moved are looked at: those waiting for a look (built, or on a
    // disabled body), and those of bodies that sync changed or that the step itself may have
    // moved, dynamic ones and those with a velocity of their own (sync names them all, see
    // look_at()). They are looked at in record order, as a pass over every record would.
    std::sort(look_.begin(), look_.end());
    look_.erase(std::unique(look_.begin(), look_.end()), look_.end());
    looking_.swap(look_);
    look_.clear();
    for (const int i : looking_) {
        FixtureRecord& r = records_[i];
        if (!r.alive || !r.fixture) continue;
        b2Body* const body = r.body;
        if (!body->IsEnabled()) {
            if (!r.partners.empty()) drop_pairs_of(i, true);
            r.moved = true;  // look again once the body is back
            look_.push_back(i);
            continue;
        }
        const b2Transform& xf = body->GetTransform();
        // Awake dynamic bodies are always looked at: their pairs come from Box2D's contacts,
        // which a kinematic body moving into them also makes.
        const bool awake_dynamic = body->GetType() == b2_dynamicBody && body->IsAwake();
        if (r.moved || awake_dynamic || xf.p.x != r.last.p.x || xf.p.y != r.last.p.y || xf.q.s != r.last.q.s || xf.q.c != r.last.q.c) {
            moved.push_back({body, i});
            r.last = xf;
            r.moved = false;
        }
    }
    tidy_pairs();  // no ended pairs in the list while it is searched and indexed below

    // Pairs of moved fixtures must be found again: those found continue, the rest end. They keep
    // their place in the list meanwhile, so a pair that continues costs no removal and insertion.
    looked_again_.clear();
    for (const Moved& mv : moved)
        for (const int m = mv.rec; int other : records_[m].partners) {
            Pair* p = find_pair(pair_key(m, other));
            assert(p && "a partner always has its pair");
            if (p->looked == stamp) continue;  // both fixtures moved
            p->looked = stamp;
            looked_again_.push_back(static_cast<std::size_t>(p - pairs_.data()));
        }

    // Candidates for a moved fixture: on a dynamic body, Box2D's own contact list already holds
    // every fixture whose fattened box overlaps, and for a pair with a sensor it has tested the
    // overlap in this step (as of the step's start, so such a pair begins or ends one step after
    // the shapes met or parted, as Box2D's own sensor contacts do). On other bodies, one
    // broad-phase query per body with its fixtures' boxes joined, and our own overlap test.
    std::sort(moved.begin(), moved.end(), [](const Moved& x, const Moved& y) { return x.body < y.body; });
    // The record of the collider of `f` when it may pair with record `m`, else -1: the tests
    // that turn most candidates away, kept apart so that those cost no call of the look below.
    auto candidate = [&](int m, b2Fixture* f) -> int {
        const FixtureRecord& rm = records_[m];
        if (f->GetBody() == rm.body) return -1;
        const int g = static_cast<int>(f->GetUserData().pointer) - 1;
        if (g < 0) return -1;
        const FixtureRecord& rg = records_[g];
        if (!rg.alive || (!rm.trigger && !rg.trigger) || rg.object == rm.object) return -1;
        return g;
    };
    // The look at a candidate `f` of record `g`. `known`: 1 or 0 when Box2D has already tested
    // this pair's overlap in this step, -1 if not.
    auto consider = [&](int m, b2Fixture* f, int g, int known) {
        FixtureRecord& rm = records_[m];
        const b2Body* body = rm.body;
        FixtureRecord& rg = records_[g];
        if (known == 0) return;
        if (known < 0 && !b2TestOverlap(rm.fixture->GetAABB(0), f->GetAABB(0))) return;
        // A partner already: a pair to find again, unless this step's search has found it (from
        // the other side) or begun it already (then it is not in the list yet).
        Pair* again = nullptr;
        if (rm.partners.contains(g)) {
            again = find_pair(pair_key(m, g));
            if (!again || again->found == stamp) return;
        }
        if (known < 0) {
            // Most pairs here are plainly apart or plainly overlapping; Box2D's distance search,
            // many times dearer, is asked only about the ones too close to call.
            const b2Transform& xm = body->GetTransform();
            const b2Transform& xf = f->GetBody()->GetTransform();
            int overlap = physics_detail::plain_overlap(*rm.fixture->GetShape(), xm, *f->GetShape(), xf);
            if (overlap < 0) overlap = b2TestOverlap(rm.fixture->GetShape(), 0, f->GetShape(), 0, xm, xf) ? 1 : 0;
            if (overlap == 0) return;
        }
        if (again) {
            again->found = stamp;
            return;
        }
        rm.partners.push_back(g);
        rg.partners.push_back(m);
        const PairKey key = pair_key(m, g);
        const bool m_first = rm.collider_id == key.collider_a;
        Collider* const ca = m_first ? rm.collider : rg.collider;
        Collider* const cb = m_first ? rg.collider : rm.collider;
        fresh_.push_back(Pair{key, m_first ? m : g, m_first ? g : m, ca, cb, &ca->object(), &cb->object(), stamp, 0,
                              stamp, false});
        queue_report(ReportKind::trigger_enter, m, g);
    };
    for (std::size_t first = 0; first < moved.size();) {
        b2Body* body = moved[first].body;
        std::size_t last = first;
        while (last + 1 < moved.size() && moved[last + 1].body == body) ++last;
        if (body->GetType() == b2_dynamicBody) {
            // Only touching contacts can make a pair (Box2D found the others apart).
            candidates_.clear();
            for (b2ContactEdge* ce = body->GetContactList(); ce; ce = ce->next) {
                b2Contact* c = ce->contact;
                if (!c->IsTouching()) continue;
                const bool a_mine = c->GetFixtureA()->GetBody() == body;
                candidates_.push_back({a_mine ? c->GetFixtureA() : c->GetFixtureB(), a_mine ? c->GetFixtureB() : c->GetFixtureA()});
            }
            for (std::size_t k = first; k <= last; ++k) {
                const int m = moved[k].rec;
                const b2Fixture* mine = records_[m].fixture;
                for (const Candidate& cand : candidates_)
                    if (cand.mine == mine)
                        if (const int g = candidate(m, cand.other); g >= 0) consider(m, cand.other, g, 1);
            }
        } else {
            b2AABB box = records_[moved[first].rec].fixture->GetAABB(0);
            for (std::size_t k = first + 1; k <= last; ++k) box.Combine(records_[moved[k].rec].fixture->GetAABB(0));
            physics_detail::CollectFixtures query{found_};
            query.found.clear();
            world_->QueryAABB(&query, box);
            // Pairs with a dynamic body come from that body's contact list.
            std::erase_if(query.found, [](const b2Fixture* f) {
                const b2Body* other = f->GetBody();
                return other->GetType() == b2_dynamicBody && other->IsAwake();
            });
            for (std::size_t k = first; k <= last; ++k)
                for (b2Fixture* f : query.found)
                    if (const int g = candidate(moved[k].rec, f); g >= 0) consider(moved[k].rec, f, g, -1);
        }
        first = last + 1;
    }

    for (std::size_t idx : looked_again_) {
        Pair& p = pairs_[idx];
        if (p.found == stamp) continue;
        queue_report(ReportKind::trigger_exit, p.rec_a, p.rec_b);
        records_[p.rec_a].partners.remove(p.rec_b);
        records_[p.rec_b].partners.remove(p.rec_a);
        p.dead = true;
        --live_pairs_;
        ++dead_pairs_;
    }
    tidy_pairs();
    if (!fresh_.empty()) {
        std::sort(fresh_.begin(), fresh_.end(), [](const Pair& x, const Pair& y) { return x.key < y.key; });
        merged_.clear();
        merged_.reserve(pairs_.size() + fresh_.size());
        std::merge(pairs_.begin(), pairs_.end(), fresh_.begin(), fresh_.end(), std::back_inserter(merged_),
                   [](const Pair& x, const Pair& y) { return x.key < y.key; });
        pairs_.swap(merged_);
        live_pairs_ += fresh_.size();
        fresh_.clear();
    }
}

}  // namespace qt
