#pragma once
// Game randomness: level shuffles, effect jitter, ad timing. A fixed seed gives the same sequence on
// every platform and standard library, so a seeded run (a replay, a test) repeats exactly.

#include <cstdint>
#include <random>

namespace qt {

class Random {
  public:
    // Seeded from the clock: a fresh sequence each launch.
    Random();
    explicit Random(std::uint64_t seed);

    void seed(std::uint64_t seed);
    // The seed the current sequence started from; logging it lets a clock-seeded run be replayed.
    std::uint64_t current_seed() const { return seed_; }

    // Uniform in [min_inclusive, max_exclusive); min_inclusive when the range is empty or reversed.
    int range(int min_inclusive, int max_exclusive);
    // Uniform in [lo, hi], both ends included; lo when hi < lo.
    int between(int lo, int hi);
    // Uniform in [0, 1) on a grid of 2^-24, so every result is exact in a float and 1 never comes out.
    float value();

    // A seed from the clock, different for two calls in the same clock tick.
    static std::uint64_t seed_from_time();

  private:
    // Uniform in [0, span); span >= 1.
    std::uint64_t below(std::uint64_t span);

    // The standard fixes mt19937_64's output for a given seed, unlike the distributions.
    std::mt19937_64 engine_;
    std::uint64_t seed_ = 0;
};

}  // namespace qt
