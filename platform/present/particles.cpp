#include "platform/present/particles.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/engine.hpp"
#include "platform/scene.hpp"

namespace qt {

namespace {
// A small generator of our own: particles must not draw from the game's seeded random, so that
// effects never change how a seeded round plays.
float next_unit(std::uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<float>((s >> 11) & 0xFFFFFF) / static_cast<float>(0x1000000);
}
float spread_of(std::uint64_t& s, float mid, float half) { return mid + (next_unit(s) * 2 - 1) * half; }
}  // namespace

ParticleSystem::ParticleSystem(const ParticleSystem& o)
    : ComponentOf(o),
      sprite(o.sprite), burst(o.burst), rate(o.rate), duration(o.duration), lifetime(o.lifetime),
      lifetime_spread(o.lifetime_spread), speed(o.speed), speed_spread(o.speed_spread), direction(o.direction),
      spread(o.spread), gravity(o.gravity), drag(o.drag), start_size(o.start_size), end_size(o.end_size),
      spin(o.spin), start_color(o.start_color), end_color(o.end_color), order(o.order),
      play_on_start(o.play_on_start), destroy_when_done(o.destroy_when_done) {}

void ParticleSystem::play() {
    if (seed_ == 0) seed_ = 0x9E3779B97F4A7C15ull ^ (object().serial() * 0xBF58476D1CE4E5B9ull);
    emitting_ = rate > 0;
    emit_time_ = 0;
    emit_carry_ = 0;
    rest_updates(false);
    emit(burst);
}

void ParticleSystem::stop() { emitting_ = false; }

void ParticleSystem::clear() {
    emitting_ = false;
    particles_.clear();
    unseen_.clear();
    unseen_lives_.clear();
}

std::size_t ParticleSystem::count() const {
    std::size_t n = particles_.size();
    for (const Unseen& u : unseen_)
        for (std::uint32_t i = u.first; i < u.end; ++i) n += u.age < unseen_lives_[i];
    return n;
}

void ParticleSystem::emit(int count) {
    if (count <= 0) return;
    if (!drawn()) {
        emit_unseen(count);
        return;
    }
    const Vec2 origin = object().position().xy();
    const float base = direction + object().rotation_z();
    for (int i = 0; i < count; ++i) {
        const float angle = spread_of(seed_, base, spread * 0.5f) * kDegToRad;
        const float v = std::max(0.0f, spread_of(seed_, speed, speed_spread));
        const float life = std::max(0.05f, spread_of(seed_, lifetime, lifetime_spread));
        const float rotation = next_unit(seed_) * 360;
        const float spin_sign = next_unit(seed_) < 0.5f ? -1.0f : 1.0f;
        Particle p;
        p.position = origin;
        p.velocity = {std::cos(angle) * v, std::sin(angle) * v};
        p.life = life;
        p.rotation = rotation;
        p.spin = spin * spin_sign;
        particles_.push_back(p);
    }
}

void ParticleSystem::emit_unseen(int count) {
    // Every draw a drawn particle takes is still made, so that lifetimes come out the same, but
    // only the lifetime is kept.
    const auto first = static_cast<std::uint32_t>(unseen_lives_.size());
    unseen_lives_.resize(unseen_lives_.size() + static_cast<std::size_t>(count));
    float* lives = unseen_lives_.data() + first;
    std::uint64_t s = seed_;
    float longest = 0;
    for (int i = 0; i < count; ++i) {
        next_unit(s);  // direction
        next_unit(s);  // speed
        const float life = std::max(0.05f, spread_of(s, lifetime, lifetime_spread));
        next_unit(s);  // rotation
        next_unit(s);  // spin
        lives[i] = life;
        longest = std::max(longest, life);
    }
    seed_ = s;
    unseen_.push_back({0, longest, first, static_cast<std::uint32_t>(unseen_lives_.size())});
}

// Kept out of the frame step, which comes here only at a frame where an emission played out.
[[gnu::noinline]] void ParticleSystem::drop_played_out() {
    std::erase_if(unseen_, [](const Unseen& u) { return u.age >= u.longest; });
    // The spent lifetimes in front go once they are most of the list.
    const std::uint32_t spent = unseen_.empty() ? static_cast<std::uint32_t>(unseen_lives_.size()) : unseen_.front().first;
    if (spent > 0 && 2 * std::size_t{spent} >= unseen_lives_.size()) {
        unseen_lives_.erase(unseen_lives_.begin(), unseen_lives_.begin() + spent);
        for (Unseen& u : unseen_) {
            u.first -= spent;
            u.end -= spent;
        }
    }
}

Color ParticleSystem::color_at(const Particle& p) const { return lerp(start_color, end_color, p.age / p.life); }
float ParticleSystem::size_at(const Particle& p) const {
    return start_size + (end_size - start_size) * std::clamp(p.age / p.life, 0.0f, 1.0f);
}

void ParticleSystem::simulate(float dt) {
    // The spent ones are looked for again only at a frame where one was spent.
    if (emitting_) {
        emit_time_ += dt;
        emit_carry_ += rate * dt;
        const int n = static_cast<int>(emit_carry_);
        emit_carry_ -= n;
        emit(n);
        if (emit_time_ >= duration) emitting_ = false;
    }
    if (!unseen_.empty()) age_unseen(dt);
    if (particles_.empty()) return;
    const float keep = std::max(0.0f, 1.0f - drag * dt);
    bool spent = false;
    for (Particle& p : particles_) {
        p.age += dt;
        p.velocity.y += gravity * dt;
        p.velocity = p.velocity * keep;
        p.position = p.position + p.velocity * dt;
        p.rotation += p.spin * dt;
        spent |= p.age >= p.life;
    }
    if (spent) std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
}

namespace {
std::atomic<bool> particles_drawn{true};
}  // namespace

void ParticleSystem::set_drawn(bool drawn) { particles_drawn.store(drawn, std::memory_order_relaxed); }
bool ParticleSystem::drawn() { return particles_drawn.load(std::memory_order_relaxed); }

void ParticleSystem::start() {
    if (play_on_start) play();
}

void ParticleSystem::update() {
    const float dt = static_cast<float>(engine().dt());
    if (!emitting_ && particles_.empty()) {
        // Where nothing draws, a burst that has been thrown only ages, and the effect is over
        // when its last emission has played out. With nothing left the system rests until play().
        if (unseen_.empty()) {
            rest_updates(true);
            return;
        }
        age_unseen(dt);
        if (unseen_.empty() && destroy_when_done) scene().destroy(&object());
        return;
    }
    simulate(dt);
    if (!is_playing() && destroy_when_done) scene().destroy(&object());
}

void ParticleSystem::fields(FieldVisitor& v) {
    v.field("sprite", sprite);
    v.field("burst", burst);
    v.field("rate", rate);
    v.field("duration", duration);
    v.field("lifetime", lifetime);
    v.field("lifetime_spread", lifetime_spread);
    v.field("speed", speed);
    v.field("speed_spread", speed_spread);
    v.field("direction", direction);
    v.field("spread", spread);
    v.field("gravity", gravity);
    v.field("drag", drag);
    v.field("start_size", start_size);
    v.field("end_size", end_size);
    v.field("spin", spin);
    std::vector<float> a = start_color.to_list(), b = end_color.to_list();
    v.field("start_color", a);
    v.field("end_color", b);
    start_color = Color::from_list(a);
    end_color = Color::from_list(b);
    v.field("order", order);
    v.field("play_on_start", play_on_start);
    v.field("destroy_when_done", destroy_when_done);
}

}  // namespace qt
