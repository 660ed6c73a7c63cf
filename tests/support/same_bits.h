// Bit-for-bit comparison of double vectors for tests, with readable failures.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "bits.h"

namespace drav::test {

// Same length and the same bits at every place (bits.h: firstDifference).
inline ::testing::AssertionResult sameBits(const std::vector<double>& expected,
                                           const std::vector<double>& actual) {
    if (equalBits(expected, actual)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "expected " << show(expected) << "\n  actual " << show(actual);
}

}  // namespace drav::test
