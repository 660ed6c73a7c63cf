// One plain split of an open set around a pivot: the tallies of the rule, one
// value at a time, in set order. Shared by the plain search and by the plain
// iterations that run before the accelerated search takes over.
#pragma once

#include "search_rule.h"

namespace drav::kernel {

// Where a side's neither values go: on the first side they sit at or above the
// threshold with the values above the pivot and share their running sum; on the
// second side they keep a sum of their own, which only a lower branch uses.
enum class NeitherSum { withAbove, ownSum };

// Splits the open values set[0..len) around t into above[] and below[], keeping
// their order; the next pivot is the first value written. above or below may be
// the array set points into: a value read at position k is written at a position
// no greater than k, so nothing is overwritten before it is read.
template <NeitherSum rule>
inline Tally split(const double* set, Count len, double t, double* above, double* below) {
    Tally s;
    for (Count i = 0; i < len; ++i) {
        const double v = set[i];
        if (v > t) {
            above[s.above++] = v;
            s.aboveSum += v;
        } else if (t > v) {
            below[s.below++] = v;
        } else {
            ++s.neither;
            if constexpr (rule == NeitherSum::withAbove) {
                s.aboveSum += v;
            } else {
                s.neitherSum += v;
            }
        }
    }
    return s;
}

}  // namespace drav::kernel
