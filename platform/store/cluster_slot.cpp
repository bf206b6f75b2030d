/*
 * Maps a key to its cluster slot: hash_tag picks the bytes that count, crc16 hashes them through a
 * table built at compile time, and key_slot cuts the result to the slot range.
 */
#include "platform/store/cluster_slot.hpp"

#include <array>

namespace qt::store {
namespace {

// CRC16 with polynomial 0x1021, initial value 0, no reflection: one table entry per byte value.
constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[static_cast<std::size_t>(i)] = c;
    }
    return t;
}
constexpr auto kTable = make_table();

}  // namespace

std::uint16_t crc16(std::string_view bytes) {
    std::uint16_t crc = 0;
    for (unsigned char b : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[static_cast<std::size_t>(((crc >> 8) ^ b) & 0xff)]);
    return crc;
}

std::string_view hash_tag(std::string_view key) {
    const auto open = key.find('{');
    if (open == std::string_view::npos) return key;
    const auto close = key.find('}', open + 1);
    // An unclosed or empty tag counts as none: "{}ab" is hashed whole, "a{b}c" only as "b".
    if (close == std::string_view::npos || close == open + 1) return key;
    return key.substr(open + 1, close - open - 1);
}

// The mask works as a modulo because kClusterSlots is a power of two; it keeps the low 14 bits.
int key_slot(std::string_view key) { return crc16(hash_tag(key)) & (kClusterSlots - 1); }

}  // namespace qt::store
