#pragma once
// The SDL_mixer back end: every sound is a chunk on a mixer channel (music too, as a looping
// chunk), so each voice can be stopped and its gain set on its own.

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
    ~SdlMixerAudio() override;

    int play(const std::string& clip, bool loop, float gain) override;
    void stop(int voice) override;
    bool is_playing(int voice) const override;
    void set_gain(int voice, float gain) override;
    double length(const std::string& clip) override;

private:
    explicit SdlMixerAudio(AssetPaths assets) : assets_(std::move(assets)) {}
    Mix_Chunk* chunk(const std::string& clip);
    int channel_of(int voice) const;

    AssetPaths assets_;
    std::map<std::string, Mix_Chunk*> chunks_;
    std::vector<int> channel_voice_;  // the voice each channel plays, 0 for none
    int next_ = 1;
    int frequency_ = 44100;
    int channels_ = 2;
};

}  // namespace qt
