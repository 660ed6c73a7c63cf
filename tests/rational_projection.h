// An exact oracle for the kernel: the projection in rational arithmetic (GMP).
//
// Every double is a rational, and GMP's rationals (mpq_class) hold every
// input, output, the exact threshold and the bound as they are: nothing here
// rounds. Programs that use it link GMP's C++ library (gmpxx and gmp).
#pragma once

#include <gtest/gtest.h>

#include <vector>

// A test that needs the oracle opens with DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
// in a build without GMP (DRAV_NO_RATIONAL_ORACLE) it then reports itself
// skipped instead of running.
#if defined(DRAV_NO_RATIONAL_ORACLE)
#define DRAV_SKIP_WITHOUT_RATIONAL_ORACLE() \
    GTEST_SKIP() << "the exact rational oracle needs GMP, which this build lacks"
#else
#define DRAV_SKIP_WITHOUT_RATIONAL_ORACLE() static_cast<void>(0)
#endif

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
