#pragma once
// Particle effects played on an object: a burst of sprites thrown out from the object's
// position, pulled by gravity, turning from the start colour to the end colour and fading.
// Templates "Particle/" + colour letter and "Particle/Lights_Burst" carry one. Particles live in
// world units, are simulated in the component's frame step and drawn with the scene's sprites.

#include <string>
#include <vector>

#include "platform/math.hpp"
#include "platform/object.hpp"
#include "platform/present/color.hpp"

namespace qt {

struct Particle {
    Vec2 position;  // world units
    Vec2 velocity;  // world units per second
    float age = 0;  // seconds
    float life = 1;
    float size = 0.3f;
    float rotation = 0;  // degrees
    float spin = 0;      // degrees per second
};

class ParticleSystem final : public ComponentOf<ParticleSystem> {
public:
    static constexpr std::string_view kTypeName = "ParticleSystem";
    ParticleSystem() { set_hears_physics(false); }
    ParticleSystem(const ParticleSystem& other);

    std::string sprite = "Sprites/Spark";
    int burst = 16;             // particles thrown at play()
    float rate = 0;             // further particles a second while playing (0: a burst only)
    float duration = 0.5f;      // seconds of emission after play() when `rate` > 0
    float lifetime = 0.8f;      // seconds, +- lifetime_spread
    float lifetime_spread = 0.2f;
    float speed = 4;            // world units a second, +- speed_spread
    float speed_spread = 1.5f;
    float direction = 90;       // degrees, 0 along +x
    float spread = 360;         // full angle of the cone of directions, degrees
    float gravity = -6;         // world units per second squared along y
    float drag = 0.5f;          // share of velocity lost per second
    float start_size = 0.35f;   // world units
    float end_size = 0.1f;
    float spin = 180;           // degrees per second, random sign
    Color start_color;
    Color end_color{1, 1, 1, 0};
    int order = 50;             // draw order among sprites
    bool play_on_start = true;
    // Remove the object once played out (effects made from templates clean up after themselves).
    bool destroy_when_done = false;

    void play();
    void stop();  // no more emission; live particles finish
    void clear();
    bool is_playing() const { return emitting_ || !particles_.empty() || !unseen_.empty(); }
    // The particles to draw (none where nothing draws them: see set_drawn()).
    const std::vector<Particle>& particles() const { return particles_; }
    // How many are alive, drawn or not.
    std::size_t count() const;
    Color color_at(const Particle& p) const;
    float size_at(const Particle& p) const;

    void start() override;
    void update() override;
    void fields(FieldVisitor& v) override;
    // Advances by `dt` seconds.
    void simulate(float dt);

    // Whether anything in this process draws particles (yes unless told). A process that only
    // plays rounds, the simulator, says no: particles then only age, since when an effect has
    // played out (and removes itself) hangs on their ages alone, not on where they fly. And as
    // the particles of one emission age alike, they are kept as one age and their lifetimes.
    static void set_drawn(bool drawn);
    static bool drawn();

private:
    void emit(int count);
    void emit_unseen(int count);
    // Adds a frame to the age of every emission nobody draws.
    void age_unseen(float dt) {
        bool gone = false;
        for (Unseen& u : unseen_) {
            u.age += dt;
            gone |= u.age >= u.longest;
        }
        if (gone) drop_played_out();
    }
    // Forgets the emissions that have played out.
    void drop_played_out();
    std::vector<Particle> particles_;
    // Particles nobody draws, by emission: all of one emission are born together, so they have
    // one age (summed step by step as a particle's own would be), and the emission has played
    // out once that age reaches the longest of their lifetimes. Which of them are still alive is
    // asked only by count(), so a frame only adds the age and compares it with that longest one.
    struct Unseen {
        float age = 0;
        float longest = 0;       // the longest lifetime among them
        std::uint32_t first = 0;  // in unseen_lives_: its first lifetime
        std::uint32_t end = 0;    // one past its last
    };
    std::vector<Unseen> unseen_;
    // The lifetimes of every emission in unseen_, one after the other in emission order; what
    // lies before the oldest emission's `first` belonged to emissions that have played out.
    std::vector<float> unseen_lives_;
    bool emitting_ = false;
    float emit_time_ = 0;
    float emit_carry_ = 0;
    std::uint64_t seed_ = 0;
};

}  // namespace qt
