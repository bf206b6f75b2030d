#pragma once

#include <filesystem>
#include <span>

namespace qt {

// Writes samples in [-1, 1] as a 16-bit PCM mono WAV file at `sample_rate` Hz, clipping anything
// outside that range. Creates missing parent folders. Throws std::runtime_error naming the file
// and the reason when the file cannot be written completely.
void write_wav(const std::filesystem::path& file, std::span<const float> samples, int sample_rate);

}  // namespace qt
