#include "board/candy.hpp"

#include <cstdint>
#include <cstring>

#include "controller/game_all.hpp"
#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/physics.hpp"
#include "platform/present/animation.hpp"
#include "platform/present/animator.hpp"
#include "platform/present/audio.hpp"
#include "platform/present/particles.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/random.hpp"
#include "platform/scene.hpp"

namespace qt {

Object* candy_container(Object& candy) {
    for (Object* o = candy.parent(); o; o = o->parent())
        if (o->name() == "Candy") return o;
    return candy.scene().find("Candy");
}

namespace {

// Names and tags are a few letters, compared in every physics report: compared letter by letter
// in place, without a call to compare memory.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A name of three letters ("hit", the name asked in every still-touching report) is read as one
// word of four bytes with the zero that ends every string, against the word of the wanted name.
template <std::size_t N>
bool named(const Object* o, const char (&name)[N]) {
    if (!o) return false;
    const std::string& n = o->name();
    if (n.size() != N - 1) return false;
    if constexpr (N == sizeof(std::uint32_t)) {
        std::uint32_t have, want;
        std::memcpy(&have, n.c_str(), sizeof have);
        std::memcpy(&want, name, sizeof want);
        return have == want;
    } else {
        for (std::size_t i = 0; i < N - 1; ++i)
            if (n[i] != name[i]) return false;
        return true;
    }
}

bool same_tag(const Object& a, const Object& b) { return same_text(a.tag(), b.tag()); }

void set_circle(Object& o, float radius) {
    if (auto* c = o.get<CircleCollider>()) c->set_radius(radius);
}

void set_box(Object& o, Vec2 size) {
    if (auto* b = o.get<BoxCollider>()) b->set_size(size);
}

void play_hit(Object& o) {
    if (auto* a = o.get<Animation>()) a->play("hit");
}

void face_state(Object& candy, std::string_view state) {
    if (Object* face = candy.child(0))
        if (auto* a = face->get<Animator>()) a->play(state);
}

void play_sound(Object& o, const std::string& clip) {
    if (auto* s = o.get<AudioSource>()) s->play_clip(clip);
}

// The rules every candy mode shares. `Self` is the mode's behaviour class; its `Mode` says what
// differs.
template <class Self>
struct Rules {
    using Mode = typename Self::Mode;

    static Self* behaviour(Object* o) { return o ? o->get<Self>() : nullptr; }

    static bool editing(Self& self) {
        if constexpr (requires { self.inEdit; }) return self.inEdit;
        else return false;
    }

    static void start(Self& self) {
        Object& o = self.object();
        if constexpr (Mode::kFindsController) self.gameAll = ObjRef(self.scene().find("GameAll"));
        if constexpr (requires { self.PlayGameInCreate; }) {
            self.PlayGameInCreate = ObjRef(self.scene().find("PlayGameInCreate"));
            self.Candy = ObjRef(candy_container(o));
            Object* ga = self.gameAll.get();
            self.inEdit = ga && ga->get("Edits");
        }
        set_box(o, {candy::kBoxWidth, candy::kBoxHeight});
        if (auto* body = o.get<Body>()) body->set_gravity_scale(o.position().y / -10.0f + 2.0f);
    }

    // Landing: a free candy touching anything whose centre is lower stops there.
    static void contact_begin(Self& self, const Hit& hit) {
        if (!self.TExt || !hit.object) return;
        Object& o = self.object();
        Object& other = *hit.object;
        if (!(other.position().y < o.position().y)) return;
        self.TExt = false;
        o.set_name("hit");
        set_box(o, {candy::kBoxWidth, candy::kBoxHeight});
        set_circle(o, candy::kLandedRadius);
        if (auto* body = o.get<Body>()) body->set_type(BodyType::kinematic);
        face_state(o, "EyeStay");
        play_sound(o, self.CandyCollision);
        const Vec3 p = o.position();
        o.set_position({p.x, round_half_even(p.y), 0});
        if constexpr (Mode::kVibratesOnLanding) {
            if (Object* ga = editing(self) ? nullptr : self.gameAll.get())
                if (auto* g = ga->get<GameAll>()) g->ToVibration(20);
        }
        self.ok = true;

        Self* theirs = behaviour(&other);
        if (theirs && !theirs->TExt && same_tag(other, o)) {
            if (named(&other, "hit")) o.set_parent(&other);
            else other.set_parent(&o);
            play_hit(o);
            play_hit(other);
            set_circle(other, candy::kLandedRadius);
        }
    }

    // A neighbour's circle reaches this candy, or this candy's circle reaches a neighbour.
    static void trigger_enter(Self& self, const Hit& hit) {
        if (self.TExt || !hit.object) return;
        Object& o = self.object();
        Object& other = *hit.object;
        // Both take only a neighbour of this candy's colour that is in no group and falls no
        // more, and neither changes that before the other is tried: asked once, the cheap first.
        if (named(other.parent(), "hit") || !same_tag(other, o)) return;
        Self* theirs = behaviour(&other);
        if (!theirs || theirs->TExt) return;
        // Adopt: a landed candy takes in a loose neighbour of its colour.
        if (named(&o, "hit")) {
            other.set_parent(&o);
            play_hit(o);
            play_hit(other);
            set_circle(other, candy::kLandedRadius);
        }
        // Add to the group: a member hands a loose neighbour of its colour to its root.
        if (!self.TExt && !theirs->TExt && named(o.parent(), "hit") && !named(other.parent(), "hit")) {
            other.set_parent(o.parent());
            play_hit(other);
            set_circle(other, candy::kLandedRadius);
        }
    }

    // Every physics step of an overlap: groups that touch merge.
    // Called for every overlapping pair at every step, so the cheap tests come first. The moves
    // in regroup change nothing when the other is this candy's sibling and this one has not
    // landed itself, or when this one is no member and the other is its child already or this
    // one has not landed (a move to the current parent, or to oneself, is no move); nor when the
    // other is in no group. These tests read no component, so they come before those that do.
    static void trigger_stay(Self& self, const Hit& hit) {
        if (self.TExt || !hit.object) return;
        Object& other = *hit.object;
        Object* group = other.parent();
        Object& o = self.object();
        Object* home = o.parent();
        if (group == home) {
            // Siblings, most reports (a group's members touching each other, or two loose candies):
            // nothing moves unless this one has landed, asked before the parent's name is read.
            if (!named(&o, "hit") || !named(group, "hit")) return;
            regroup(self, other, true, true);
            return;
        }
        // The other is this candy's own parent: each move regroup could make would put one of the
        // two under itself or under its own child, which is refused, so nothing would move.
        if (&other == home) return;
        if (!named(group, "hit")) return;
        const bool landed = named(&o, "hit");
        const bool member = named(home, "hit");
        if (!member && (group == &o || !landed)) return;
        regroup(self, other, landed, member);
    }

    // The rest of a still-touching report, for the few that may move something. Kept out of the
    // tests above, so that the many reports that end there save and restore nothing. `landed`
    // and `member` are as those tests found them, which holds until the first move below.
    [[gnu::noinline]] static void regroup(Self& self, Object& other, bool landed, bool member) {
        Object& o = self.object();
        Object* group = other.parent();
        if (!same_tag(other, o)) return;
        Self* theirs = behaviour(&other);
        if (!theirs || theirs->TExt) return;
        // A landed member whose own child the other is: the other goes to the group's root and
        // straight back (the two moves below), every step while they touch.
        if (landed && member && group == &o) {
            other.pass_through(o.parent());
            return;
        }
        if (member) {
            other.parent()->set_parent(o.parent());
            other.set_parent(o.parent());
        }
        if (!self.TExt && !theirs->TExt && named(&o, "hit") && named(other.parent(), "hit") && same_tag(other, o)) {
            other.set_parent(&o);
        }
    }

    // A change of children checks the group later (ext). Checks that fall due together run in
    // one pass in the order they were started, so a second check of the same candy due with the
    // first would run after it, with only other checks, removals and releases between them.
    // None of those brings a box under this candy: a check moves a member only to its own
    // parent, and every member that was under this candy the first check crushed (its colliders
    // gone) or moved up beside it. So the second would find at most the candy itself, already
    // loose, and change nothing; it is not started.
    static void check_later(Self& self) {
        const SequenceScheduler::Due due = self.engine().sequences().due_for(self.object(), candy::kCheckDelay);
        if (self.pending_check.due == due) return;
        self.pending_check.due = due;
        self.start_sequence(self.Ext());
    }

    static Sequence ext(Self& self) {
        co_await wait(candy::kCheckDelay);
        Object& o = self.object();
        std::vector<BoxCollider*> boxes;
        o.get_in_children(boxes, true);
        if (!named(o.parent(), "hit") && boxes.size() > 2) {
            if constexpr (Mode::kFindsController) {
                if (Object* ga = self.gameAll.get())
                    if (auto* g = ga->get<GameAll>()) ++g->outcome.groups_crushed;
            }
            for (BoxCollider* box : boxes) {
                Object& member = box->object();
                member.set_name("ok");
                if (Self* b = behaviour(&member)) b->Particle();
                face_state(member, "EyeHappy");
            }
        } else {
            Object* parent = o.parent();
            for (BoxCollider* box : boxes) {
                Object& member = box->object();
                member.set_parent(parent);
                set_circle(member, candy::kLooseRadius);
            }
        }
    }

    static void particle(Self& self) {
        if (self.OneParticle) return;
        Object& o = self.object();
        Engine& engine = self.engine();
        // One crushed candy in four leaves a coin.
        if (engine.random().between(1, 4) == 3)
            engine.templates().instantiate("Prefab/C", o.position(), o.rotation_z(), coin_parent(self));
        // The body stops drawing here, so its face goes with it rather than floating alone until
        // the candy is removed.
        if (auto* sprite = o.get<SpriteRenderer>()) sprite->enabled = false;
        if (Object* face = o.child(0)) face->set_active(false);
        std::string effect = "Particle/" + o.tag();
        if constexpr (!requires { Mode::kOwnEffectForI; })
            if (o.tag() == "I") effect = "Particle/O";
        if (Object* part = engine.templates().instantiate(effect, o.position(), o.rotation_z(), &o)) {
            self.Part = ObjRef(part);
            if (auto* ps = part->get<ParticleSystem>()) ps->play();
        }
        o.remove(o.get<BoxCollider>());
        o.remove(o.get<CircleCollider>());
        o.remove(o.get<Body>());
        self.start_sequence(self.finsh());
        self.OneParticle = true;
    }

    static Object* coin_parent(Self& self) {
        if constexpr (requires { Mode::kCoinOnBoard; }) return self.PlayGameInCreate.get();
        else return nullptr;
    }

    static Sequence finsh(Self& self) {
        co_await wait(candy::kRemoveDelay);
        Object& o = self.object();
        if (Object* face = o.child(0)) self.scene().destroy(face);
        o.remove(o.get<BoxCollider>());
        o.remove(o.get<CircleCollider>());
        o.remove(o.get<Body>());
        if constexpr (requires { Mode::kFinishOnContainer; }) {
            Object* container = self.Candy.get();
            if (auto* s = container ? container->get<AudioSource>() : nullptr; s && !s->is_playing())
                s->play_clip(self.CandyFinsh);
        } else {
            play_sound(o, self.CandyFinsh);
        }
        self.scene().destroy(&o, candy::kDestroyDelay);
        self.toray();
    }

    // Looks for the candy just above `from` and sets it sliding down. Returns it, or nullptr.
    static Self* release_above(Self& from) {
        Object& o = from.object();
        const Vec3 p = o.position();
        Collider* found = from.engine().physics().probe({p.x, p.y + candy::kProbeAbove});
        if (!found) return nullptr;
        Object& above = found->object();
        if (above.tag() == "T") return nullptr;
        Self* theirs = behaviour(&above);
        if (!theirs) return nullptr;
        set_circle(above, Mode::kReleasedRadius);
        set_box(above, {candy::kReleasedBoxWidth, candy::kBoxHeight});
        if (auto* body = above.get<Body>()) {
            body->set_gravity_scale(p.y / -30.0f + 2.0f);
            body->set_type(BodyType::dynamic);
        }
        // A released candy falls free, so that it lands on what it falls onto and can start the
        // next crush; without this a colour that is not on the card could never be crushed.
        if (Object* container = candy_container(o)) above.set_parent(container);
        above.set_name("free");
        theirs->TExt = true;
        return theirs;
    }

    static void toray(Self& self) {
        if (Self* above = release_above(self)) above->start_sequence(above->Totoray2());
    }

    static Sequence totoray2(Self& self) {
        co_await wait(candy::kReleaseStep);
        if (Self* above = release_above(self)) above->toray2();
    }

    static Sequence to_set_collider(Self& self) {
        co_await wait(0.1);
        if (auto* body = self.object().template get<Body>()) body->set_type(BodyType::dynamic);
    }

    static const Operations<Self>& operations() {
        static const Operations<Self> table{
            op("Particle", &Self::Particle),
            op("toray", &Self::toray),
            op("toray2", &Self::toray2),
            op("Audiohit", &Self::Audiohit),
            op("AudioParticle", &Self::AudioParticle),
            op_do<Self>("ToSetCollider", [](Self& s) { s.start_sequence(s.ToSetCollider()); }),
        };
        return table;
    }

    static void fields(Self& self, FieldVisitor& v) {
        v.field("TExt", self.TExt);
        v.field("OneParticle", self.OneParticle);
        v.field("CandyCollision", self.CandyCollision);
        v.field("CandyFinsh", self.CandyFinsh);
        v.field("Candyhit", self.Candyhit);
        v.field("ok", self.ok);
        v.field("Part", self.Part);
    }
};

}  // namespace

// The two modes forward to the shared rules; the differences are in their Mode structs.
#define QT_CANDY_MODE(Class)                                                                      \
    void Class::start() { Rules<Class>::start(*this); }                                           \
    void Class::on_contact_begin(const Hit& h) { Rules<Class>::contact_begin(*this, h); }         \
    void Class::on_trigger_enter(const Hit& h) { Rules<Class>::trigger_enter(*this, h); }         \
    void Class::on_trigger_stay(const Hit& h) { Rules<Class>::trigger_stay(*this, h); }           \
    void Class::on_children_changed() {                                                           \
        if (ok) Rules<Class>::check_later(*this);                                                 \
    }                                                                                             \
    void Class::on_active_changed(bool active) {                                                  \
        if (!active) pending_check.forget();                                                      \
    }                                                                                             \
    void Class::fields(FieldVisitor& v) { Rules<Class>::fields(*this, v); }                       \
    const Operations<Class>& Class::operations() { return Rules<Class>::operations(); }           \
    void Class::Particle() { Rules<Class>::particle(*this); }                                     \
    void Class::toray() { Rules<Class>::toray(*this); }                                           \
    void Class::toray2() { start_sequence(Totoray2()); }                                          \
    void Class::Audiohit() { play_sound(object(), Candyhit); }                                    \
    Sequence Class::Ext() { return Rules<Class>::ext(*this); }                                    \
    Sequence Class::finsh() { return Rules<Class>::finsh(*this); }                                \
    Sequence Class::Totoray2() { return Rules<Class>::totoray2(*this); }                          \
    Sequence Class::ToSetCollider() { return Rules<Class>::to_set_collider(*this); }

QT_CANDY_MODE(ALLCInLevel)
QT_CANDY_MODE(ALLCInGrops)
QT_CANDY_MODE(ALLCInCreate)

#undef QT_CANDY_MODE

}  // namespace qt
