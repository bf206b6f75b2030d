#pragma once
// Push keys: 20 characters, made on the client without asking the server. The first 8 characters
// are the milliseconds since the epoch, the other 12 a random tail that is counted up when two keys
// fall in the same millisecond (or the clock steps back), so within one process every key sorts
// after every key made before it. Across processes keys sort by their clocks to the millisecond and
// are unique through the 72-bit random tail.

#include <cstdint>
#include <string>
#include <string_view>

namespace qt::store {

inline constexpr std::size_t kPushKeyLength = 20;

// The 64 characters of a push key, in ascending byte order, so byte order of keys is time order.
inline constexpr char kPushAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

// Thread-safe; one generator per process.
std::string make_push_key();
// True for 20 characters of the push alphabet: the form of every group and player key, so a
// register entry or key another client wrote can be checked before it names a node.
bool is_push_key(std::string_view key);

// Same, with the time given (milliseconds since the epoch); for tests of ordering.
std::string make_push_key(std::int64_t now_ms);

}  // namespace qt::store
