// Doubles compared bit for bit: what the tests, the fuzz targets and the
// benchmarks' checks mean by "the same result". No GoogleTest here, so that
// the fuzz targets and the benchmarks can use it too (tests/same_bits.h wraps
// it for GoogleTest).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "bit_cast.h"

namespace drav::test {

inline std::uint64_t bits(double v) { return drav::kernel::bitCast<std::uint64_t>(v); }

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline constexpr std::size_t kNoDifference = static_cast<std::size_t>(-1);

// The first place where two vectors differ in their bits (a shorter vector
// differs where it ends), or kNoDifference: so +0.0 differs from -0.0 and a
// NaN matches only a NaN of the same pattern.
inline std::size_t firstDifference(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (bits(a[i]) != bits(b[i])) {
            return i;
        }
    }
    return a.size() == b.size() ? kNoDifference : common;
}

inline bool equalBits(const std::vector<double>& a, const std::vector<double>& b) {
    return firstDifference(a, b) == kNoDifference;
}

// The same double to the bit; NaNs match any NaN. Which NaN an operation on a
// NaN yields is up to the compiler (it may swap the operands of an addition or
// negate by flipping the sign bit), and no NaN of a search reaches an output:
// a NaN tau makes every output +0.0.
inline bool sameValue(double a, double b) {
    return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

// Every value with its bits: (1 [3ff0000000000000], -0 [8000000000000000]).
inline std::string show(const std::vector<double>& v) {
    std::string s = "(";
    for (std::size_t i = 0; i < v.size(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.17g [%016llx]", i ? ", " : "", v[i],
                      static_cast<unsigned long long>(bits(v[i])));
        s += buf;
    }
    return s + ")";
}

}  // namespace drav::test
