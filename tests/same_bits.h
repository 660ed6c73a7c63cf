// Bit-for-bit comparison of double vectors for tests, with readable failures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bit_cast.h"

namespace drav::test {

inline std::uint64_t bits(double v) { return drav::kernel::bitCast<std::uint64_t>(v); }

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

// Same length and the same bits at every place (so +0.0 differs from -0.0 and a
// NaN matches only a NaN of the same pattern).
inline ::testing::AssertionResult sameBits(const std::vector<double>& expected,
                                           const std::vector<double>& actual) {
    bool same = expected.size() == actual.size();
    for (std::size_t i = 0; same && i < expected.size(); ++i) {
        same = bits(expected[i]) == bits(actual[i]);
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "expected " << show(expected) << "\n  actual " << show(actual);
}

}  // namespace drav::test
