#include "sound_set.hpp"

#include <array>
#include <cmath>

namespace qt::synth {
namespace {

// Effects peak at -6 dBFS; the music sits lower so effects stay on top of it.
constexpr double kEffectPeak = -6.0;
constexpr double kMusicPeak = -10.0;

Buffer finish(Buffer b, double fade_out = 0.01, double peak = kEffectPeak) {
    fade_edges(b, 0.001, fade_out);
    normalise_peak(b, peak);
    return b;
}

// A struck, bell-like timbre: inharmonic partials that die faster the higher they are.
std::vector<Partial> bell() {
    return {{1.0, 1.0, 1.0}, {2.0, 0.35, 1.6}, {2.76, 0.25, 2.2}, {5.4, 0.12, 3.5}};
}

// A soft mallet (marimba-ish): strong fundamental, a quick woody overtone.
std::vector<Partial> mallet() {
    return {{1.0, 1.0, 1.0}, {3.93, 0.22, 4.0}, {9.2, 0.05, 8.0}};
}

Tone note(double hz, double length, double decay, std::vector<Partial> timbre, double amp = 1.0) {
    Tone t;
    t.freq = hz;
    t.length = length;
    t.decay = decay;
    t.release = decay * 0.5;
    t.partials = std::move(timbre);
    t.amp = amp;
    return t;
}

// Landing: a round low thud that drops in pitch, with a little bubbly blip on top.
Buffer candy_collision() {
    Buffer b;
    Tone thud = note(190.0, 0.16, 0.06, {{1.0, 1.0, 1.0}, {2.1, 0.3, 2.5}});
    thud.freq_end = 105.0;
    thud.glide = 0.07;
    add_tone(b, 0.0, thud);
    Tone blip = note(520.0, 0.06, 0.03, {{1.0, 1.0, 1.0}}, 0.35);
    blip.freq_end = 780.0;
    blip.glide = 0.05;
    add_tone(b, 0.012, blip);
    NoiseBurst knock;
    knock.length = 0.03;
    knock.decay = 0.006;
    knock.mode = FilterMode::band;
    knock.q = 1.5;
    knock.cutoff = [](double) { return 1400.0; };
    knock.amp = 0.5;
    knock.seed = 11;
    add_noise(b, 0.0, knock);
    return finish(b);
}

// Crush: a bright pop, then a spray of high sparkles.
Buffer candy_finish() {
    Buffer b;
    NoiseBurst pop;
    pop.length = 0.05;
    pop.decay = 0.012;
    pop.mode = FilterMode::band;
    pop.q = 2.0;
    pop.cutoff = [](double t) { return 900.0 + 30000.0 * t; };
    pop.amp = 1.2;
    pop.seed = 21;
    add_noise(b, 0.0, pop);
    Tone bloop = note(380.0, 0.05, 0.035, {{1.0, 1.0, 1.0}, {2.0, 0.3, 2.0}}, 0.7);
    bloop.freq_end = 1250.0;
    bloop.glide = 0.045;
    add_tone(b, 0.0, bloop);
    // Sparkles on a major pentatonic so that overlapping crushes in a chain stay consonant.
    const std::array<double, 6> notes = {88, 91, 93, 95, 98, 100};
    Rng rng(22);
    for (int i = 0; i < 7; ++i) {
        const double when = 0.03 + 0.035 * i + 0.012 * rng.uniform();
        const double hz = midi_hz(notes[static_cast<size_t>(rng.uniform() * notes.size())]);
        add_tone(b, when, note(hz, 0.02, 0.05, bell(), 0.35 * (1.0 - 0.08 * i)));
    }
    return finish(b, 0.05);
}

// Link: a tiny wooden tick.
Buffer candy_hit() {
    Buffer b;
    Tone tick = note(1900.0, 0.01, 0.012, {{1.0, 1.0, 1.0}, {2.4, 0.3, 2.0}});
    tick.freq_end = 1500.0;
    tick.glide = 0.02;
    add_tone(b, 0.0, tick);
    NoiseBurst click;
    click.length = 0.01;
    click.decay = 0.002;
    click.mode = FilterMode::high;
    click.cutoff = [](double) { return 3000.0; };
    click.amp = 0.4;
    click.seed = 31;
    add_noise(b, 0.0, click);
    return finish(b, 0.005);
}

// Quarter turn: a short airy whoosh rising and falling, ending in a soft click as the card snaps.
Buffer card_turn() {
    Buffer b;
    NoiseBurst whoosh;
    whoosh.length = 0.26;
    whoosh.attack = 0.12;
    whoosh.decay = 0.05;
    whoosh.mode = FilterMode::band;
    whoosh.q = 1.2;
    whoosh.cutoff = [](double t) { return 500.0 + 2600.0 * std::sin(3.14159 * std::min(1.0, t / 0.24)); };
    whoosh.amp = 1.0;
    whoosh.seed = 41;
    add_noise(b, 0.0, whoosh);
    Tone snap = note(1250.0, 0.01, 0.015, mallet(), 0.55);
    add_tone(b, 0.2, snap);
    return finish(b, 0.03);
}

// Release: the latch lets go (a click) and the candies fall away (a soft falling tone).
Buffer card_drop() {
    Buffer b;
    add_tone(b, 0.0, note(900.0, 0.01, 0.015, mallet(), 0.7));
    Tone fall = note(680.0, 0.2, 0.12, {{1.0, 1.0, 1.0}, {2.0, 0.2, 2.0}}, 0.6);
    fall.attack = 0.02;
    fall.freq_end = 240.0;
    fall.glide = 0.22;
    add_tone(b, 0.015, fall);
    NoiseBurst air;
    air.length = 0.2;
    air.attack = 0.03;
    air.decay = 0.06;
    air.mode = FilterMode::band;
    air.cutoff = [](double t) { return 2200.0 - 6000.0 * t; };
    air.amp = 0.5;
    air.seed = 51;
    add_noise(b, 0.0, air);
    return finish(b, 0.04);
}

// Coin appears: a bright two-note bling.
Buffer coin_appear() {
    Buffer b;
    add_tone(b, 0.0, note(midi_hz(83), 0.04, 0.08, bell(), 0.8));
    add_tone(b, 0.06, note(midi_hz(88), 0.05, 0.14, bell(), 0.9));
    return finish(b, 0.03);
}

// Coin near the counter: a quick rising shimmer.
Buffer coin_near() {
    Buffer b;
    const std::array<double, 4> run = {84, 88, 91, 96};
    for (size_t i = 0; i < run.size(); ++i) {
        add_tone(b, 0.03 * static_cast<double>(i), note(midi_hz(run[i]), 0.02, 0.05, bell(), 0.5 + 0.1 * static_cast<double>(i)));
    }
    return finish(b, 0.03);
}

// Coin arrives: one clear high ting.
Buffer coin_arrive() {
    Buffer b;
    add_tone(b, 0.0, note(midi_hz(96), 0.03, 0.12, bell()));
    add_tone(b, 0.0, note(midi_hz(103), 0.02, 0.06, bell(), 0.25));
    return finish(b, 0.04);
}

// Coin paid: a metallic clack of the till followed by a bright two-bell chime.
Buffer coin_paid() {
    Buffer b;
    NoiseBurst clack;
    clack.length = 0.06;
    clack.decay = 0.012;
    clack.mode = FilterMode::band;
    clack.q = 4.0;
    clack.cutoff = [](double) { return 4200.0; };
    clack.amp = 1.4;
    clack.seed = 61;
    add_noise(b, 0.0, clack);
    add_tone(b, 0.0, note(2900.0, 0.01, 0.02, {{1.0, 1.0, 1.0}, {1.47, 0.6, 1.5}}, 0.35));
    add_tone(b, 0.07, note(midi_hz(88), 0.05, 0.18, bell(), 0.9));
    add_tone(b, 0.15, note(midi_hz(95), 0.08, 0.32, bell(), 1.0));
    add_tone(b, 0.15, note(midi_hz(91), 0.08, 0.28, bell(), 0.45));
    return finish(b, 0.08);
}

// Level won: a rising mallet arpeggio into a bell chord, with a light echo.
Buffer win() {
    Buffer b;
    const std::array<double, 5> run = {72, 76, 79, 84, 88};
    for (size_t i = 0; i < run.size(); ++i) {
        add_tone(b, 0.09 * static_cast<double>(i), note(midi_hz(run[i]), 0.05, 0.22, mallet(), 0.8));
    }
    for (double n : {72.0, 76.0, 79.0, 84.0}) {
        Tone t = note(midi_hz(n), 0.5, 0.45, bell(), 0.45);
        t.release = 0.35;
        add_tone(b, 0.48, t);
    }
    Tone bass = note(midi_hz(48), 0.5, 0.4, {{1.0, 1.0, 1.0}, {2.0, 0.3, 1.5}}, 0.6);
    add_tone(b, 0.48, bass);
    add_echo(b, 0.18, 0.3, 0.35, false);
    fit_length(b, 1.8);
    return finish(b, 0.3);
}

// Level lost: a gentle falling "oh-oh" in a soft reed voice, no harsh edges.
Buffer lose() {
    Buffer b;
    const std::array<double, 4> fall = {67, 66, 65, 64};
    for (size_t i = 0; i < fall.size(); ++i) {
        const bool last = i + 1 == fall.size();
        Tone t = note(midi_hz(fall[i]), last ? 0.6 : 0.2, last ? 0.9 : 0.3,
                      {{1.0, 1.0, 1.0}, {2.0, 0.35, 1.0}, {3.0, 0.18, 1.2}, {4.0, 0.06, 1.5}}, 0.8);
        t.attack = 0.03;
        t.sustain = 0.6;
        t.release = last ? 0.25 : 0.06;
        if (last) {
            t.vibrato_hz = 5.0;
            t.vibrato_semitones = 0.25;
        }
        add_tone(b, 0.28 * static_cast<double>(i), t);
    }
    soften(b, 3500.0, false);
    fit_length(b, 1.9);
    // A held tone sounds louder than a short ping at the same peak, so this one peaks lower.
    return finish(b, 0.2, kEffectPeak - 3.0);
}

// Button press: a soft rounded pop.
Buffer click() {
    Buffer b;
    Tone pop = note(1100.0, 0.015, 0.02, {{1.0, 1.0, 1.0}, {2.0, 0.2, 2.0}});
    pop.freq_end = 650.0;
    pop.glide = 0.03;
    add_tone(b, 0.0, pop);
    return finish(b, 0.01);
}

// Star earned: a ding with a shimmer of sparkles above it.
Buffer star() {
    Buffer b;
    add_tone(b, 0.0, note(midi_hz(91), 0.06, 0.3, bell()));
    add_tone(b, 0.0, note(midi_hz(86), 0.06, 0.25, bell(), 0.4));
    Rng rng(71);
    for (int i = 0; i < 6; ++i) {
        const double when = 0.05 + 0.05 * i + 0.01 * rng.uniform();
        add_tone(b, when, note(midi_hz(98 + 2 * (i % 3) + (i > 2 ? 5 : 0)), 0.02, 0.05, bell(), 0.25));
    }
    add_echo(b, 0.11, 0.25, 0.3, false);
    fit_length(b, 0.9);
    return finish(b, 0.15);
}

// Unlock: the lock clunks open, then a rising four-note sparkle.
Buffer unlock() {
    Buffer b;
    Tone clunk = note(260.0, 0.03, 0.04, mallet(), 0.8);
    clunk.freq_end = 180.0;
    clunk.glide = 0.04;
    add_tone(b, 0.0, clunk);
    add_tone(b, 0.05, note(1500.0, 0.01, 0.015, mallet(), 0.5));
    const std::array<double, 4> run = {79, 84, 88, 91};
    for (size_t i = 0; i < run.size(); ++i) {
        add_tone(b, 0.16 + 0.08 * static_cast<double>(i), note(midi_hz(run[i]), 0.04, 0.2, bell(), 0.6));
    }
    add_echo(b, 0.15, 0.25, 0.3, false);
    fit_length(b, 1.1);
    return finish(b, 0.2);
}

// Music: 8 bars at 90 beats a minute (21.33 s, exactly 940 800 samples), I-vi-IV-V twice with a
// mallet arpeggio, round bass, a soft flute-like melody with echo and quiet percussion. Every note
// and echo that rings past the end is folded back to the start, so the loop has no seam.
Buffer music() {
    constexpr double beat = 60.0 / 90.0;
    constexpr int bars = 8;
    Buffer b(static_cast<size_t>(bars * 4 * beat * kSampleRate + 0.5), 0.0f);

    struct Chord { std::array<double, 3> tones; double bass; };
    const std::array<Chord, bars> chords = {{
        {{60, 64, 67}, 36}, {{57, 60, 64}, 45}, {{53, 57, 60}, 41}, {{55, 59, 62}, 43},
        {{60, 64, 67}, 36}, {{52, 55, 59}, 40}, {{53, 57, 60}, 41}, {{55, 59, 62}, 43},
    }};
    struct Note { double beat; double length; double pitch; };
    const std::array<std::vector<Note>, bars> melody = {{
        {{0, 1, 76}, {1, 1, 79}, {2, 2, 76}},
        {{0, 1, 72}, {1, 1, 76}, {2, 1.5, 74}, {3.5, 0.5, 72}},
        {{0, 1.5, 69}, {1.5, 0.5, 72}, {2, 2, 77}},
        {{0, 1, 74}, {1, 1, 71}, {2, 2, 74}},
        {{0, 1, 76}, {1, 1, 79}, {2, 1, 84}, {3, 1, 79}},
        {{0, 2, 76}, {2, 1, 74}, {3, 1, 71}},
        {{0, 1, 72}, {1, 1, 69}, {2, 1, 72}, {3, 1, 77}},
        {{0, 3, 74}, {3, 1, 71}},
    }};

    Buffer lead(b.size(), 0.0f);
    for (int bar = 0; bar < bars; ++bar) {
        const double t0 = bar * 4 * beat;
        const Chord& c = chords[static_cast<size_t>(bar)];
        // Arpeggio in eighths, an octave up, lighter on the off-beats.
        const std::array<int, 8> order = {0, 1, 2, 1, 0, 1, 2, 1};
        for (int e = 0; e < 8; ++e) {
            const double pitch = c.tones[static_cast<size_t>(order[static_cast<size_t>(e)])] + 12.0;
            add_tone(b, t0 + e * beat / 2, note(midi_hz(pitch), 0.08, 0.28, mallet(), e % 2 ? 0.16 : 0.22), true);
        }
        // Held chord pad underneath: slow attack, sine with a touch of octave.
        for (double p : c.tones) {
            Tone pad = note(midi_hz(p), 4 * beat - 0.1, 1.0, {{1.0, 1.0, 1.0}, {2.0, 0.15, 1.0}}, 0.07);
            pad.attack = 0.35;
            pad.sustain = 0.8;
            pad.release = 0.4;
            add_tone(b, t0, pad, true);
        }
        // Bass on beat 1 (root) and beat 3 (fifth).
        for (int h = 0; h < 2; ++h) {
            Tone bass = note(midi_hz(c.bass + (h == 1 ? 7.0 : 0.0)), 2 * beat - 0.05, 0.6, {{1.0, 1.0, 1.0}, {2.0, 0.25, 1.5}, {3.0, 0.08, 2.0}}, 0.34);
            bass.attack = 0.01;
            bass.sustain = 0.5;
            bass.release = 0.08;
            add_tone(b, t0 + 2 * h * beat, bass, true);
        }
        // Melody: a soft flute-ish voice with a little vibrato.
        for (const Note& n : melody[static_cast<size_t>(bar)]) {
            Tone m = note(midi_hz(n.pitch), n.length * beat - 0.06, 0.8,
                          {{1.0, 1.0, 1.0}, {2.0, 0.18, 1.0}, {3.0, 0.06, 1.0}}, 0.24);
            m.attack = 0.04;
            m.sustain = 0.7;
            m.release = 0.12;
            m.vibrato_hz = 5.0;
            m.vibrato_semitones = 0.12;
            add_tone(lead, t0 + n.beat * beat, m, true);
        }
        // Percussion: soft kick on 1 and 3, woodblock on 2 and 4, a quiet shaker on the off-beats.
        for (int q = 0; q < 4; ++q) {
            const double tq = t0 + q * beat;
            if (q % 2 == 0) {
                Tone kick = note(95.0, 0.05, 0.11, {{1.0, 1.0, 1.0}}, 0.5);
                kick.freq_end = 48.0;
                kick.glide = 0.08;
                add_tone(b, tq, kick, true);
            } else {
                add_tone(b, tq, note(820.0, 0.01, 0.025, {{1.0, 1.0, 1.0}, {2.6, 0.3, 2.0}}, 0.1), true);
            }
            NoiseBurst shaker;
            shaker.length = 0.06;
            shaker.attack = 0.008;
            shaker.decay = 0.018;
            shaker.mode = FilterMode::high;
            shaker.cutoff = [](double) { return 6500.0; };
            shaker.amp = 0.09;
            shaker.seed = 81 + static_cast<std::uint64_t>(bar * 4 + q);
            add_noise(b, tq + beat / 2, shaker, true);
        }
    }
    add_echo(lead, 3 * beat / 4, 0.3, 0.35, true);
    for (size_t i = 0; i < b.size(); ++i) b[i] += lead[i];
    soften(b, 7000.0, true);
    normalise_peak(b, kMusicPeak);
    return b;
}

}  // namespace

const std::vector<SoundRecipe>& sound_set() {
    static const std::vector<SoundRecipe> set = {
        {"CandyCollision", candy_collision},
        {"CandyFinsh", candy_finish},
        {"Candyhit", candy_hit},
        {"CardTurn", card_turn},
        {"CardDrop", card_drop},
        {"Coin1", coin_appear},
        {"Coin2", coin_near},
        {"Coin3", coin_arrive},
        {"Coin4", coin_paid},
        {"Win", win},
        {"Lose", lose},
        {"Click", click},
        {"Star", star},
        {"Unlock", unlock},
        {"Music", music},
    };
    return set;
}

}  // namespace qt::synth
