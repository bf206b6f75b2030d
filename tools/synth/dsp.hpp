#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Building blocks of the sound synthesiser: a deterministic noise source, tones with envelopes and
// glides, filtered noise bursts, a state-variable filter, an echo and level helpers. Everything works
// on mono float buffers at kSampleRate; times are in seconds, frequencies in Hz.
namespace qt::synth {

inline constexpr int kSampleRate = 44100;

using Buffer = std::vector<float>;

// Fixed-seed generator (xorshift64*): the same seed yields the same samples on every machine,
// which keeps the generated files byte-identical from build to build.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed ? seed : 0x9e3779b97f4a7c15ULL) {}
    double uniform();  // [0, 1)
    double bipolar() { return 2.0 * uniform() - 1.0; }  // [-1, 1)

private:
    std::uint64_t state_;
};

// One sine component of a tone. `ratio` multiplies the tone's frequency. `sharpness` above 1 makes
// the component die away faster than the tone: it carries an extra exponential fall of time
// constant decay / (sharpness - 1), so bright overtones fade first, as on a struck bar.
struct Partial {
    double ratio = 1.0;
    double amp = 1.0;
    double sharpness = 1.0;
};

// A note: linear attack, exponential decay towards `sustain` while gated, exponential release after
// `length`. The frequency glides exponentially from `freq` to `freq_end` over `glide` seconds.
struct Tone {
    double freq = 440.0;
    double freq_end = 0.0;  // 0: no glide
    double glide = 0.0;
    double length = 0.2;
    double attack = 0.004;
    double decay = 0.1;     // time constant
    double sustain = 0.0;   // 0..1
    double release = 0.05;  // time constant
    double amp = 1.0;
    double vibrato_hz = 0.0;
    double vibrato_semitones = 0.0;
    std::vector<Partial> partials;  // empty: a single sine at the tone's frequency
};

enum class FilterMode { low, band, high };

// Topology-preserving state-variable filter; stable while its cutoff moves every sample.
class Svf {
public:
    Svf(FilterMode mode, double q) : mode_(mode), k_(1.0 / q) {}
    float process(float x, double cutoff_hz);

private:
    FilterMode mode_;
    double k_;
    double ic1_ = 0.0;
    double ic2_ = 0.0;
};

// White noise through an Svf whose cutoff follows `cutoff(t)` (t in seconds from the burst start),
// shaped by a linear attack and an exponential decay of time constant `decay`.
struct NoiseBurst {
    double length = 0.1;
    double attack = 0.002;
    double decay = 0.03;
    double amp = 1.0;
    FilterMode mode = FilterMode::band;
    double q = 1.0;
    std::function<double(double)> cutoff = [](double) { return 2000.0; };
    std::uint64_t seed = 1;
};

double midi_hz(double note);  // 69 = A4 = 440 Hz

// Adds a tone starting at `start`. With `wrap`, samples past the end of the buffer fold back to its
// start so that a loop rendered into the buffer plays seamlessly; otherwise the buffer grows.
void add_tone(Buffer& out, double start, const Tone& tone, bool wrap = false);
void add_noise(Buffer& out, double start, const NoiseBurst& burst, bool wrap = false);

// Feedback echo mixed into the buffer. With `circular`, the echo of the loop's end carries into
// its start (the echo line is run over the loop twice and the second pass kept).
void add_echo(Buffer& buf, double delay, double feedback, double mix, bool circular);

// One-pole low-pass over the whole buffer; `circular` as for add_echo.
void soften(Buffer& buf, double cutoff_hz, bool circular);

// Scales the buffer so its largest sample is `peak_dbfs` (for example -6).
void normalise_peak(Buffer& buf, double peak_dbfs);

// Short linear fades at both ends so one-shot effects start and stop without a click.
void fade_edges(Buffer& buf, double fade_in, double fade_out);

// Makes the buffer exactly `seconds` long (zero padding or cut).
void fit_length(Buffer& buf, double seconds);

}  // namespace qt::synth
