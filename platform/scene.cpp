#include "platform/scene.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/sequence.hpp"
#include "platform/walk_stack.hpp"

namespace qt {

Scene::Scene(Engine& engine) : engine_(engine) {}

Scene::~Scene() { clear(); }

Object& Scene::create(std::string name, Object* parent) {
    std::uint32_t index;
    if (!free_slots_.empty()) {
        index = free_slots_.back();
        free_slots_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& slot = slots_[index];
    slot.object.reset(new Object(*this, ObjectId{index, slot.generation}, next_serial_++, std::move(name)));
    Object& o = *slot.object;
    ++live_count_;
    o.parent_ = parent;
    o.world_version_ = parent ? parent->world_version_ : 0;
    o.active_in_hierarchy_ = !parent || parent->active_in_hierarchy_;
    o.pauses_in_hierarchy_ = parent && parent->pauses_in_hierarchy_;
    (parent ? parent->children_ : roots_).push_back(&o);
    if (parent) children_changed(*parent);
    return o;
}

Object* Scene::find(std::string_view name) const {
    WalkStack<Object*> stack;
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push(*it);
    while (!stack.empty()) {
        Object* o = stack.pop();
        if (!o->active_ || o->destroying_) continue;
        if (o->name_ == name) return o;
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push(*it);
    }
    return nullptr;
}

void Scene::walk(const std::function<void(Object&)>& fn) const {
    WalkStack<Object*> stack;
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push(*it);
    while (!stack.empty()) {
        Object* o = stack.pop();
        fn(*o);
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push(*it);
    }
}

void Scene::destroy(Object* object, double delay_seconds) {
    if (!object || object->destroying_) return;
    const double due = engine_.now() + std::max(0.0, delay_seconds);
    pending_.push_back({object->id(), due});
    earliest_due_ = std::min(earliest_due_, due);
}

void Scene::register_component(Component* c) {
    if (c->wants_update()) {
        const auto slot = static_cast<std::uint32_t>(updaters_.size());
        c->update_slot_ = slot;
        updaters_.push_back({c, c->object_});
        if ((slot & 63) == 0) awake_.push_back(0);
        set_resting(slot, false);
    }
    unstarted_.push_back(c);
    ++start_epoch_;
}

void Scene::unlink(Object& object) {
    auto& list = object.parent_ ? object.parent_->children_ : roots_;
    list.erase(std::remove(list.begin(), list.end(), &object), list.end());
    object.parent_ = nullptr;
}

void Scene::detach_subtree(Object* object) {
    object->destroying_ = true;
    engine_.sequences().cancel_owner(object->id_);
    for (std::size_t i = 0; i < object->components_.size(); ++i) {
        Component* c = object->components_[i].get();
        if (!c->removed_) {
            c->removed_ = true;
            object->keys_[i] = Object::removed_key();
            forget_updater(c);
            c->on_detach();
        }
    }
    components_dirty_ = true;
    for (Object* child : object->children_) detach_subtree(child);
}

void Scene::forget_updater(Component* c) {
    const std::uint32_t slot = c->update_slot_;
    if (slot == Component::kNoUpdateSlot) return;
    updaters_[slot] = {nullptr, nullptr};
    set_resting(slot, true);
    c->update_slot_ = Component::kNoUpdateSlot;
    ++updater_holes_;
}

void Scene::close_updater_holes() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < updaters_.size(); ++i) {
        const Updater u = updaters_[i];
        if (!u.component) continue;
        const bool awake = (awake_[i >> 6] >> (i & 63)) & 1;
        u.component->update_slot_ = static_cast<std::uint32_t>(kept);
        set_resting(static_cast<std::uint32_t>(kept), !awake);  // kept <= i: that bit is read already
        updaters_[kept++] = u;
    }
    updaters_.resize(kept);
    awake_.resize((kept + 63) / 64);
    if (kept & 63) awake_.back() &= (std::uint64_t{1} << (kept & 63)) - 1;
    updater_holes_ = 0;
}

void Scene::compact_components() {
    if (!components_dirty_) return;
    components_dirty_ = false;
    auto gone = [](Component* c) { return c->removed_; };
    unstarted_.erase(std::remove_if(unstarted_.begin(), unstarted_.end(), gone), unstarted_.end());
    if (updater_holes_ > 0 && 2 * updater_holes_ >= updaters_.size()) close_updater_holes();
    // The removed components of objects that go on are let go now; those of destroyed objects
    // go with their objects.
    std::sort(shrunk_.begin(), shrunk_.end());
    shrunk_.erase(std::unique(shrunk_.begin(), shrunk_.end()), shrunk_.end());
    for (Object* o : shrunk_)
        if (!o->destroying_) o->drop_removed();
    shrunk_.clear();
}

void Scene::destruction_pass(double now) {
    // The pass's lists are the scene's spare ones, taken for the pass and handed back after it,
    // so a pass started by a handler meanwhile (a removal's, a parent's notice) has lists of its own.
    DestructionLists lists = std::move(spare_lists_);
    std::vector<Object*>& due = lists.due;
    due.clear();
    std::size_t kept = 0;
    for (const PendingDestroy& p : pending_) {
        Object* o = resolve(p.id);
        if (!o) continue;
        if (p.due <= now + 1e-9) due.push_back(o);
        else pending_[kept++] = p;
    }
    pending_.resize(kept);
    earliest_due_ = std::numeric_limits<double>::infinity();
    for (const PendingDestroy& p : pending_) earliest_due_ = std::min(earliest_due_, p.due);
    // An object asked for twice (two delays that fall due in the same pass) goes once; the order
    // of first asking stays, so runs repeat exactly. Those taken are marked with the pass.
    const std::uint64_t pass = ++destruction_passes_;
    std::erase_if(due, [pass](Object* o) {
        if (o->asked_in_pass_ == pass) return true;
        o->asked_in_pass_ = pass;
        return false;
    });
    // A parent destroyed in the same pass takes its children along.
    std::vector<Object*>& tops = lists.tops;
    tops.clear();
    for (Object* o : due) {
        bool covered = false;
        for (const Object* up = o->parent_; up && !covered; up = up->parent_) covered = up->asked_in_pass_ == pass;
        if (!covered && !o->destroying_) tops.push_back(o);
    }
    for (Object* o : tops) detach_subtree(o);
    compact_components();

    std::vector<ObjRef>& parents = lists.parents;
    parents.clear();
    std::vector<Object*>& stack = lists.walk;
    for (Object* o : tops) {
        if (o->parent_) {
            parents.push_back(ObjRef(o->parent_));
            o->parent_->note_subtree_shrunk();
        }
        unlink(*o);
        stack.assign(1, o);
        while (!stack.empty()) {
            Object* x = stack.back();
            stack.pop_back();
            for (Object* c : x->children_) stack.push_back(c);
            Slot& slot = slots_[x->id_.index];
            ++slot.generation;
            if (slot.generation == 0) slot.generation = 1;
            free_slots_.push_back(x->id_.index);
            --live_count_;
            slot.object.reset();
        }
    }
    // One notice per parent for the whole pass: its children are counted once, as they now are.
    std::vector<Object*>& notified = lists.notified;
    notified.clear();
    for (ObjRef& p : parents) {
        Object* parent = p.get();
        if (!parent || std::find(notified.begin(), notified.end(), parent) != notified.end()) continue;
        notified.push_back(parent);
        children_changed(*parent);
    }
    spare_lists_ = std::move(lists);
}

void Scene::clear() {
    clearing_ = true;
    for (Object* o : std::vector<Object*>(roots_)) detach_subtree(o);
    compact_components();
    for (const Updater& u : updaters_)
        if (u.component) u.component->update_slot_ = Component::kNoUpdateSlot;
    updaters_.clear();
    updater_holes_ = 0;
    awake_.clear();
    unstarted_.clear();
    roots_.clear();
    pending_.clear();
    earliest_due_ = std::numeric_limits<double>::infinity();
    for (Slot& s : slots_) {
        if (s.object) {
            s.object.reset();
            ++s.generation;
            if (s.generation == 0) s.generation = 1;
        }
    }
    free_slots_.clear();
    for (std::uint32_t i = static_cast<std::uint32_t>(slots_.size()); i-- > 0;) free_slots_.push_back(i);
    live_count_ = 0;
    clearing_ = false;
}

void Scene::start_pass() {
    waiting_on_enabled_ = false;
    // What joins or becomes active during the pass is looked at again by the next one.
    const std::uint64_t epoch = start_epoch_;
    // Starting may add components; they start in the same pass.
    bool any_started = false;
    for (std::size_t i = 0; i < unstarted_.size(); ++i) {
        Component* c = unstarted_[i];
        if (c->removed_ || c->started_) continue;
        if (!c->object_->active_in_hierarchy()) continue;
        if (!c->enabled) {
            waiting_on_enabled_ = true;
            continue;
        }
        c->started_ = true;
        any_started = true;
        c->start();
    }
    // Components waiting on an inactive object (templates kept for later, hidden screens) stay
    // listed from pass to pass; the list is tidied only when this pass started one. Removed ones
    // leave it when the removed components are cleared away (compact_components), before their
    // memory goes.
    starts_checked_at_ = epoch;
    if (any_started)
        unstarted_.erase(std::remove_if(unstarted_.begin(), unstarted_.end(),
                                        [](Component* c) { return c->started_ || c->removed_; }),
                         unstarted_.end());
}

void Scene::wake_updaters(const void* type_key) {
    for (std::size_t i = 0; i < updaters_.size(); ++i)
        if (updaters_[i].component && updaters_[i].component->type_key_ == type_key)
            set_resting(static_cast<std::uint32_t>(i), false);
}

void Scene::run_updates() {
    // Those that join during the pass wait for the next one. A resting one is passed over by its
    // bit, without a look at the component; one woken during the pass (further on) still runs.
    const std::size_t count = updaters_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t ahead = awake_[i >> 6] >> (i & 63);
        if (!ahead) {
            i |= 63;  // the rest of this word rests
            continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(ahead));
        if (i >= count) break;
        // Copied: an update may add an updater, and the list may move.
        const Updater u = updaters_[i];
        Component* c = u.component;
        if (!c || !c->started_ || c->removed_ || !c->enabled) continue;
        if (!u.object->active_in_hierarchy()) continue;
        if (engine_.paused() && u.object->pauses_in_hierarchy()) continue;
        c->update();
    }
}

namespace {

struct Hasher : FieldVisitor {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, std::size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    void str(std::string_view s) {
        bytes(s.data(), s.size());
        bytes("\0", 1);
    }
    void num(float f) { bytes(&f, sizeof f); }
    void vec(Vec3 v) {
        num(v.x);
        num(v.y);
        num(v.z);
    }
    void field(std::string_view n, bool& v) override { str(n), bytes(&v, 1); }
    void field(std::string_view n, int& v) override { str(n), bytes(&v, sizeof v); }
    void field(std::string_view n, float& v) override { str(n), num(v); }
    void field(std::string_view n, double& v) override { str(n), bytes(&v, sizeof v); }
    void field(std::string_view n, std::string& v) override { str(n), str(v); }
    void field(std::string_view n, Vec2& v) override { str(n), num(v.x), num(v.y); }
    void field(std::string_view n, Vec3& v) override { str(n), vec(v); }
    void ref(const ObjRef& r) {
        Object* o = r.get();
        std::uint64_t s = o ? o->serial() : 0;
        bytes(&s, sizeof s);
    }
    void field(std::string_view n, ObjRef& v) override { str(n), ref(v); }
    void field(std::string_view n, std::vector<ObjRef>& v) override {
        str(n);
        for (auto& r : v) ref(r);
    }
    void field(std::string_view n, std::vector<std::string>& v) override {
        str(n);
        for (auto& s : v) str(s);
    }
    void field(std::string_view n, std::vector<int>& v) override {
        str(n);
        bytes(v.data(), v.size() * sizeof(int));
    }
    void field(std::string_view n, std::vector<float>& v) override {
        str(n);
        bytes(v.data(), v.size() * sizeof(float));
    }
};

}  // namespace

std::uint64_t Scene::state_hash() const {
    Hasher h;
    walk([&](Object& o) {
        h.str(o.name_);
        h.str(o.tag_);
        h.bytes(&o.active_, 1);
        h.bytes(&o.layer_, sizeof o.layer_);
        h.vec(o.local_position_);
        h.vec(o.local_rotation_);
        h.vec(o.local_scale_);
        std::uint64_t parent = o.parent_ ? o.parent_->serial_ : 0;
        h.bytes(&parent, sizeof parent);
        for (auto& c : o.components_) {
            if (c->removed_) continue;
            h.str(c->type_name());
            c->fields(h);
        }
    });
    return h.h;
}

}  // namespace qt
