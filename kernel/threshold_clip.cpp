// The threshold search (pivot, split, decision) and the clipping of both sides.
//
// The search works on two sides: the values a of p and the values b = -q. With
// F(t) = sum(max(a - t, 0)) - sum(max(t - b, 0)), which never increases in t,
// tau is the root of F. Each iteration takes the first open value as pivot t,
// splits both sides around it and evaluates F(t) as D. D < 0 means tau < t: the
// values at or above t on the first side and above or at t on the second side
// are committed to tau's formula and the search goes on below t. Otherwise the
// search goes on above t with nothing committed.
//
// Every floating-point operation below is part of the result's bits: the order
// of the sums, the order of the terms of D and the tests that keep -0.0 and NaN
// out of the outputs. The file is compiled without contraction or reassociation
// so that the compiler keeps them as written.

#include "threshold_clip.h"

#include <limits>

#include "host_allocator.h"

namespace {

using Count = std::size_t;

// What one split of one side found around the pivot. A value is "neither" when
// it equals the pivot or a NaN is involved.
struct Tally {
    Count above = 0;
    Count below = 0;
    Count neither = 0;
    double aboveSum = 0.0;    // on the first side, the neither values are summed in here too
    double neitherSum = 0.0;  // on the second side only
};

// Where a side's neither values go: on the first side they sit at or above the
// threshold with the values above the pivot and share their running sum; on the
// second side they keep a sum of their own, which only a lower branch uses.
enum class NeitherSum { withAbove, ownSum };

// Splits the open values set[0..len) around t into above[] and below[], keeping
// their order; the next pivot is the first value written. above or below may be
// the array set points into: a value read at position k is written at a position
// no greater than k, so nothing is overwritten before it is read.
template <NeitherSum rule>
Tally split(const double* set, Count len, double t, double* above, double* below) {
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

// Committed values: k1 first-side values (sum s1) at or above tau, k2 second-side
// values (sum s2) at or below it.
struct Committed {
    Count k1 = 0;
    double s1 = 0.0;
    Count k2 = 0;
    double s2 = 0.0;
};

// F(t) for the pivot t, with w = u1 + s1 the sum of the first-side values at or
// above t. Written out term by term: this order of operations is what makes D,
// and with it every branch, reproducible to the bit.
double decision(double sq, const Committed& c, double w, const Tally& first, const Tally& second,
                Count n, double t) {
    const double c1 = static_cast<double>(c.k1 + first.neither + first.above);
    const double c2 = static_cast<double>(n - c.k2 - second.above);
    double d = sq - c.s2;
    d = d - second.aboveSum;
    d = d + w;
    d = d - c1 * t;
    d = d - c2 * t;
    return d;
}

// tau lies below t: commit what lies at or above t on the first side and above
// or at t on the second. The neither sum is added only when there is one, so
// that s2 keeps its bits (a -0.0 among them) when nothing equals the pivot.
void commitLower(Committed& c, double w, const Tally& first, const Tally& second) {
    c.k1 += first.neither + first.above;
    c.s1 = w;
    c.k2 += second.above + second.neither;
    c.s2 = c.s2 + second.aboveSum;
    if (second.neither > 0) {
        c.s2 = c.s2 + second.neitherSum;
    }
}

// The mean of the k1 committed first-side values and the n - k2 second-side
// values never committed. With no value left in that mean, tau is NaN and every
// output +0.0, which is the projection in that case.
double threshold(double sq, const Committed& c, Count n) {
    const Count d = n + c.k1 - c.k2;
    if (d == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return ((sq + c.s1) - c.s2) / static_cast<double>(d);
}

// max(r, 0) that yields +0.0 for -0.0 and for NaN.
double positivePart(double r) { return r > 0.0 ? r : 0.0; }

}  // namespace

void thresholdClip(const double* p, const double* q, double* x, double* y, Count m, Count n) {
    auto* firstAbove = static_cast<double*>(mxMalloc(m * sizeof(double)));
    auto* firstBelow = static_cast<double*>(mxMalloc(m * sizeof(double)));
    auto* secondAbove = static_cast<double*>(mxMalloc(n * sizeof(double)));
    auto* secondBelow = static_cast<double*>(mxMalloc(n * sizeof(double)));

    // b = -q goes into scratch, never into the caller's q. Subtracting from -0.0
    // flips the sign exactly, zeros included.
    double sq = 0.0;
    for (Count j = 0; j < n; ++j) {
        secondBelow[j] = -0.0 - q[j];
        sq = sq + secondBelow[j];
    }

    Committed c;
    const double* set1 = p;
    Count len1 = m;
    const double* set2 = secondBelow;
    Count len2 = n;
    // Each iteration removes at least its pivot, which is "neither" on its own side.
    while (len1 + len2 > 0) {
        const double t = len1 > 0 ? set1[0] : set2[0];
        const Tally first = split<NeitherSum::withAbove>(set1, len1, t, firstAbove, firstBelow);
        const Tally second = split<NeitherSum::ownSum>(set2, len2, t, secondAbove, secondBelow);
        const double w = first.aboveSum + c.s1;
        // D < 0 is false for NaN and -0.0: both go on above the pivot.
        if (decision(sq, c, w, first, second, n, t) < 0.0) {
            commitLower(c, w, first, second);
            set1 = firstBelow;
            len1 = first.below;
            set2 = secondBelow;
            len2 = second.below;
        } else {
            set1 = firstAbove;
            len1 = first.above;
            set2 = secondAbove;
            len2 = second.above;
        }
    }

    const double tau = threshold(sq, c, n);
    for (Count i = 0; i < m; ++i) {
        x[i] = positivePart(p[i] - tau);
    }
    // q[j] + tau is the same double as (-0.0 - b[j]) + tau: negating twice is exact.
    for (Count j = 0; j < n; ++j) {
        y[j] = positivePart(q[j] + tau);
    }

    mxFree(firstAbove);
    mxFree(firstBelow);
    mxFree(secondAbove);
    mxFree(secondBelow);
}
