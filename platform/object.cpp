#include "platform/object.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "platform/engine.hpp"
#include "platform/scene.hpp"
#include "platform/sequence.hpp"
#include "platform/walk_stack.hpp"

namespace qt {

namespace {
// rotate() of math.hpp, to the bit, without its sine and cosine when they are known: at no
// angle they are 1 and the angle itself (sin of a signed zero is that zero), and otherwise those
// of the last angle are kept. Chains of parents are walked at every move of a candy between
// parents, and the candies of a board mostly stand at no angle or at one of a few.
struct TurnMemo {
    std::uint32_t bits = 0;
    float c = 1, s = 0;
};
thread_local TurnMemo turn_memo;
Vec2 turn(Vec2 v, float degrees) {
    const float r = degrees * kDegToRad;
    float c, s;
    if (r == 0) {
        c = 1;
        s = r;
    } else {
        std::uint32_t bits;
        std::memcpy(&bits, &degrees, sizeof bits);
        TurnMemo& m = turn_memo;
        if (bits != m.bits) {
            m.c = std::cos(r);
            m.s = std::sin(r);
            m.bits = bits;
        }
        c = m.c;
        s = m.s;
    }
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}
}  // namespace

ObjRef::ObjRef(Object* object) {
    if (object) {
        scene_ = &object->scene();
        id_ = object->id();
    }
}

Object* ObjRef::get() const { return scene_ ? scene_->resolve(id_) : nullptr; }


void Component::rest_updates(bool resting) {
    if (update_slot_ == kNoUpdateSlot || !object_) return;
    object_->scene().set_resting(update_slot_, resting);
}

void Component::start_sequence(Sequence sequence) {
    engine().sequences().start(object_->id(), std::move(sequence));
}

Object::Object(Scene& scene, ObjectId id, std::uint64_t serial, std::string name)
    : scene_(&scene), engine_(&scene.engine()), id_(id), serial_(serial), name_(std::move(name)) {}

Object::~Object() = default;

bool Object::compute_active() const {
    for (const Object* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void Object::refresh_pauses() {
    const bool now = pauses_ || (parent_ && parent_->pauses_in_hierarchy_);
    if (now == pauses_in_hierarchy_) return;
    pauses_in_hierarchy_ = now;
    for (Object* c : children_) c->refresh_pauses();
}

void Object::set_active(bool active) {
    if (active == active_) return;
    active_ = active;
    refresh_active();
}

void Object::refresh_active() {
    const bool now_active = compute_active();
    if (now_active == active_in_hierarchy_) return;
    if (now_active) ++scene_->start_epoch_;
    // Walk the subtree whose effective state flips; a child hidden on its own stays hidden.
    WalkStack<Object*> stack;
    stack.push(this);
    while (!stack.empty()) {
        Object* o = stack.pop();
        if (o != this && !o->active_) continue;
        o->active_in_hierarchy_ = now_active;
        // Sequences of a hidden object end, like those of a destroyed one.
        if (!now_active) engine().sequences().cancel_owner(o->id_);
        for (std::size_t i = 0; i < o->components_.size(); ++i)
            if (!o->components_[i]->removed_) o->components_[i]->on_active_changed(now_active);
        for (Object* c : o->children_) stack.push(c);
    }
}

void Object::transform_changed() {
    transform_version_ = ++scene_->transform_clock_;
    stamp_world(transform_version_);
    scene_->note_transform_change(*this);
}

void Object::stamp_world(std::uint64_t stamp) {
    world_version_ = stamp;
    for (Component* c : move_listeners_) c->on_world_moved();
    for (Object* c : children_) {
        // Most children a stamp reaches (a candy's face, an effect's parts) have no one to tell
        // and nothing below them: stamped here, without a call.
        if (c->move_listeners_.empty() && c->children_.empty()) c->world_version_ = stamp;
        else c->stamp_world(stamp);
    }
}

void Object::set_local_position(Vec3 p) {
    local_position_ = p;
    transform_changed();
}
void Object::set_local_rotation(Vec3 e) {
    local_rotation_ = e;
    transform_changed();
}
void Object::set_local_scale(Vec3 s) {
    local_scale_ = s;
    transform_changed();
}

Vec2 Object::local_to_world(Vec2 local) const {
    Vec2 p = local;
    for (const Object* o = this; o; o = o->parent_) {
        p = {p.x * o->local_scale_.x, p.y * o->local_scale_.y};
        p = turn(p, o->local_rotation_.z);
        p = p + o->local_position_.xy();
    }
    return p;
}

Vec2 Object::world_to_local(Vec2 world) const {
    const Vec3 p = place_in(Vec3{world.x, world.y, 0});
    return p.xy();
}

Vec3 Object::place_in(Vec3 world) const {
    // Undo the chain from the root down: the parents' part first, then this object's own. The
    // chain is gathered first and undone in one loop rather than by a call for each parent (a
    // candy's move between parents asks this of two chains), and the heights come off on the
    // way up; a chain deeper than the list has its top part undone the same way first.
    constexpr std::size_t kListed = 16;
    const Object* chain[kListed];
    std::size_t n = 0;
    float z = world.z;
    const Object* top = this;
    for (; top && n < kListed; top = top->parent_) {
        chain[n++] = top;
        z -= top->local_position_.z;
    }
    Vec2 p = world.xy();
    if (top) {
        const Vec3 upper = top->place_in(world);
        p = upper.xy();
        for (const Object* o = top; o; o = o->parent_) z -= o->local_position_.z;
    }
    while (n > 0) {
        const Object* o = chain[--n];
        p = p - o->local_position_.xy();
        p = turn(p, -o->local_rotation_.z);
        p = {o->local_scale_.x != 0 ? p.x / o->local_scale_.x : 0, o->local_scale_.y != 0 ? p.y / o->local_scale_.y : 0};
    }
    return {p.x, p.y, z};
}

Vec3 Object::fresh_position() const {
    if (!parent_) return local_position_;
    Vec2 p = parent_->local_to_world(local_position_.xy());
    float z = local_position_.z;
    for (const Object* o = parent_; o; o = o->parent_) z += o->local_position_.z;
    return {p.x, p.y, z};
}

void Object::set_position(Vec3 world) {
    if (!parent_) {
        set_local_position(world);
        return;
    }
    set_local_position(parent_->place_in(world));
}

void Object::remember_position() const {
    world_memo_.position = fresh_position();
    world_memo_.position_at = world_version_;
}

void Object::remember_rotation() const {
    world_memo_.rotation_z = fresh_rotation_z();
    world_memo_.rotation_at = world_version_;
}

void Object::remember_scale() const {
    world_memo_.scale = fresh_lossy_scale();
    world_memo_.scale_at = world_version_;
}

float Object::fresh_rotation_z() const {
    float r = 0;
    for (const Object* o = this; o; o = o->parent_) r += o->local_rotation_.z;
    return wrap_degrees(r);
}

void Object::set_rotation_z(float world_degrees) {
    float parent_r = parent_ ? parent_->rotation_z() : 0;
    Vec3 e = local_rotation_;
    e.z = wrap_degrees(world_degrees - parent_r);
    set_local_rotation(e);
}

Vec2 Object::fresh_lossy_scale() const {
    Vec2 s{1, 1};
    for (const Object* o = this; o; o = o->parent_) s = {s.x * o->local_scale_.x, s.y * o->local_scale_.y};
    return s;
}

bool Object::is_descendant_of(const Object* ancestor) const {
    for (const Object* o = parent_; o; o = o->parent_)
        if (o == ancestor) return true;
    return false;
}

int Object::sibling_index() const {
    const auto& list = parent_ ? parent_->children_ : scene_->roots_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

Object* Object::find_child(std::string_view name) const {
    // Animations look up their parts by name at every frame they play. The names of parts are a
    // few letters, and siblings' names of one length mostly differ in their last letter (numbered
    // places, left and right parts): that letter is compared first, then the rest letter by
    // letter, rather than through a call for each child.
    const std::size_t n = name.size();
    if (n == 0) {
        for (Object* c : children_)
            if (c->name_.empty()) return c;
        return nullptr;
    }
    const char last = name[n - 1];
    for (Object* c : children_) {
        const std::string& own = c->name_;
        if (own.size() != n || own[n - 1] != last) continue;
        std::size_t i = 0;
        while (i < n - 1 && own[i] == name[i]) ++i;
        if (i == n - 1) return c;
    }
    return nullptr;
}

Object::Placing Object::placed_under(const Object* parent, Vec3 world_pos, float world_rot, Vec2 world_scale) {
    Placing at;
    // As set_position(world_pos) and set_rotation_z(world_rot) would.
    if (parent) {
        at.position = parent->place_in(world_pos);
    } else {
        at.position = world_pos;
    }
    at.rotation_z = wrap_degrees(world_rot - (parent ? parent->rotation_z() : 0));
    const Vec2 ps = parent ? parent->lossy_scale() : Vec2{1, 1};
    at.scale.x = ps.x != 0 ? world_scale.x / ps.x : world_scale.x;
    at.scale.y = ps.y != 0 ? world_scale.y / ps.y : world_scale.y;
    return at;
}

bool Object::move_under(Object* parent, bool keep_world, const Placing* worked_out) {
    if (parent == this || (parent && parent->is_descendant_of(this))) return false;
    if (destroying_ || (parent && parent->destroying_)) return false;

    const Placing at = !keep_world ? Placing{} : worked_out ? *worked_out : placed_under(parent);

    Object* old_parent = parent_;
    scene_->unlink(*this);
    if (old_parent) old_parent->note_subtree_shrunk();
    parent_ = parent;
    (parent ? parent->children_ : scene_->roots_).push_back(this);
    if (parent) parent->note_subtree_bits(subtree_type_bits_);

    if (keep_world) {  // stamped once below
        local_position_ = at.position;
        local_rotation_.z = at.rotation_z;
        local_scale_.x = at.scale.x;
        local_scale_.y = at.scale.y;
    }
    transform_changed();
    refresh_active();
    refresh_pauses();

    // Handlers run after the tree is consistent again.
    if (old_parent) scene_->children_changed(*old_parent);
    if (parent) scene_->children_changed(*parent);
    return true;
}

namespace {
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

void Object::hear_moves(Component* c, bool on) {
    std::erase(move_listeners_, c);
    if (on) move_listeners_.push_back(c);
}

void Object::end_pass(Object& home, Object& via) {
    // The second move leaves it last among its parent's children.
    if (home.children_.back() != this) {
        std::erase(home.children_, this);
        home.children_.push_back(this);
    }
    scene_->children_changed(home);
    scene_->children_changed(via);
    scene_->children_changed(via);
    scene_->children_changed(home);
}

void Object::pass_through(Object* via) {
    Object* const home = parent_;
    // Both moves are made (neither is refused or a move to where it is).
    if (home && via && via != home && via != this && !via->is_descendant_of(this) && !destroying_ &&
        !via->destroying_ && !home->destroying_) {
        if (passed_via_ == via->id_ && passed_world_ == world_version_ && passed_via_world_ == via->world_version_) {
            end_pass(*home, *via);
            return;
        }
        // Its transform after the two moves, worked out as they would, with the parent swapped
        // for the while and nothing relinked.
        const Vec3 pos = local_position_, rot = local_rotation_, scale = local_scale_;
        const Placing there = placed_under(via);
        parent_ = via;
        local_position_ = there.position;
        local_rotation_.z = there.rotation_z;
        local_scale_.x = there.scale.x;
        local_scale_.y = there.scale.y;
        // Asked fresh: what is kept of this object's world transform is of its place under home.
        const Placing back = placed_under(home, fresh_position(), fresh_rotation_z(), fresh_lossy_scale());
        parent_ = home;
        local_position_ = pos;
        local_rotation_ = rot;
        local_scale_ = scale;
        if (same_bits(back.position.x, pos.x) && same_bits(back.position.y, pos.y) && same_bits(back.position.z, pos.z) &&
            same_bits(back.rotation_z, rot.z) && same_bits(back.scale.x, scale.x) && same_bits(back.scale.y, scale.y)) {
            passed_via_ = via->id_;
            passed_world_ = world_version_;
            passed_via_world_ = via->world_version_;
            end_pass(*home, *via);
            return;
        }
        // The two moves are made, with the placings just worked out: the first as it stands now,
        // the second while the handlers of the first have moved nothing on either chain (each
        // move stamps what it moves, and the stamps only grow).
        const std::uint64_t home_world = home->world_version_;
        const std::uint64_t moved_at = scene_->transform_clock_ + 1;  // the first move's stamp
        move_under(via, true, &there);
        if (parent_ == via && transform_version_ == moved_at && world_version_ == moved_at &&
            home->world_version_ == home_world)
            move_under(home, true, &back);
        else
            set_parent(home);
        return;
    }
    set_parent(via);
    set_parent(home);
}

Component& Object::attach(std::unique_ptr<Component> component) {
    Component& c = *component;
    c.object_ = this;
    components_.push_back(std::move(component));
    keys_.push_back(c.type_key_);
    type_bits_ |= c.type_key_ ? type_bit(c.type_key_) : ~std::uint64_t{0};
    note_subtree_bits(type_bits_);
    if (c.hears_physics()) listeners_.push_back(&c);
    if (c.hears_stay()) stay_listeners_.push_back(&c);
    if (c.hears_children()) children_listeners_.push_back(&c);
    scene_->register_component(&c);
    c.on_attach();
    return c;
}

void Object::note_subtree_shrunk() {
    // A stale object's parents were marked with it (unless it has moved since, which only leaves
    // their bits wider than need be).
    for (Object* o = this; o && !o->subtree_stale_; o = o->parent_) o->subtree_stale_ = true;
}

std::uint64_t Object::fresh_subtree_bits() const {
    if (subtree_stale_) {
        std::uint64_t bits = 0;
        for (const void* key : keys_)
            if (key != removed_key()) bits |= key ? type_bit(key) : ~std::uint64_t{0};
        for (const Object* c : children_) bits |= c->fresh_subtree_bits();
        subtree_type_bits_ = bits;
        subtree_stale_ = false;
    }
    return subtree_type_bits_;
}

void Object::note_subtree_bits(std::uint64_t bits) {
    for (Object* o = this; o; o = o->parent_) {
        if ((o->subtree_type_bits_ | bits) == o->subtree_type_bits_) return;  // and so are its parents'
        o->subtree_type_bits_ |= bits;
    }
}

void Object::mark_removed(const Component* component) {
    for (std::size_t i = 0; i < components_.size(); ++i)
        if (components_[i].get() == component) keys_[i] = removed_key();
}

void Object::drop_removed() {
    // The lists first, while the removed components are still there to ask.
    std::erase_if(children_listeners_, [](const Component* c) { return c->removed_; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < components_.size(); ++i) {
        if (components_[i]->removed_) continue;
        if (kept != i) components_[kept] = std::move(components_[i]);
        keys_[kept] = keys_[i];
        ++kept;
    }
    components_.resize(kept);
    keys_.resize(kept);
}

Component* Object::get(std::string_view type_name) const {
    for (auto& c : components_)
        if (!c->removed_ && c->type_name() == type_name) return c.get();
    return nullptr;
}

void Object::remove(Component* component) {
    if (!component || component->removed_ || component->object_ != this) return;
    component->removed_ = true;
    mark_removed(component);
    note_subtree_shrunk();
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), component), listeners_.end());
    stay_listeners_.erase(std::remove(stay_listeners_.begin(), stay_listeners_.end(), component), stay_listeners_.end());
    scene_->forget_updater(component);
    scene_->shrunk_.push_back(this);
    component->on_detach();
    scene_->components_dirty_ = true;
}

}  // namespace qt
