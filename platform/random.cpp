#include "platform/random.hpp"

#include <atomic>
#include <chrono>

namespace qt {
namespace {

// splitmix64 finaliser: spreads nearby clock readings over the whole seed space.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

}  // namespace

Random::Random() : Random(seed_from_time()) {}

Random::Random(std::uint64_t seed) {
    this->seed(seed);
}

void Random::seed(std::uint64_t seed) {
    seed_ = seed;
    engine_.seed(seed);
}

std::uint64_t Random::seed_from_time() {
    static std::atomic<std::uint64_t> calls{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    return mix(ticks ^ mix(calls.fetch_add(1, std::memory_order_relaxed)));
}

std::uint64_t Random::below(std::uint64_t span) {
    // Rejecting the lowest (2^64 mod span) draws leaves a whole number of copies of [0, span),
    // so the modulo is unbiased. At most half the draws are rejected, usually almost none.
    const std::uint64_t reject_below = (0 - span) % span;
    std::uint64_t draw = engine_();
    while (draw < reject_below) draw = engine_();
    return draw % span;
}

int Random::range(int min_inclusive, int max_exclusive) {
    if (max_exclusive <= min_inclusive) return min_inclusive;
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(max_exclusive) - min_inclusive);
    return static_cast<int>(min_inclusive + static_cast<std::int64_t>(below(span)));
}

int Random::between(int lo, int hi) {
    if (hi < lo) return lo;
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    return static_cast<int>(lo + static_cast<std::int64_t>(below(span)));
}

float Random::value() {
    // The top 24 bits fill a float's mantissa exactly.
    return static_cast<float>(engine_() >> 40) * 0x1.0p-24f;
}

}  // namespace qt
