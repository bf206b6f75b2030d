// Delivery of a step's reports: contact and overlap begins and ends sorted into report order,
// and still-touching reports read from the pair list in place.
#include <algorithm>
#include <tuple>
#include <vector>

#include <box2d/box2d.h>

#include "platform/physics.hpp"
#include "platform/physics_records.hpp"
#include "platform/scene.hpp"

namespace qt {

namespace {
// One report to the components of `to` that hear it, in attach order. A handler may add
// components meanwhile, so the list is read again at every turn.
template <PhysicsWorldReport K>
inline void deliver_as(Object& to, const Hit& hit) {
    const auto& list = K == PhysicsWorldReport::trigger_stay ? to.stay_listeners() : to.physics_listeners();
    if (list.empty() || to.destroying() || !to.active_in_hierarchy()) return;
    for (std::size_t i = 0; i < list.size(); ++i) {
        Component* c = list[i];
        if (c->removed() || !c->enabled) continue;
        if constexpr (K == PhysicsWorldReport::contact_begin) c->on_contact_begin(hit);
        else if constexpr (K == PhysicsWorldReport::trigger_enter) c->on_trigger_enter(hit);
        else if constexpr (K == PhysicsWorldReport::trigger_stay) c->on_trigger_stay(hit);
        else c->on_trigger_exit(hit);
    }
}
}  // namespace

void PhysicsWorld::deliver(Object& to, ReportKind kind, const Hit& hit) {
    switch (kind) {
        case ReportKind::contact_begin: deliver_as<ReportKind::contact_begin>(to, hit); break;
        case ReportKind::trigger_enter: deliver_as<ReportKind::trigger_enter>(to, hit); break;
        case ReportKind::trigger_stay: deliver_as<ReportKind::trigger_stay>(to, hit); break;
        case ReportKind::trigger_exit: deliver_as<ReportKind::trigger_exit>(to, hit); break;
    }
}

void PhysicsWorld::dispatch() {
    // Order: contact begins, overlap begins, overlaps that continue, overlap ends; within each,
    // by creation order of the objects and colliders. Pairs are kept in that order, so only the
    // few begins and ends of a step need sorting.
    // The batch takes the reports; reports_ takes a spare batch's room for the steps to come.
    std::vector<Report> batch;
    if (!spare_batches_.empty()) {
        batch.swap(spare_batches_.back());
        spare_batches_.pop_back();
    }
    batch.swap(reports_);
    std::sort(batch.begin(), batch.end(), [](const Report& x, const Report& y) {
        return std::tie(x.kind, x.serial_a, x.serial_b, x.collider_a, x.collider_b) <
               std::tie(y.kind, y.serial_a, y.serial_b, y.collider_a, y.collider_b);
    });
    // Still-touching reports go to the pairs as they stand now, read in place. A handler that
    // steps the world again has the list copied first (see find_trigger_pairs), and this walk
    // goes on over the copy.
    StayWalk walk;
    stay_walks_.push_back(&walk);
    struct Leave {
        std::vector<StayWalk*>& walks;
        ~Leave() { walks.pop_back(); }
    } leave{stay_walks_};
    const std::uint64_t step = steps_;
    const std::size_t pair_count = pairs_.size();

    // A record still holds the collider it was built for unless a handler removed it meanwhile.
    auto live = [this](int rec, std::uint64_t id) -> Collider* {
        const FixtureRecord& r = records_[rec];
        return r.alive && r.collider_id == id ? r.collider : nullptr;
    };
    // The collider of a report's side while it is in the world: most often still in the record
    // it was queued from; one that lost its fixture (an end reported as it went) is looked up.
    auto collider = [&](int rec, std::uint64_t id) -> Collider* {
        if (Collider* c = live(rec, id)) return c;
        return collider_by_id(id);
    };
    auto one = [&](const Report& r) {
        Object* a = scene_.resolve(r.a);
        Object* b = scene_.resolve(r.b);
        if (!a || !b) return;
        deliver(*a, r.kind, Hit{b, collider(r.rec_b, r.collider_b)});
        a = scene_.resolve(r.a);
        b = scene_.resolve(r.b);
        if (!a || !b) return;
        deliver(*b, r.kind, Hit{a, collider(r.rec_a, r.collider_a)});
    };

    const bool outer = !dispatching_;
    dispatching_ = true;
    std::size_t i = 0;
    for (; i < batch.size() && batch[i].kind < ReportKind::trigger_stay; ++i) one(batch[i]);
    // Every pair's colliders were live when the list was taken; while no fixture has been
    // destroyed since, they still are and need no look-up, and a live collider's object is the
    // one noted in the pair (a collider's object never changes).
    // Once a fixture has gone in this dispatch, both colliders are looked up again before each
    // delivery: a handler may have destroyed either. The pair is read again for that: a list
    // changes in place only in the flags a walk does not read, and a handler that steps the
    // world leaves this walk the list as it was, so entry k is the same pair as before.
    const std::uint64_t destroyed = fixtures_destroyed_;
    auto still_live = [&](std::size_t k, Collider*& ca, Collider*& cb) {
        const Pair& p = walk.copied ? walk.copy[k] : pairs_[k];
        ca = live(p.rec_a, p.key.collider_a);
        cb = live(p.rec_b, p.key.collider_b);
        return ca && cb;
    };
    for (std::size_t k = 0; k < pair_count; ++k) {
        const Pair& p = walk.copied ? walk.copy[k] : pairs_[k];
        if (p.began == step) continue;
        Collider* ca = p.collider_a;
        Collider* cb = p.collider_b;
        Object* oa = p.object_a;
        Object* ob = p.object_b;
        if (fixtures_destroyed_ != destroyed) {
            if (!still_live(k, ca, cb)) continue;
            oa = &ca->object();
            ob = &cb->object();
        }
        deliver_as<ReportKind::trigger_stay>(*oa, Hit{ob, cb});
        if (fixtures_destroyed_ != destroyed) {
            if (!still_live(k, ca, cb)) continue;
            oa = &ca->object();
            ob = &cb->object();
        }
        deliver_as<ReportKind::trigger_stay>(*ob, Hit{oa, ca});
    }
    for (; i < batch.size(); ++i) one(batch[i]);
    if (outer) dispatching_ = false;
    batch.clear();
    spare_batches_.push_back(std::move(batch));
}

}  // namespace qt
