// The fast search's splits: one iteration's tallies of both sides around the
// pivot t, as the plain split finds them, bit for bit. split() picks the shape
// once per part of the split: a value at a time for a few values or without
// SSE2 (fast_split_scalar.h), four values of each side with AVX2 where the
// processor has it and the caller allows it (fast_split_avx2.h), a value of
// each side per register for what is left of the shorter side, and two values
// of the longer side's rest per register (fast_split_sse2.h).
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <algorithm>

#include "fast_split_avx2.h"

namespace drav::kernel::fast_split {

// The rest of one side once the other has run out: count values, four at a
// time with avx2 where the split writes, then two, then one.
template <SplitKind kind, SplitSide side>
void splitRest(const double* values, Count count, double t, const OpenInterval& window,
               const Scratch& s, SideTally& tally, double& sq, bool avx2) {
    Count i = 0;
#ifdef DRAV_FAST_SEARCH_AVX2
    if (avx2) {
        double* above = side == SplitSide::first ? s.firstAbove : s.secondAbove;
        double* below = side == SplitSide::first ? s.firstBelow : s.secondBelow;
        double* work = side == SplitSide::first ? s.firstWork : s.secondWork;
        i = restPacked<kind, side>(values, count, t, window, above, below, work, tally, sq);
    }
#endif
#ifdef DRAV_FAST_SEARCH_SSE2
    i = restPairs<kind, side>(values, i, count, t, window, s, tally, sq);
#endif
    (void)avx2;
    for (; i < count; ++i) {
        takeAt<kind, side>(values, i, t, window, s, tally, sq);
    }
}

// One iteration's split: a[0..len1) on the first side, b[0..len2) on the
// second (in scratch, or -q from the inputs), both sides together as far as the
// shorter goes, then the rest of the longer one.
template <SplitKind kind>
Tallies split(const double* a, Count len1, const double* b, Count len2, double t,
              const OpenInterval& window, const Scratch& s, double& sq, bool avx2) {
    SideTally first;
    SideTally second;
    const Count both = std::min(len1, len2);
    Count done = 0;
    if (both < kFewPairs) {
        splitOneByOne<kind>(a, b, both, t, window, s, first, second, sq);
        done = both;
    }
#ifdef DRAV_FAST_SEARCH_AVX2
    if (avx2 && done < both) {
        done = splitPacked<kind>(a, b, both, t, window, s, first, second, sq);
    }
#endif
    constexpr bool back = has(kind, kBackward);
#ifdef DRAV_FAST_SEARCH_SSE2
    splitPairs<kind>(slot<back>(a, done), slot<back>(b, done), both - done, t, window, s, first,
                     second, sq);
#else
    splitOneByOne<kind>(slot<back>(a, done), slot<back>(b, done), both - done, t, window, s, first,
                        second, sq);
#endif
    splitRest<kind, SplitSide::first>(slot<back>(a, both), len1 - both, t, window, s, first, sq,
                                      avx2);
    splitRest<kind, SplitSide::second>(slot<back>(b, both), len2 - both, t, window, s, second, sq,
                                       avx2);
    return {completed(first), completed(second)};
}

}  // namespace drav::kernel::fast_split
