/*
 * Plays sounds through an SDL_mixer loaded at run time, one mixer channel for each voice. open()
 * looks for signs of a sound device, loads the library, starts SDL's audio and opens the mixer; a
 * failure at any of these steps gives nullptr, so an object exists only with a working mixer.
 * play() gets its chunk from a cache, takes a free channel and gives it a fresh voice id, by which
 * the other calls find the channel again. rebalance() sets the volumes from the gains and peaks
 * held per channel.
 */
#include "platform/sdl/sdl_audio.hpp"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/log.hpp"
#include "platform/sdl/runtime_library.hpp"

namespace qt {

namespace {
constexpr int kChannels = 32;

// SDL_mixer is loaded when a sound device may be there, not linked: with its decoders it brings
// fourteen libraries (a synthesiser with its object system among them) that a start without
// sound would map, relocate and initialise for nothing (about 4 ms of CPU).
struct MixerLibrary {
    RuntimeLibrary lib{"libSDL2_mixer-2.0.so.0", "libSDL2_mixer.so", "libSDL2_mixer-2.0.0.dylib", "SDL2_mixer.dll"};
    QT_LIBRARY_FUNCTION(Mix_OpenAudio);
    QT_LIBRARY_FUNCTION(Mix_CloseAudio);
    QT_LIBRARY_FUNCTION(Mix_QuerySpec);
    QT_LIBRARY_FUNCTION(Mix_AllocateChannels);
    QT_LIBRARY_FUNCTION(Mix_LoadWAV_RW);
    QT_LIBRARY_FUNCTION(Mix_FreeChunk);
    QT_LIBRARY_FUNCTION(Mix_PlayChannelTimed);
    QT_LIBRARY_FUNCTION(Mix_HaltChannel);
    QT_LIBRARY_FUNCTION(Mix_Playing);
    QT_LIBRARY_FUNCTION(Mix_Volume);

    MixerLibrary() {
        if (!lib.complete()) log::info("audio: no usable SDL_mixer, sound is off: " + lib.error());
    }
};

// Loaded on the first call (by the thread that opens the device), kept for the run.
const MixerLibrary& mixer_library() {
    // A failed load is kept as well and not tried again. The library is not unloaded, so the
    // function pointers still hold when ~SdlMixerAudio uses them.
    static const MixerLibrary m;
    return m;
}

}  // namespace

bool SdlMixerAudio::device_may_exist() {
    if (const char* driver = std::getenv("SDL_AUDIODRIVER"); driver && *driver) return true;  // asked for by name
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    std::error_code ec;
    // With an error_code, exists() answers false for a path it cannot look at instead of throwing.
    for (const char* dev : {"/dev/snd", "/dev/dsp", "/dev/audio"})
        if (std::filesystem::exists(dev, ec)) return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        const std::filesystem::path dir(run);
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (std::filesystem::exists(dir / socket, ec)) return true;
    }
    return false;
}

std::unique_ptr<SdlMixerAudio> SdlMixerAudio::open(AssetPaths assets) {
    if (!device_may_exist()) {
        log::info("audio: no sound device or sound server here, sound is off");
        return nullptr;
    }
    const MixerLibrary& mix = mixer_library();
    // Past this line every function pointer is bound, which the other methods rely on when they
    // call without a check.
    if (!mix.lib.complete()) return nullptr;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log::info(std::string("audio: no audio device, sound is off: ") + SDL_GetError());
        return nullptr;
    }
    if (mix.Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        log::info(std::string("audio: cannot open the device, sound is off: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    auto a = std::unique_ptr<SdlMixerAudio>(new SdlMixerAudio(std::move(assets)));
    Uint16 format = 0;
    // length() divides by the rate and channel count the mixer reports, which need not be those
    // asked for.
    mix.Mix_QuerySpec(&a->frequency_, &format, &a->channels_);
    mix.Mix_AllocateChannels(kChannels);
    a->channel_voice_.assign(kChannels, 0);
    a->channel_gain_.assign(kChannels, 0);
    a->channel_peak_.assign(kChannels, 0);
    return a;
}

SdlMixerAudio::~SdlMixerAudio() {
    const MixerLibrary& mix = mixer_library();
    // Playback stops before the chunks are freed, because the mixer reads samples from them while
    // a channel plays.
    mix.Mix_HaltChannel(-1);
    for (auto& [name, c] : chunks_)
        if (c) mix.Mix_FreeChunk(c);
    mix.Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SdlMixerAudio::chunk(std::string_view clip) {
    if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second;
    Mix_Chunk* c = nullptr;
    for (const char* ext : {".wav", ".ogg"}) {
        if (auto p = assets_.find(clip, ext); !p.empty()) {
            c = mixer_library().Mix_LoadWAV_RW(SDL_RWFromFile(p.c_str(), "rb"), 1);
            if (c) break;
        }
    }
    if (!c) log::warn("audio: no sound \"" + std::string(clip) + "\"");
    if (c) {
        // Chunks are converted to the device's format on loading: 16-bit samples.
        const auto* s = reinterpret_cast<const Sint16*>(c->abuf);
        // alen counts bytes, two to a sample. Widening to int first lets -32768 become 32768, a
        // peak of exactly 1.0.
        int peak = 0;
        for (Uint32 i = 0; i < c->alen / 2; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
        peaks_[c] = static_cast<float>(peak) / 32768.0f;
    }
    // A null is kept too, so a missing clip is looked for and warned about once.
    chunks_.emplace(std::string(clip), c);
    return c;
}

int SdlMixerAudio::play(std::string_view clip, bool loop, float gain) {
    Mix_Chunk* c = chunk(clip);
    if (!c) return 0;
    // The channel is chosen here so that its volume, with the headroom the new voice needs, is
    // set before the mixer plays a sample of it.
    int ch = -1;
    // A voice that ended by itself leaves its id in channel_voice_, so the mixer is asked which
    // channel is free; the old id is then overwritten.
    for (int i = 0; i < static_cast<int>(channel_voice_.size()); ++i)
        if (!mixer_library().Mix_Playing(i)) {
            ch = i;
            break;
        }
    if (ch < 0) return 0;  // every channel busy
    const int id = next_++;
    channel_voice_[ch] = id;
    channel_gain_[ch] = std::clamp(gain, 0.0f, 1.0f);
    channel_peak_[ch] = peaks_.count(c) ? peaks_[c] : 1.0f;
    rebalance(ch);
    if (mixer_library().Mix_PlayChannelTimed(ch, c, loop ? -1 : 0, -1) != ch) {
        channel_voice_[ch] = 0;
        return 0;
    }
    return id;
}

void SdlMixerAudio::rebalance(int starting) {
    float sum = 0;
    for (std::size_t ch = 0; ch < channel_voice_.size(); ++ch)
        if (channel_voice_[ch] && (mixer_library().Mix_Playing(static_cast<int>(ch)) || static_cast<int>(ch) == starting))
            sum += channel_gain_[ch] * channel_peak_[ch];
    // Two voices at gain 1 with peaks of 0.8 sum to 1.6, so the scale is 0.94 / 1.6 = 0.5875 and
    // each volume is floor(0.5875 x 128) = 75. A sum of 0.5 leaves the gains as asked.
    const float scale = sum > kCeiling ? kCeiling / sum : 1.0f;
    // Rounded down, so the mix stays under the ceiling.
    for (std::size_t ch = 0; ch < channel_voice_.size(); ++ch)
        if (channel_voice_[ch])
            mixer_library().Mix_Volume(static_cast<int>(ch), static_cast<int>(std::floor(channel_gain_[ch] * scale * MIX_MAX_VOLUME)));
}

// Gives -1 for 0, for an unknown voice and for one whose channel has been taken by another, so a
// late stop() or set_gain() does nothing to a newer sound.
int SdlMixerAudio::channel_of(int voice) const {
    if (voice == 0) return -1;
    for (std::size_t i = 0; i < channel_voice_.size(); ++i)
        if (channel_voice_[i] == voice) return static_cast<int>(i);
    return -1;
}

void SdlMixerAudio::stop(int voice) {
    const int ch = channel_of(voice);
    if (ch < 0) return;
    mixer_library().Mix_HaltChannel(ch);
    channel_voice_[ch] = 0;
    rebalance();
}

bool SdlMixerAudio::is_playing(int voice) const {
    const int ch = channel_of(voice);
    return ch >= 0 && mixer_library().Mix_Playing(ch);
}

void SdlMixerAudio::set_gain(int voice, float gain) {
    const int ch = channel_of(voice);
    if (ch < 0) return;
    channel_gain_[ch] = std::clamp(gain, 0.0f, 1.0f);
    rebalance();
}

double SdlMixerAudio::length(std::string_view clip) {
    Mix_Chunk* c = chunk(clip);
    if (!c || frequency_ <= 0 || channels_ <= 0) return 0;
    // At 44100 Hz in stereo, one second takes 2 x 2 x 44100 = 176400 bytes.
    return static_cast<double>(c->alen) / (2.0 * channels_ * frequency_);
}

}  // namespace qt
