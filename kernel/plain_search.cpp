// The plain search: the rule of search_rule.h, one value at a time.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include "plain_search.h"

namespace drav::kernel {
namespace {

// Splits the open values set[0..len) around t into above[] and below[], keeping
// their order; the next pivot is the first value written. above or below may be
// the array set points into: a value read at position k is written at a position
// no greater than k, so nothing is overwritten before it is read.
template <NeitherSum rule>
Tally split(const double* set, Count len, double t, double* above, double* below) {
    Tally s;
    for (Count i = 0; i < len; ++i) {
        tallyValue<rule, true>(s, set[i], t, above, below);
    }
    return s;
}

}  // namespace

SearchResult plainSearch(const double* p, const double* q, Count m, Count n, const Scratch& s) {
    SearchResult r;
    // b = -q goes into scratch, never into the caller's q. Subtracting from -0.0
    // flips the sign exactly, zeros included.
    for (Count j = 0; j < n; ++j) {
        s.secondBelow[j] = -0.0 - q[j];
        r.sq = r.sq + s.secondBelow[j];
    }

    Committed& c = r.committed;
    const double* set1 = p;
    Count len1 = m;
    const double* set2 = s.secondBelow;
    Count len2 = n;
    // Each iteration removes at least its pivot, which is "neither" on its own side.
    while (len1 + len2 > 0) {
        const double t = len1 > 0 ? set1[0] : set2[0];
        const Tally first = split<NeitherSum::withAbove>(set1, len1, t, s.firstAbove, s.firstBelow);
        const Tally second = split<NeitherSum::ownSum>(set2, len2, t, s.secondAbove, s.secondBelow);
        const double w = first.aboveSum + c.s1;
        if (goesLower(decision(r.sq, c, w, first, second, n, t))) {
            commitLower(c, w, first, second);
            r.lowerPivot = t;
            set1 = s.firstBelow;
            len1 = first.below;
            set2 = s.secondBelow;
            len2 = second.below;
        } else {
            set1 = s.firstAbove;
            len1 = first.above;
            set2 = s.secondAbove;
            len2 = second.above;
        }
    }
    return r;
}

}  // namespace drav::kernel
