#include "platform/store/push_key.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <random>

namespace qt::store {
namespace {

struct Generator {
    std::mutex mutex;
    std::int64_t last_ms = -1;
    std::array<int, 12> tail{};  // digits 0-63, most significant first
    std::mt19937_64 random{std::random_device{}()};
};

Generator& generator() {
    static Generator g;
    return g;
}

}  // namespace

std::string make_push_key(std::int64_t now_ms) {
    auto& g = generator();
    std::lock_guard lock(g.mutex);
    if (now_ms > g.last_ms) {
        g.last_ms = now_ms;
        for (auto& digit : g.tail) digit = static_cast<int>(g.random() & 63);
    } else {
        // Same millisecond or a clock that stepped back: keep the last time and count the tail up,
        // so the key still sorts after the previous one.
        int i = static_cast<int>(g.tail.size()) - 1;
        while (i >= 0 && g.tail[static_cast<std::size_t>(i)] == 63) g.tail[static_cast<std::size_t>(i--)] = 0;
        if (i >= 0) {
            ++g.tail[static_cast<std::size_t>(i)];
        } else {
            ++g.last_ms;  // 2^72 keys in one millisecond: borrow the next millisecond
        }
    }
    std::string key(kPushKeyLength, '-');
    std::int64_t t = g.last_ms;
    for (int i = 7; i >= 0; --i) {
        key[static_cast<std::size_t>(i)] = kPushAlphabet[t & 63];
        t >>= 6;
    }
    for (std::size_t i = 0; i < g.tail.size(); ++i) key[8 + i] = kPushAlphabet[g.tail[i]];
    return key;
}

bool is_push_key(std::string_view key) {
    if (key.size() != kPushKeyLength) return false;
    for (char c : key)
        if (std::string_view(kPushAlphabet).find(c) == std::string_view::npos) return false;
    return true;
}

std::string make_push_key() {
    using namespace std::chrono;
    return make_push_key(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace qt::store
