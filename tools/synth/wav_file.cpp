/*
 * Turns float samples into a complete mono 16-bit WAV image in memory, then writes it to disk in
 * one go. The small put helpers append header fields and samples to one byte vector, so their call
 * order is the file layout. Size and folder problems are raised before the target is opened and
 * truncated.
 */
#include "wav_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qt {
namespace {

// Low byte first whatever the host's byte order, as RIFF requires: 0x1234 becomes 34 12.
void put_u16(std::vector<char>& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::vector<char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The array size admits four-character literals; the terminating zero is not copied.
void put_tag(std::vector<char>& out, const char (&tag)[5]) {
    out.insert(out.end(), tag, tag + 4);
}

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& why) {
    throw std::runtime_error("cannot write " + file.string() + ": " + why);
}

}  // namespace

void write_wav(const std::filesystem::path& file, std::span<const float> samples, int sample_rate) {
    constexpr std::uint16_t channels = 1;
    constexpr std::uint16_t bits = 16;
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * (bits / 8);
    // The RIFF size field holds 36 + data_bytes, so that sum must fit in 32 bits.
    if (data_bytes > 0xffffffffULL - 36) fail(file, "too many samples for a WAV file");

    std::vector<char> bytes;
    bytes.reserve(44 + static_cast<size_t>(data_bytes));
    put_tag(bytes, "RIFF");
    put_u32(bytes, static_cast<std::uint32_t>(36 + data_bytes));
    put_tag(bytes, "WAVE");
    put_tag(bytes, "fmt ");
    put_u32(bytes, 16);
    put_u16(bytes, 1);  // PCM
    put_u16(bytes, channels);
    put_u32(bytes, static_cast<std::uint32_t>(sample_rate));
    put_u32(bytes, static_cast<std::uint32_t>(sample_rate) * channels * (bits / 8));
    put_u16(bytes, channels * (bits / 8));
    put_u16(bytes, bits);
    put_tag(bytes, "data");
    put_u32(bytes, static_cast<std::uint32_t>(data_bytes));
    for (float s : samples) {
        const float c = std::clamp(s, -1.0f, 1.0f);
        // Scaling by 32767 keeps both ends in range: -1 gives -32767, and 0.5 gives 16383.5,
        // rounded to 16384.
        const auto v = static_cast<std::int16_t>(std::lround(c * 32767.0f));
        put_u16(bytes, static_cast<std::uint16_t>(v));
    }

    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) fail(file, "cannot create its folder: " + ec.message());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) fail(file, std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so the check below also catches late write errors.
    out.close();
    if (!out) fail(file, "write failed (disk full or read-only?)");
}

}  // namespace qt
