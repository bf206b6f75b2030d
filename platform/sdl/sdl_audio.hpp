#pragma once
// The SDL_mixer back end: every sound is a chunk on a mixer channel (music too, as a looping
// chunk), so each voice can be stopped and its gain set on its own.
//
// Headroom: the mixer adds channels with saturation, so many crushes at once at full volume
// would clip. Each chunk's peak is known when it loads; whenever a voice starts or a gain
// changes, the sum of peak x gain over the voices still playing is kept at or below kCeiling by
// scaling every channel alike. The sum of peaks bounds the mix, so it never reaches full scale.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/present/audio.hpp"
#include "platform/templates.hpp"

struct Mix_Chunk;

namespace qt {

class SdlMixerAudio : public AudioBackend {
public:
    // Opens the audio device; nullptr (logged) when there is none, so the caller keeps the
    // silent back end.
    static std::unique_ptr<SdlMixerAudio> open(AssetPaths assets);
    // Whether a sound device or server could be here at all (a device node, a sound server's
    // socket, or a driver named in SDL_AUDIODRIVER). Without one, opening is not tried: SDL's
    // attempt and its clean-up take a tenth of a second on a machine with no sound.
    static bool device_may_exist();
    ~SdlMixerAudio() override;

    int play(std::string_view clip, bool loop, float gain) override;
    void stop(int voice) override;
    bool is_playing(int voice) const override;
    void set_gain(int voice, float gain) override;
    double length(std::string_view clip) override;

private:
    explicit SdlMixerAudio(AssetPaths assets) : assets_(std::move(assets)) {}
    Mix_Chunk* chunk(std::string_view clip);
    int channel_of(int voice) const;
    // Sets every playing channel's volume from its wanted gain and the shared headroom scale.
    // `starting`: a channel about to play, counted as playing.
    void rebalance(int starting = -1);
    static constexpr float kCeiling = 0.94f;  // of full scale

    AssetPaths assets_;
    std::map<std::string, Mix_Chunk*, std::less<>> chunks_;
    std::vector<int> channel_voice_;  // the voice each channel plays, 0 for none
    std::vector<float> channel_gain_;  // the gain asked for, 0 to 1
    std::vector<float> channel_peak_;  // the peak of the channel's chunk, 0 to 1
    std::map<const Mix_Chunk*, float> peaks_;
    int next_ = 1;
    int frequency_ = 44100;
    int channels_ = 2;
};

}  // namespace qt
