// splitmix64: a small generator that makes the same numbers on every platform,
// for inputs that must not depend on the standard library's distributions
// (the stored tables, the fuzz targets' bytes once they run out).
#pragma once

#include <cstdint>

namespace drav::test {

struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // lo .. hi, uniform enough for the small ranges of the tables.
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) {
        return lo + next() % (hi - lo + 1);
    }
};

}  // namespace drav::test
