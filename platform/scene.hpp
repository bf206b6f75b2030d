#pragma once
// The scene tree: owns every object, finds them by name, and applies destruction at one point
// of the frame (after end-of-frame sequences), so nothing vanishes while the tree is walked.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.hpp"

namespace qt {

class Scene {
public:
    explicit Scene(Engine& engine);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    Engine& engine() const { return engine_; }

    // A new active object at the origin, last child of `parent` (or a root).
    Object& create(std::string name, Object* parent = nullptr);
    Object* resolve(ObjectId id) const;  // below: every handle and every timed wait asks it

    // First active object with that name, depth first through the roots in order.
    Object* find(std::string_view name) const;
    const std::vector<Object*>& roots() const { return roots_; }

    // Destroys the object and its subtree at the end of this frame, or `delay_seconds` of game
    // time from now. The parent hears a children-changed once the object is gone.
    void destroy(Object* object, double delay_seconds = 0);
    // Applies every destruction that is due at `now`; called by the frame loop. Called after
    // every physics step and every frame: while nothing asked for is due yet, the list is left as
    // it is (asks for objects gone meanwhile leave it at the next pass), and that test is here.
    void apply_destruction(double now) {
        if (pending_.empty() || !(earliest_due_ <= now + 1e-9)) {
            if (components_dirty_) compact_components();
            return;
        }
        destruction_pass(now);
    }
    // Destroys every object at once (shutdown and tests).
    void clear();

    std::size_t object_count() const { return live_count_; }

    // Starts what joined or became active since the last pass. Called three times a frame and
    // after every physics step; a pass can start nothing when no component joined and no object
    // became active since the last pass, and every component left waiting then waited for its
    // object to become active (not for its own enabled flag, which may change without notice).
    void run_starts() {
        if (start_epoch_ == starts_checked_at_ && !waiting_on_enabled_) return;
        start_pass();
    }
    void run_updates();
    // Gives every resting updater of one component type (its type_key()) its update again.
    void wake_updaters(const void* type_key);

    // Visits every live object depth first (roots in order, children in order).
    void walk(const std::function<void(Object&)>& fn) const;

    // Counts transform changes made by the game (not physics moving a dynamic body without
    // children), so physics can skip re-reading transforms when nothing moved.
    std::uint64_t transform_epoch() const { return transform_epoch_; }
    void note_transform_change(const Object& o) {
        if (!physics_writeback_ || !o.children().empty()) ++transform_epoch_;
    }
    void set_physics_writeback(bool on) { physics_writeback_ = on; }

    // Hash of the whole tree: names, tags, active flags, transforms and component fields.
    std::uint64_t state_hash() const;

    // Tells the components of `parent` that its set of children changed. Here, to be built into
    // the moves between parents that call it: a candy passed through its group's root every
    // physics step while groups touch sends four of these.
    void children_changed(Object& parent) {
        if (parent.destroying_ || clearing_) return;
        // Only the components whose type handles it; one attached by a handler hears this change too.
        for (std::size_t i = 0; i < parent.children_listeners_.size(); ++i) {
            Component* c = parent.children_listeners_[i];
            if (!c->removed_ && c->enabled) c->on_children_changed();
        }
    }

private:
    friend class Object;
    friend class ObjRef;
    friend class Component;
    void register_component(Component* c);
    void unlink(Object& object);
    void detach_subtree(Object* object);
    void compact_components();
    void destruction_pass(double now);
    void start_pass();

    struct Slot {
        std::unique_ptr<Object> object;
        std::uint32_t generation = 1;
    };
    struct PendingDestroy {
        ObjectId id;
        double due;
    };

    Engine& engine_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_slots_;
    std::vector<Object*> roots_;
    // Those that want update(), in creation order, each beside its object (which a component
    // never changes), so the update pass reads the object without waiting for the component.
    // One removed leaves a hole (null, resting) in its place; holes are closed once they are half
    // the list, so a removal costs no pass over every updater.
    struct Updater {
        Component* component;
        Object* object;
    };
    std::vector<Updater> updaters_;
    // Beside updaters_, one bit each: set while that one does not rest, so the update pass
    // steps over 64 resting ones at a time.
    std::vector<std::uint64_t> awake_;
    void set_resting(std::uint32_t slot, bool resting) {
        const std::uint64_t bit = std::uint64_t{1} << (slot & 63);
        if (resting) awake_[slot >> 6] &= ~bit;
        else awake_[slot >> 6] |= bit;
    }
    std::size_t updater_holes_ = 0;
    void forget_updater(Component* c);
    void close_updater_holes();
    // Objects that lost a component (Object::remove) since the last compaction.
    std::vector<Object*> shrunk_;
    std::vector<Component*> unstarted_;
    std::vector<PendingDestroy> pending_;
    // A destruction pass's lists, kept between passes for their room.
    struct DestructionLists {
        std::vector<Object*> due, tops, walk, notified;
        std::vector<ObjRef> parents;
    };
    DestructionLists spare_lists_;
    std::uint64_t destruction_passes_ = 0;
    double earliest_due_ = std::numeric_limits<double>::infinity();  // of pending_
    std::uint64_t next_serial_ = 1;
    std::size_t live_count_ = 0;
    bool components_dirty_ = false;
    bool physics_writeback_ = false;
    std::uint64_t transform_epoch_ = 1;
    std::uint64_t transform_clock_ = 0;  // stamps of Object::transform_version()
    bool clearing_ = false;
    // See run_starts(): counts components joining and objects becoming active.
    std::uint64_t start_epoch_ = 1;
    std::uint64_t starts_checked_at_ = 0;
    bool waiting_on_enabled_ = false;
};

inline Object* Scene::resolve(ObjectId id) const {
    if (!id.valid() || id.index >= slots_.size()) return nullptr;
    const Slot& slot = slots_[id.index];
    if (slot.generation != id.generation || !slot.object) return nullptr;
    return slot.object.get();
}

}  // namespace qt
