/*
 * Builds sounds by adding tones and noise bursts sample by sample into a float buffer, then
 * reworking the whole buffer in place. Both generators mix through one helper that either folds an
 * index back into a fixed-length loop or grows the buffer. Phases, envelopes, filter memory and
 * the random generator live only for one call, so calls affect each other through the buffer
 * alone. Peak scaling belongs after the mixing, since anything added later changes the peak.
 */
#include "dsp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qt::synth {
namespace {

// Below this an envelope is inaudible under the rest of a sound (-72 dB) and rendering stops.
constexpr double kSilence = 2.5e-4;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// sin(x) for x in [0, 2 pi): folded onto [-pi/2, pi/2] and evaluated with an odd polynomial
// (error below 1e-6, far under the 16-bit step), several times cheaper than std::sin.
double fast_sin(double x) {
    x -= std::numbers::pi;                  // [-pi, pi), and sin(x + pi) = -sin(x)
    // Uses sin(pi - x) = sin(x) to stay where the polynomial is accurate. An input of pi/4 becomes
    // -3pi/4, folds to -pi/4 and gives -0.707, which the final negation turns into 0.707.
    if (x > std::numbers::pi / 2) x = std::numbers::pi - x;
    else if (x < -std::numbers::pi / 2) x = -std::numbers::pi - x;
    const double x2 = x * x;
    const double s = x * (1.0 + x2 * (-1.0 / 6 + x2 * (1.0 / 120 + x2 * (-1.0 / 5040 + x2 * (1.0 / 362880)))));
    return -s;
}

// Rounds to the nearest sample, so 0.1 s is 4410. Negative times become 0, because converting a
// negative double to an unsigned type is undefined.
size_t to_index(double seconds) {
    return static_cast<size_t>(std::max(0.0, std::round(seconds * kSampleRate)));
}

// Wrapping takes a remainder by the buffer's size, so callers must return early on an empty
// buffer. Without wrap, any gap before the new sample is filled with silence.
void add_sample(Buffer& out, size_t i, float v, bool wrap) {
    if (wrap) {
        out[i % out.size()] += v;
        return;
    }
    if (i >= out.size()) out.resize(i + 1, 0.0f);
    out[i] += v;
}

}  // namespace

// The shifts would keep a zero state at zero for good, which is why the constructor replaces a
// zero seed. The top 53 bits, as many as a double holds exactly, are scaled by 2^-53, so the
// result stays below 1.
double Rng::uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const std::uint64_t r = state_ * 0x2545F4914F6CDD1DULL;
    return static_cast<double>(r >> 11) * (1.0 / 9007199254740992.0);
}

float Svf::process(float x, double cutoff_hz) {
    // The tangent below runs to infinity at half the sample rate, so the cutoff is held to 19845
    // Hz at most.
    const double fc = std::clamp(cutoff_hz, 20.0, 0.45 * kSampleRate);
    const double g = std::tan(std::numbers::pi * fc / kSampleRate);
    const double a1 = 1.0 / (1.0 + g * (g + k_));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = x - ic2_;
    const double v1 = a1 * ic1_ + a2 * v3;
    const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
    // Both integrator memories move on only after v1 and v2 have been computed from their old
    // values.
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    switch (mode_) {
        case FilterMode::low: return static_cast<float>(v2);
        case FilterMode::band: return static_cast<float>(v1);
        case FilterMode::high: return static_cast<float>(x - k_ * v1 - v2);
    }
    return 0.0f;
}

// Twelve semitones double the frequency: note 81 gives 880 Hz.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

void add_tone(Buffer& out, double start, const Tone& tone, bool wrap) {
    if (wrap && out.empty()) return;
    static const std::vector<Partial> kSine = {Partial{}};
    const std::vector<Partial>& partials = tone.partials.empty() ? kSine : tone.partials;
    const double dt = 1.0 / kSampleRate;
    // The time a release from full level takes to reach kSilence, about 8.3 time constants: 0.41 s
    // for a release of 0.05. It makes n an upper bound, and quieter tones leave the loop sooner.
    const double tail = tone.release * -std::log(kSilence);
    const size_t n = to_index(tone.length + tail);
    const size_t first = to_index(start);

    struct State { double phase = 0.0; double extra = 1.0; double extra_step = 1.0; };
    std::vector<State> state(partials.size());
    for (size_t p = 0; p < partials.size(); ++p) {
        state[p].extra_step = std::exp(-std::max(0.0, partials[p].sharpness - 1.0) * dt / tone.decay);
    }
    // The decay and release curves advance by one constant factor per sample.
    const double decay_step = std::exp(-dt / tone.decay);
    const double release_step = std::exp(-dt / tone.release);
    double decaying = 1.0;  // exp(-(t - attack) / decay)
    double env = 0.0;
    const double glide_ratio = (tone.freq_end > 0.0 && tone.glide > 0.0) ? tone.freq_end / tone.freq : 1.0;
    // Multiplying by this once per sample covers the whole ratio in glide seconds. The lower bound
    // of one sample avoids dividing by a zero glide.
    const double glide_step = std::pow(glide_ratio, dt / std::max(tone.glide, dt));
    double f_glide = tone.freq;

    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * dt;
        if (t < tone.attack) {
            env = t / tone.attack;
        } else if (t < tone.length) {
            env = tone.sustain + (1.0 - tone.sustain) * decaying;
            decaying *= decay_step;
            // Only a tone without sustain can fade out while still gated; a sustained one never
            // falls below its sustain level here.
            if (tone.sustain == 0.0 && env < kSilence) break;
        } else {
            // Release starts from whatever level the envelope last had, so there is no jump at the
            // end of the gate.
            env *= release_step;
            if (env < kSilence) break;
        }

        double f = f_glide;
        if (t < tone.glide) f_glide *= glide_step;
        if (tone.vibrato_semitones > 0.0) {
            // Vibrato eases in over the first 0.25 s, as a singer or flute player would.
            const double depth = tone.vibrato_semitones * std::min(1.0, t / 0.25);
            // The depth is in semitones, hence the twelfth in the exponent; fmod keeps the angle
            // in the range fast_sin accepts.
            f *= std::exp2(depth * fast_sin(std::fmod(kTwoPi * tone.vibrato_hz * t, kTwoPi)) / 12.0);
        }
        double v = 0.0;
        for (size_t p = 0; p < partials.size(); ++p) {
            State& s = state[p];
            const double fp = f * partials[p].ratio;
            // Phase is accumulated rather than computed from t, so a gliding frequency bends the
            // wave without jumps. It advances even while the partial is muted for being too high.
            s.phase += kTwoPi * fp * dt;
            if (s.phase >= kTwoPi) s.phase -= kTwoPi;
            if (fp < 0.5 * kSampleRate) v += partials[p].amp * s.extra * fast_sin(s.phase);  // skip what would alias
            s.extra *= s.extra_step;
        }
        add_sample(out, first + i, static_cast<float>(v * env * tone.amp), wrap);
    }
}

void add_noise(Buffer& out, double start, const NoiseBurst& burst, bool wrap) {
    if (wrap && out.empty()) return;
    const double dt = 1.0 / kSampleRate;
    Rng rng(burst.seed);
    Svf filter(burst.mode, burst.q);
    const size_t first = to_index(start);
    const size_t n = to_index(burst.length);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * dt;
        // A zero attack never reaches the division, since t starts at 0 and goes straight to the
        // decay.
        const double env = t < burst.attack ? t / burst.attack : std::exp(-(t - burst.attack) / burst.decay);
        const float x = static_cast<float>(rng.bipolar());
        const float y = filter.process(x, burst.cutoff(t));
        add_sample(out, first + i, static_cast<float>(y * env * burst.amp), wrap);
    }
}

void add_echo(Buffer& buf, double delay, double feedback, double mix, bool circular) {
    // At least one sample, because the line position is taken modulo d.
    const size_t d = std::max<size_t>(1, to_index(delay));
    if (buf.empty()) return;
    // Room for the repeats to fade to kSilence: feedback 0.3 needs 7 of them, so a 0.18 s delay
    // adds 7 * 7938 samples. Feedback must be below 1, or the count has no meaning.
    if (!circular) buf.resize(buf.size() + static_cast<size_t>(d * std::ceil(std::log(kSilence) / std::log(feedback))), 0.0f);
    const Buffer dry = buf;
    std::vector<float> line(d, 0.0f);
    size_t pos = 0;
    const int passes = circular ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t i = 0; i < dry.size(); ++i) {
            // The slot is read before it is overwritten, so it holds the value from d samples ago.
            // Feedback sets how fast repeats fade and mix only how loud they are heard: with 0.3
            // and 0.35 they come at 0.35, then 0.105.
            const float delayed = line[pos];
            line[pos] = static_cast<float>(dry[i] + delayed * feedback);
            pos = (pos + 1) % d;
            if (pass == passes - 1) buf[i] = static_cast<float>(dry[i] + mix * delayed);
        }
    }
}

void soften(Buffer& buf, double cutoff_hz, bool circular) {
    if (buf.empty()) return;
    // The share of the remaining distance y covers per sample: about 0.39 at 3500 Hz.
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * cutoff_hz / kSampleRate);
    double y = 0.0;
    if (circular) {
        for (float x : buf) y += a * (x - y);  // warm the filter up on the loop's end
    }
    for (float& x : buf) {
        y += a * (x - y);
        x = static_cast<float>(y);
    }
}

void normalise_peak(Buffer& buf, double peak_dbfs) {
    float peak = 0.0f;
    for (float x : buf) peak = std::max(peak, std::abs(x));
    // A silent buffer is left alone, as the gain would divide by zero.
    if (peak <= 0.0f) return;
    const float gain = static_cast<float>(std::pow(10.0, peak_dbfs / 20.0) / peak);
    for (float& x : buf) x *= gain;
}

void fade_edges(Buffer& buf, double fade_in, double fade_out) {
    // Fades are cut to the buffer's length. One of zero samples skips its loop, and so its
    // division.
    const size_t in = std::min(buf.size(), to_index(fade_in));
    const size_t out = std::min(buf.size(), to_index(fade_out));
    for (size_t i = 0; i < in; ++i) buf[i] *= static_cast<float>(i) / static_cast<float>(in);
    for (size_t i = 0; i < out; ++i) buf[buf.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(out);
}

void fit_length(Buffer& buf, double seconds) { buf.resize(to_index(seconds), 0.0f); }

}  // namespace qt::synth
