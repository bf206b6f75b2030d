/*
 * Plays sounds for objects through a replaceable back end, at levels set per group. An AudioSource
 * starts voices with its own volume times the group's gain and keeps their numbers, 0 meaning
 * none. A level change in the Mixer raises its version and wakes the sources, whose update() sends
 * the new gain to voices under way. The silent back end makes no sound but works out from WAV
 * lengths and game time when a voice would end.
 */
#include "platform/present/audio.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "platform/engine.hpp"
#include "platform/log.hpp"
#include "platform/scene.hpp"
#include "platform/templates.hpp"

namespace qt {

// Divides the size of the data chunk by the byte rate from the format chunk: 88200 bytes at 44100
// bytes a second last 2 s. The format chunk has to come first, or the rate is still 0 and so is
// the result.
double wav_length_seconds(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    char riff[12];
    if (!f.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return 0;
    std::uint32_t byte_rate = 0;
    // WAV numbers are little-endian; putting them together byte by byte works whatever the
    // machine's own order.
    auto u32 = [](const unsigned char* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24; };
    // Chunks follow one another; at most a few dozen in any file we write.
    for (int i = 0; i < 64; ++i) {
        unsigned char head[8];
        if (!f.read(reinterpret_cast<char*>(head), 8)) return 0;
        const std::uint32_t size = u32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || !f.read(reinterpret_cast<char*>(fmt), 16)) return 0;
            byte_rate = u32(fmt + 8);
            // 16 bytes are already read, and chunks are padded to an even size: a size of 18 skips
            // 2 more, a size of 17 skips 1 and the pad byte.
            f.seekg(size - 16 + (size & 1), std::ios::cur);
        } else if (std::memcmp(head, "data", 4) == 0) {
            return byte_rate ? static_cast<double>(size) / byte_rate : 0;
        } else {
            f.seekg(size + (size & 1), std::ios::cur);
        }
    }
    return 0;
}

int SilentAudio::play(std::string_view clip, bool loop, float gain) {
    const double len = length(clip);
    // A missing or unreadable clip has length 0 and gets no voice.
    if (len <= 0) return 0;
    const int id = next_++;
    voices_.push_back({id, loop ? std::numeric_limits<double>::infinity() : engine_.now() + len, gain});
    return id;
}

SilentAudio::Voice* SilentAudio::voice(int id) {
    // The search finds the first number not below `id`, which may be another voice: with 1 and 3
    // left, asking for 2 lands on 3, hence the equality test.
    auto it = std::lower_bound(voices_.begin(), voices_.end(), id, [](const Voice& v, int n) { return v.id < n; });
    return it != voices_.end() && it->id == id ? &*it : nullptr;
}

void SilentAudio::stop(int id) {
    if (Voice* v = voice(id)) voices_.erase(voices_.begin() + (v - voices_.data()));
}

bool SilentAudio::is_playing(int id) const {
    const Voice* v = voice(id);
    // An entry outlives its sound, so the clock decides, not its presence in the list.
    return v && engine_.now() < v->end;
}

void SilentAudio::set_gain(int id, float gain) {
    if (Voice* v = voice(id)) v->gain = gain;
}

double SilentAudio::length(std::string_view clip) {
    if (auto it = lengths_.find(clip); it != lengths_.end()) return it->second;
    const auto path = engine_.templates().paths().find(clip, ".wav");
    const double len = path.empty() ? 0 : *shared_asset<double>("sound length", path, [&] {
        return std::make_shared<const double>(wav_length_seconds(path.string()));
    });
    if (len <= 0) log::warn("audio: no sound \"" + std::string(clip) + "\"");
    // A length of 0 is remembered too, so a missing sound is logged once.
    lengths_.emplace(std::string(clip), len);
    return len;
}

Mixer::Mixer(Engine& engine) : engine_(engine), backend_(std::make_unique<SilentAudio>(engine)) {}
Mixer::~Mixer() = default;

// Both steps are needed: resting sources would not look at the version unless woken, and woken
// ones do nothing unless it differs.
void Mixer::changed() {
    ++version_;
    engine_.scene().wake_updaters(AudioSource::type_key());
}

void Mixer::set_group_db(std::string_view group, float db) {
    // A level of zero turned into decibels is minus infinity; that, like NaN, becomes silence.
    if (!std::isfinite(db)) db = -80;
    db_[std::string(group)] = db;
    changed();
}

float Mixer::group_db(std::string_view group) const {
    auto it = db_.find(group);
    return it == db_.end() ? 0.0f : it->second;
}

void Mixer::set_muted(bool muted) {
    if (muted == muted_) return;
    muted_ = muted;
    changed();
}

void Mixer::set_away(bool away) {
    if (away == away_) return;
    away_ = away;
    changed();
}

float Mixer::group_gain(std::string_view group) const {
    if (muted_ || away_) return 0;
    const float db = group_db(group);
    if (db <= -80) return 0;
    // -20 dB gives 0.1; levels above 0 dB are capped at 1.
    return std::min(1.0f, std::pow(10.0f, db / 20.0f));
}

void Mixer::set_backend(std::unique_ptr<AudioBackend> backend) {
    // A null back end leaves the present one in place, so backend() always has one to return.
    if (backend) backend_ = std::move(backend);
    changed();
}

Mixer& mixer(Engine& engine) { return engine.service<Mixer>(); }

// Voices are not copied: they belong to the other source, and a copy that held their numbers would
// stop them with its own.
AudioSource::AudioSource(const AudioSource& other)
    : ComponentOf(other),
      clip(other.clip),
      loop(other.loop),
      volume(other.volume),
      group(other.group),
      play_on_start(other.play_on_start) {}

float AudioSource::gain() const { return std::clamp(volume, 0.0f, 1.0f) * mixer(engine()).group_gain(group); }

void AudioSource::play() {
    auto& m = mixer(engine());
    if (voice_) m.backend().stop(voice_);
    voice_ = clip.empty() ? 0 : m.backend().play(clip, loop, gain());
    // The voice has just started at the present gain, so this version counts as applied.
    mixer_version_ = m.version();
    rest_updates(false);
}

void AudioSource::play_clip(std::string_view resource) {
    auto& m = mixer(engine());
    // Drops the numbers of finished one-shots, which would otherwise pile up with each call.
    std::erase_if(one_shots_, [&](int v) { return !m.backend().is_playing(v); });
    if (int v = m.backend().play(resource, false, gain())) {
        one_shots_.push_back(v);
        rest_updates(false);
    }
}

void AudioSource::stop() {
    if (!voice_ && one_shots_.empty()) return;
    auto& m = mixer(engine());
    if (voice_) m.backend().stop(voice_);
    for (int v : one_shots_) m.backend().stop(v);
    voice_ = 0;
    one_shots_.clear();
}

// Answers for the main voice only; clips started by play_clip() do not count.
bool AudioSource::is_playing() const {
    if (!voice_) return false;
    return mixer(engine()).backend().is_playing(voice_);
}

void AudioSource::start() {
    if (play_on_start) play();
}

void AudioSource::update() {
    // Between level changes (the mixer wakes every source at one) and plays there is nothing to
    // do: a sound runs out by itself.
    rest_updates(true);
    if (!voice_ && one_shots_.empty()) return;
    auto& m = mixer(engine());
    // Gains are sent again only after a mixer change; a new `volume` alone is heard at the next
    // play or level change.
    if (m.version() == mixer_version_) return;
    // A level changed: sounds under way follow it.
    mixer_version_ = m.version();
    const float g = gain();
    if (voice_) m.backend().set_gain(voice_, g);
    for (int v : one_shots_) m.backend().set_gain(v, g);
}

void AudioSource::fields(FieldVisitor& v) {
    v.field("clip", clip);
    v.field("loop", loop);
    v.field("volume", volume);
    v.field("group", group);
    v.field("play_on_start", play_on_start);
}

}  // namespace qt
