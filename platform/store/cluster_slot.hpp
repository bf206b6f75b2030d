#pragma once
// Which of a cluster's 16384 slots holds a key: CRC16 (XMODEM) of the key, or of its hash tag,
// the text between the first "{" and the next "}" when that is not empty. Keys that share a tag
// share a slot, so one function call can reach all of them.

#include <cstdint>
#include <string_view>

namespace qt::store {

inline constexpr int kClusterSlots = 16384;

std::uint16_t crc16(std::string_view bytes);

// The part of `key` that decides its slot.
std::string_view hash_tag(std::string_view key);

int key_slot(std::string_view key);

}  // namespace qt::store
