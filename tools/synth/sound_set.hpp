#pragma once

#include <string>
#include <vector>

#include "dsp.hpp"

namespace qt::synth {

// One generated sound: `name` is its resource name under "Audio/" ("CandyCollision" is written as
// Audio/CandyCollision.wav); `make` renders it, normalised and ready to write.
struct SoundRecipe {
    std::string name;
    Buffer (*make)();
};

// Every sound of the game: the board effects, coin pickups, interface sounds and the music loop.
const std::vector<SoundRecipe>& sound_set();

}  // namespace qt::synth
