// An exact oracle for the kernel: the projection in rational arithmetic.
//
// Every double is an integer multiple of a power of two, so with one common
// unit every input, output and bound is an integer, and the exact threshold
// is a fraction of two integers. Nothing here rounds.
#pragma once

#include <gtest/gtest.h>

#include <vector>

namespace drav::test {

// Whether every output of (x, y) lies within the bound of accuracy_bound.h,
// 16 (k + 2) eps M + 2^-1075, of the exact projection of (p, q), where k
// counts the positive outputs and M is the largest of |tau*| and the
// magnitudes of the values whose output is positive (tau* the exact
// threshold; where every exact output is zero, the one nearest zero). p and q
// must be finite. On failure the message names the first output outside.
::testing::AssertionResult withinProjectionBound(const std::vector<double>& p,
                                                 const std::vector<double>& q,
                                                 const std::vector<double>& x,
                                                 const std::vector<double>& y);

}  // namespace drav::test
