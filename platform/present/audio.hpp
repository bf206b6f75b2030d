#pragma once
// Sound: sources on objects, clips by resource name ("Audio/CandyCollision" is
// Audio/CandyCollision.wav under an asset folder; the build writes the synthesised ones to
// <build>/assets/Audio), and a mixer of named groups whose levels are set in decibels ("musicVol"
// for the music, "sound" for effects). The sound goes to an AudioBackend: SDL_mixer in the game,
// a silent one when there is no audio device and in tests.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <cstdint>

#include "platform/object.hpp"

namespace qt {

class Engine;

// What a back end plays. Voices are numbered by the back end; 0 is never a voice.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Starts `clip` (a resource name) at linear gain 0-1; 0 when the clip cannot be played.
    virtual int play(std::string_view clip, bool loop, float gain) = 0;
    virtual void stop(int voice) = 0;
    virtual bool is_playing(int voice) const = 0;
    virtual void set_gain(int voice, float gain) = 0;
    // Length of a clip in seconds; 0 when unknown.
    virtual double length(std::string_view clip) = 0;
};

// Plays nothing but keeps time: a voice plays for its clip's length (read from the WAV header)
// of game time, or forever when it loops, so is_playing answers as it would with sound.
class SilentAudio : public AudioBackend {
public:
    explicit SilentAudio(Engine& engine) : engine_(engine) {}
    int play(std::string_view clip, bool loop, float gain) override;
    void stop(int voice) override;
    bool is_playing(int voice) const override;
    void set_gain(int voice, float gain) override;
    double length(std::string_view clip) override;
    std::size_t voice_count() const { return voices_.size(); }

private:
    struct Voice {
        int id;
        double end;  // game time; infinity when looping
        float gain;
    };
    // The voice with that number; null when it was stopped (or never started).
    Voice* voice(int id);
    const Voice* voice(int id) const { return const_cast<SilentAudio*>(this)->voice(id); }
    Engine& engine_;
    int next_ = 1;
    // By number: numbers only grow, so a new voice goes at the end and the list stays in order.
    std::vector<Voice> voices_;
    std::map<std::string, double, std::less<>> lengths_;
};

// Reads the length in seconds of a PCM WAV file's data; 0 for a file that is not one.
double wav_length_seconds(const std::string& path);

class Mixer {
public:
    explicit Mixer(Engine& engine);
    ~Mixer();
    // Decibels; 0 is full level, -80 or lower is silent. Unknown groups start at 0 dB.
    void set_group_db(std::string_view group, float db);
    float group_db(std::string_view group) const;
    // Linear gain of a group: 10^(dB / 20), 0 at -80 dB and below.
    float group_gain(std::string_view group) const;
    // Silences every group without changing its level (the player's mute key): group_db()
    // still reports the level that comes back with unmute.
    void set_muted(bool muted);
    bool muted() const { return muted_; }
    // Silent while the window is away, whatever the mute key says.
    void set_away(bool away);
    // Bumped whenever a level changes, so sources re-apply their gain: the sources, which rest
    // between changes, are woken for that.
    std::uint64_t version() const { return version_; }

    AudioBackend& backend() { return *backend_; }
    // Replaces the back end (the SDL half installs SDL_mixer when a device opens). Voices of the
    // old back end are forgotten.
    void set_backend(std::unique_ptr<AudioBackend> backend);

private:
    void changed();
    Engine& engine_;
    std::map<std::string, float, std::less<>> db_;
    std::unique_ptr<AudioBackend> backend_;
    std::uint64_t version_ = 1;
    bool muted_ = false;
    bool away_ = false;
};

Mixer& mixer(Engine& engine);

class AudioSource final : public ComponentOf<AudioSource> {
public:
    static constexpr std::string_view kTypeName = "AudioSource";
    AudioSource() { set_hears_physics(false); }
    AudioSource(const AudioSource& other);

    std::string clip;              // resource name, "Audio/CandyCollision"
    bool loop = false;
    float volume = 1;              // linear 0-1, times the group's level
    std::string group = "sound";   // "sound" or "musicVol"
    bool play_on_start = false;

    // Plays `clip` from its start, stopping what this source was playing.
    void play();
    // Plays another clip once beside whatever is playing (does not loop).
    void play_clip(std::string_view resource);
    void stop();
    bool is_playing() const;

    void start() override;
    void update() override;
    void on_detach() override { stop(); }
    void on_active_changed(bool active) override {
        if (!active) stop();
    }
    void fields(FieldVisitor& v) override;

private:
    float gain() const;
    int voice_ = 0;
    std::vector<int> one_shots_;
    std::uint64_t mixer_version_ = 0;
};

}  // namespace qt
