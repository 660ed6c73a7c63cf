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
    OpenSets open{p, m, s.secondBelow, n};
    // Each iteration removes at least its pivot, which is "neither" on its own side.
    while (open.size() > 0) {
        const double t = open.pivot();
        const Tally first =
            split<NeitherSum::withAbove>(open.set1, open.len1, t, s.firstAbove, s.firstBelow);
        const Tally second =
            split<NeitherSum::ownSum>(open.set2, open.len2, t, s.secondAbove, s.secondBelow);
        const double w = first.aboveSum + c.s1;
        const bool lower = goesLower(decision(r.sq, c, w, first, second, n, t));
        if (lower) {
            commitLower(c, w, first, second);
            r.lowerPivot = t;
        }
        open = keptAfter(lower, first, second, s);
    }
    return r;
}

}  // namespace drav::kernel
