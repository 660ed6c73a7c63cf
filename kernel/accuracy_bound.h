// The accuracy every output of the kernel meets, in one place: the fast check,
// the exact check, the tests, the fuzz targets and the documentation all take
// it from here.
//
// For finite inputs, every output lies within
//
//     16 (k + 2) eps M + 2^-1075
//
// of the exact projection, where k counts the positive outputs, eps = 2^-52,
// and M is the largest of |tau*| and the magnitudes of the input values whose
// output is positive; tau* is the exact threshold (where every exact output is
// zero, a whole interval of thresholds gives the exact projection, and tau* is
// the one nearest zero).
//
// Why the absolute term: an output is a double and the exact output a
// rational, so in the subnormal range, where doubles lie 2^-1074 apart
// whatever M is, no output can promise better than half that spacing. Half a
// spacing is also what the exact threshold rounded once to a double achieves
// there (a difference of two doubles in that range is exact), so the term is
// the least any threshold-based answer can meet, and the kernel meets it.
#pragma once

#include "strict_fp.h"

namespace drav::kernel {

// 16 eps = 2^-48: the bound's relative part is (k + 2) M 2^-kBoundRelativeShift.
inline constexpr int kBoundRelativeShift = 48;
// The absolute part is 2^kBoundAbsoluteExponent.
inline constexpr int kBoundAbsoluteExponent = -1075;
// The bound as the documentation writes it.
inline constexpr const char* kBoundText = "16 (k + 2) eps M + 2^-1075";

}  // namespace drav::kernel
