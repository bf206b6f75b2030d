/*
 * Reads animation clips from JSON, keeps them by resource name, and plays them on an object and
 * the objects below it. Clip text goes through parse_clip into the library, where a component
 * finds it by name and holds it by shared pointer while it plays. Each frame then moves the time
 * on, samples the curves, writes the values to the objects and calls the events passed. Any of
 * those writes or calls may start or stop a clip, so play, stop and the end of a clip raise
 * serial_, and the loops leave once it differs from the value they began with. Preloaded clips
 * come from a worker thread and enter the library only when adopt_preloaded joins it.
 */
#include "platform/present/animation.hpp"

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/templates.hpp"
#include "platform/present/sprite_renderer.hpp"
#include "platform/present/ui.hpp"

namespace qt {

namespace {

using Property = AnimationCurve::Property;

// Matches the exact spelling. A curve without a property arrives here as an empty string and
// throws too, which refuses the whole clip.
Property property_named(const std::string& s) {
    static const std::pair<const char*, Property> names[] = {
        {"position", Property::position}, {"anchored_position", Property::anchored_position},
        {"rotation", Property::rotation}, {"scale", Property::scale},
        {"color", Property::color},       {"alpha", Property::alpha},
        {"active", Property::active},
    };
    for (auto& [n, p] : names)
        if (s == n) return p;
    throw std::runtime_error("unknown property \"" + s + "\"");
}

// The least number of values a key needs after its time. parse_clip refuses shorter keys, so
// apply_curve can read v[0] and v[1] without checking; longer keys are allowed and may set z, all
// three angles or alpha.
std::size_t values_needed(Property p) {
    switch (p) {
        case Property::position: return 2;
        case Property::anchored_position: return 2;
        case Property::rotation: return 1;
        case Property::scale: return 2;
        case Property::color: return 3;
        case Property::alpha: return 1;
        case Property::active: return 1;
    }
    return 1;
}

// The names of a path "A/B/C" to walk down, one child at a time: its parts between slashes,
// without empty ones and ".".
std::vector<std::string> split_path(std::string_view path) {
    // "A//./B" gives A and B. An empty path gives no names, which descend answers with the root
    // itself.
    std::vector<std::string> walk;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".") walk.emplace_back(part);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return walk;
}

// Finds the object those names lead to below `root`, by names of direct children, inactive ones
// included. A curve's path is split once when its clip is read; an event's target, met far more
// seldom, is split when it fires.
Object* descend(Object* root, const std::vector<std::string>& walk) {
    Object* o = root;
    for (const std::string& name : walk) {
        if (!o) break;
        o = o->find_child(name);
    }
    return o;
}

// The values of a curve at one time: a key's own list, or what was worked out between two keys.
using Values = std::span<const float>;

// Room on the stack for the values between two keys: a key has a handful of them.
constexpr std::size_t kRoom = 8;

// The curve's value at `t`: linear between keys, held before the first and after the last. A
// held value is the key's own list; one between keys is written to `room`, or to `spill` when
// its keys are longer.
Values sample(const AnimationCurve& c, double time, bool step, float (&room)[kRoom], std::vector<float>& spill) {
    // Needs at least one key, times in ascending order and lists of one size. The returned span
    // points into the clip, `room` or `spill`, so all three must outlive its use.
    const auto& ts = c.times;
    // Compare in the keys' own precision: a double just below a float key rounds onto it.
    const float t = static_cast<float>(time);
    if (t <= ts.front()) return c.values.front();
    if (t >= ts.back()) return c.values.back();
    // The two returns above leave t strictly between the first and last key, so i has a neighbour
    // on both sides. Where two keys share a time, the later one counts: with times 0, 1, 1, 2 and
    // t = 1, i is 3 and the value starts from key 2, which makes a jump possible.
    const std::size_t i = std::upper_bound(ts.begin(), ts.end(), t) - ts.begin();
    const auto& a = c.values[i - 1];
    if (step) return a;
    const auto& b = c.values[i];
    // With keys at 1 and 3 and t = 1.5, u is 0.25, so values 10 and 20 give 12.5.
    const float u = static_cast<float>((t - ts[i - 1]) / std::max(1e-9f, ts[i] - ts[i - 1]));
    float* out = room;
    if (a.size() > kRoom) {
        spill.resize(a.size());
        out = spill.data();
    }
    for (std::size_t k = 0; k < a.size(); ++k) out[k] = a[k] + (b[k] - a[k]) * u;
    return Values(out, a.size());
}

// Colours whichever of the three components the object has, several at once if need be; an object
// with none of them is left as it is.
void set_color(Object& o, Values v, bool alpha_only) {
    auto apply = [&](Color& c) {
        if (alpha_only) {
            c.a = v[0];
            return;
        }
        // As Color::from_list: the channels the list has, the rest kept.
        if (v.size() > 0) c.r = v[0];
        if (v.size() > 1) c.g = v[1];
        if (v.size() > 2) c.b = v[2];
        if (v.size() > 3) c.a = v[3];
    };
    if (auto* s = o.get<SpriteRenderer>()) apply(s->color);
    if (auto* i = o.get<UiImage>()) apply(i->color);
    if (auto* t = o.get<UiText>()) apply(t->color);
}

void apply_curve(Object& o, const AnimationCurve& c, double t) {
    // Values between keys are worked out on the stack: a clip sets several properties at every
    // frame, and a property change may play another clip in the middle of it.
    float room[kRoom];
    std::vector<float> spill;
    // The active property is stepped, not blended: with 0 at time 0 and 1 at time 2, blending
    // would switch the object on at time 1, while a step keeps it off until 2.
    const Values v = sample(c, t, c.property == Property::active, room, spill);
    switch (c.property) {
        case Property::position: {
            Vec3 p = o.local_position();
            p.x = v[0];
            p.y = v[1];
            if (v.size() > 2) p.z = v[2];
            o.set_local_position(p);
            break;
        }
        case Property::anchored_position:
            if (auto* r = o.get<UiRect>()) r->anchored_position = {v[0], v[1]};
            break;
        case Property::rotation: {
            Vec3 r = o.local_rotation();
            // Three values set all the angles; a shorter key turns the object about z alone and
            // keeps x and y.
            if (v.size() >= 3) r = {v[0], v[1], v[2]};
            else r.z = v[0];
            o.set_local_rotation(r);
            break;
        }
        case Property::scale: {
            Vec3 s = o.local_scale();
            s.x = v[0];
            s.y = v[1];
            o.set_local_scale(s);
            break;
        }
        case Property::color: set_color(o, v, false); break;
        case Property::alpha: set_color(o, v, true); break;
        case Property::active: o.set_active(v[0] >= 0.5f); break;
    }
}

// "ui/anim/pop" gives "pop", and a name without a slash comes back whole. The result is a view
// into the argument and lives no longer than it.
std::string_view last_part_of(std::string_view resource) {
    const std::size_t slash = resource.rfind('/');
    return slash == std::string_view::npos ? resource : resource.substr(slash + 1);
}

std::string last_part(std::string_view resource) { return std::string(last_part_of(resource)); }

}  // namespace

// Throws on anything it can't use, as std::runtime_error or as the JSON library's own exceptions
// for a wrong type or missing "keys"; callers catch std::exception to cover both. The length is
// stretched to the last key and the last event, so a stated 0.5 with a key at 0.8 becomes 0.8 and
// nothing lies beyond the end.
AnimationClip parse_clip(std::string name, std::string_view text) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("not JSON: ") + e.what());
    }
    if (!j.is_object()) throw std::runtime_error("a clip is a JSON object");
    AnimationClip clip;
    clip.name = std::move(name);
    clip.length = j.value("length", 0.0);
    clip.loop = j.value("loop", false);
    for (const auto& jc : j.value("curves", nlohmann::json::array())) {
        AnimationCurve c;
        c.path = jc.value("path", "");
        c.walk = split_path(c.path);
        c.property = property_named(jc.value("property", ""));
        const std::size_t need = values_needed(c.property);
        for (const auto& k : jc.at("keys")) {
            // The first entry of a key is its time, so a position key needs three: time, x and y.
            if (!k.is_array() || k.size() < 1 + need) throw std::runtime_error("a key of \"" + c.path + "\" has too few values");
            std::vector<float> vals;
            for (std::size_t i = 1; i < k.size(); ++i) vals.push_back(k[i].get<float>());
            const float t = k[0].get<float>();
            // Equal times pass, since they make a jump; falling times would break the binary
            // search in sample.
            if (!c.times.empty() && t < c.times.back()) throw std::runtime_error("keys out of time order");
            // sample runs over two neighbouring keys with the size of the first, so a shorter
            // second one would be read past its end.
            if (!c.values.empty() && vals.size() != c.values.back().size())
                throw std::runtime_error("keys of one curve differ in size");
            c.times.push_back(t);
            c.values.push_back(std::move(vals));
        }
        if (c.times.empty()) throw std::runtime_error("a curve without keys");
        clip.length = std::max(clip.length, static_cast<double>(c.times.back()));
        clip.curves.push_back(std::move(c));
    }
    for (const auto& je : j.value("events", nlohmann::json::array())) {
        AnimationEvent e;
        e.time = je.value("time", 0.0);
        e.operation = je.value("operation", "");
        e.target = je.value("target", "");
        if (e.operation.empty()) throw std::runtime_error("an event without an operation");
        clip.length = std::max(clip.length, e.time);
        clip.events.push_back(std::move(e));
    }
    // Events fire in list order, and the stable sort keeps those at the same time in the order of
    // the file.
    std::stable_sort(clip.events.begin(), clip.events.end(),
                     [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
    return clip;
}

ClipLibrary& clips(Engine& engine) { return engine.service<ClipLibrary>(); }

namespace {

// A file that can't be opened gives an empty string, which parse_clip then refuses as not JSON.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// The flag makes the worker stop before its next clip, and the join waits for the one in hand. The
// worker writes to members of this object, so it must have ended before they go.
ClipLibrary::~ClipLibrary() {
    stop_preload_.store(true, std::memory_order_relaxed);
    if (preloader_.joinable()) preloader_.join();
}

std::shared_ptr<const AnimationClip> ClipLibrary::get(std::string_view resource) {
    if (auto it = clips_.find(resource); it != clips_.end()) return it->second;
    std::shared_ptr<const AnimationClip> clip;
    const auto path = engine_.templates().paths().find(resource, ".json");
    if (path.empty()) {
        warn_once(std::string(resource), "animation: no clip file for \"" + std::string(resource) + "\"");
    } else {
        try {
            clip = shared_asset<AnimationClip>("clip", path, [&] {
                return std::make_shared<const AnimationClip>(parse_clip(last_part(resource), read_file(path)));
            });
        } catch (const std::exception& e) {
            warn_once(std::string(resource), "animation: clip \"" + std::string(resource) + "\" is malformed: " + e.what());
        }
    }
    // A failure is stored as well, as a null pointer: later calls return null at once without
    // searching or parsing again, until define() replaces the entry.
    clips_.emplace(std::string(resource), clip);
    return clip;
}

void ClipLibrary::preload(std::vector<std::string> resources) {
    // The thread stays joinable after its work is done, so a further request is dropped until
    // adopt_preloaded() has joined it.
    if (preloader_.joinable()) return;
    std::erase_if(resources, [this](const std::string& r) { return clips_.count(r) > 0; });
    std::sort(resources.begin(), resources.end());
    resources.erase(std::unique(resources.begin(), resources.end()), resources.end());
    preloaded_.store(false, std::memory_order_relaxed);
    preload_out_.clear();
    // The worker gets its own list of names and its own copy of the paths, and leaves clips_
    // alone, so get() can go on using the map meanwhile. preload_out_ belongs to the worker until
    // the join.
    preloader_ = std::thread([this, resources = std::move(resources), paths = engine_.templates().paths()] {
        for (const std::string& r : resources) {
            if (stop_preload_.load(std::memory_order_relaxed)) break;
            const auto path = paths.find(r, ".json");
            if (path.empty()) continue;
            try {
                preload_out_.emplace_back(r, std::make_shared<AnimationClip>(parse_clip(last_part(r), read_file(path))));
            } catch (const std::exception&) {
                // Left for get(), which says what is wrong with it.
            }
        }
        // Set after a stopped run too. The release order makes the finished preload_out_ visible
        // to a thread that sees the flag through an acquire load.
        preloaded_.store(true, std::memory_order_release);
    });
}

// Waits for the worker if it is still busy. emplace keeps an entry that is already there, so a
// clip that get() or define() put in meanwhile wins over the preloaded one.
void ClipLibrary::adopt_preloaded() {
    if (!preloader_.joinable()) return;
    preloader_.join();
    for (auto& [resource, clip] : preload_out_) clips_.emplace(std::move(resource), std::move(clip));
    preload_out_.clear();
}

// Works out the walks from the paths, so a clip made in code need only fill in the paths. Keys,
// length and event order are taken as given and must already meet what parse_clip demands. An
// entry of the same name is replaced, while components playing the old clip keep it through their
// shared pointer.
void ClipLibrary::define(std::string resource, AnimationClip clip) {
    if (clip.name.empty()) clip.name = last_part(resource);
    for (AnimationCurve& c : clip.curves) c.walk = split_path(c.path);
    clips_[std::move(resource)] = std::make_shared<AnimationClip>(std::move(clip));
}

void ClipLibrary::warn_once(const std::string& key, std::string_view text) {
    // emplace reports an insertion only the first time a key is met, so a fault that recurs at
    // every frame is logged once.
    if (warned_.emplace(key, true).second) log::warn(text);
}

// Copies the settings but not the clip under way, its time or serial_, so a copy doesn't carry on
// in the middle of the original's clip.
Animation::Animation(const Animation& other)
    : ComponentOf(other), clips(other.clips), default_clip(other.default_clip), play_automatically(other.play_automatically) {}

// Takes a full resource name or its last part, and the first match in list order wins: with
// "a/pop" before "b/pop", "pop" means "a/pop". Null also when the match has no usable clip.
std::shared_ptr<const AnimationClip> Animation::find(std::string_view name) {
    for (const std::string& res : clips)
        if (res == name || last_part_of(res) == name) return qt::clips(engine()).get(res);
    return nullptr;
}

bool Animation::play(std::string_view name) {
    auto clip = find(name);
    if (!clip) {
        qt::clips(engine()).warn_once(object().name() + "|" + std::string(name),
                                      "animation: \"" + object().name() + "\" has no clip \"" + std::string(name) + "\"");
        return false;
    }
    // The state is complete and serial_ raised before apply() runs, because a property change in
    // there may call play() again, and loops already running for the previous clip must see that
    // they are out of date. The first pose shows at once; events at time 0 wait for the next
    // advance(), which fresh_ tells to include them.
    current_ = clip;
    rest_updates(false);
    time_ = 0;
    fresh_ = true;
    ++serial_;
    apply(*clip, 0);
    return true;
}

void Animation::play() {
    if (!default_clip.empty()) play(default_clip);
    else if (!clips.empty()) play(clips.front());
}

// The properties stay as the last frame left them.
void Animation::stop() {
    current_.reset();
    fresh_ = false;
    ++serial_;
}

bool Animation::is_playing(std::string_view name) const {
    if (!current_) return false;
    return current_->name == name || last_part_of(name) == current_->name;
}

// A view into the clip's own name, valid only as long as that clip is.
std::string_view Animation::current_clip() const { return current_ ? std::string_view(current_->name) : std::string_view(); }

void Animation::start() {
    // A clip already started by a play() call before this is not replaced by the default one.
    if (play_automatically && !current_) play();
}

void Animation::update() {
    if (current_) advance(engine().dt());
    else rest_updates(true);  // until play()
}

void Animation::on_active_changed(bool active) {
    // A hidden object's clip does not run on where it left off when shown again.
    if (!active) stop();
}

void Animation::apply(const AnimationClip& clip, double t) {
    const std::uint64_t serial = serial_;
    for (const AnimationCurve& c : clip.curves) {
        // The path is walked anew at each frame, so children may come and go while the clip plays;
        // a curve whose object is missing is passed over without a warning.
        if (Object* o = descend(&object(), c.walk)) apply_curve(*o, c, t);
        if (serial_ != serial) return;  // a property change played or stopped a clip
    }
}

Object* Animation::event_target(const AnimationEvent& e) {
    return e.target.empty() ? &object() : descend(&object(), split_path(e.target));
}

// Covers the times after `from` up to and including `to`, so that frames that meet don't fire an
// event twice: one at 0.2 fires in the frame from 0.1 to 0.2 and not in that from 0.2 to 0.3.
// `include_from` takes in the start as well, for the first frame and each new turn of a loop.
void Animation::fire_events(const AnimationClip& clip, double from, double to, bool include_from) {
    const std::uint64_t serial = serial_;
    constexpr double kEps = 1e-6;  // frame times add up in steps of 1/fps
    for (const AnimationEvent& e : clip.events) {
        const bool after_from = include_from ? e.time >= from - kEps : e.time > from + kEps;
        if (!after_from || e.time > to + kEps) continue;
        Object* target = event_target(e);
        if (!target) {
            qt::clips(engine()).warn_once(clip.name + "|" + e.target,
                                          "animation: clip \"" + clip.name + "\" has no target \"" + e.target + "\"");
            continue;
        }
        // Pointers are gathered first because an operation may change the target's component list
        // while it is being walked.
        std::vector<Component*> comps;
        for (auto& c : target->components()) comps.push_back(c.get());
        bool any = false;
        // Tested before serial_ after the calls, since serial_ is a member of a component that may
        // have gone with its object.
        const ObjRef self = object().ref();
        for (Component* c : comps)
            if (!c->removed() && c->invoke(e.operation)) any = true;
        if (!any)
            qt::clips(engine()).warn_once(clip.name + "|" + e.operation,
                                          "animation: no component answers \"" + e.operation + "\" of clip \"" + clip.name + "\"");
        // The operation may have played another clip, stopped this one or destroyed the object.
        if (!self || serial_ != serial) return;
    }
}

void Animation::advance(double dt) {
    if (!current_) return;
    // An own reference keeps the clip alive when a property change or event replaces current_
    // halfway through.
    const auto clip = current_;
    const std::uint64_t serial = serial_;
    const bool first = fresh_;
    fresh_ = false;
    double from = time_;
    double to = time_ + dt;
    // A looping clip without length plays once: taking a length of 0 off the time would never end
    // the loop below.
    if (!clip->loop || clip->length <= 0) {
        const bool ends = to >= clip->length - 1e-6;  // key times are floats
        // The last frame is cut to the end, so the final pose is exact however long the frame was.
        time_ = std::min(to, clip->length);
        apply(*clip, time_);
        if (serial_ != serial) return;
        fire(*clip, from, time_, first);
        if (serial_ != serial) return;
        if (ends) {
            current_.reset();
            ++serial_;
        }
        return;
    }
    bool include = first;
    // One turn per pass, so a long frame fires the events of every turn it crosses. With length 1,
    // time 0.9 and dt 0.3, `to` is 1.2: events from 0.9 to 1 fire, then `to` becomes 0.2 and the
    // rest fire from 0 on. The pose is set just once, at the final time.
    while (to >= clip->length - 1e-6) {
        fire(*clip, from, clip->length, include);
        if (serial_ != serial) return;
        from = 0;
        // The loop is entered up to 1e-6 before the end, where the difference would be slightly
        // negative.
        to = std::max(0.0, to - clip->length);
        include = true;  // a new turn of the loop: events at time 0 again
    }
    time_ = to;
    apply(*clip, time_);
    if (serial_ != serial) return;
    fire(*clip, from, to, include);
}

void Animation::fields(FieldVisitor& v) {
    v.field("clips", clips);
    v.field("default_clip", default_clip);
    v.field("play_automatically", play_automatically);
}

}  // namespace qt
