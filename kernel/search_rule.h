// The rule every search of the kernel follows: what one split finds, what a
// lower branch commits, the decision value D and the threshold tau.
//
// The search works on two sides: the values a of p and the values b = -q. With
// F(t) = sum(max(a - t, 0)) - sum(max(t - b, 0)), which never increases in t,
// tau is the root of F. Each iteration takes the first open value as pivot t,
// splits both sides around it and evaluates F(t) as D. D < 0 means tau < t: the
// values at or above t on the first side and above or at t on the second side
// are committed to tau's formula and the search goes on below t. Otherwise the
// search goes on above t with nothing committed.
//
// The searches (plain, fast, accelerated) differ only in how they find each
// iteration's tallies; they share these functions, so a reader checks the rule
// once. Every floating-point operation here is part of the result's bits.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it, tests and fuzz targets too.
#include "strict_fp.h"
// clang-format on

#include <cstddef>
#include <cstdint>
#include <limits>

#include "bit_cast.h"
#include "scratch.h"

namespace drav::kernel {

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

// Committed values: k1 first-side values (sum s1) at or above tau, k2 second-side
// values (sum s2) at or below it.
struct Committed {
    Count k1 = 0;
    double s1 = 0.0;
    Count k2 = 0;
    double s2 = 0.0;
};

// What a search hands to the threshold: sq, the sequential sum of every b in
// order, and the committed values. lowerPivot is the pivot of the last lower
// branch, the smallest of them (+Inf if none): every later pivot lies below
// it, so the committed values are exactly the a >= lowerPivot and the
// b >= lowerPivot (for finite inputs).
struct SearchResult {
    double sq = 0.0;
    Committed committed;
    double lowerPivot = std::numeric_limits<double>::infinity();
};

// F(t) for the pivot t, with w = u1 + s1 the sum of the first-side values at or
// above t. Written out term by term: this order of operations is what makes D,
// and with it every branch, reproducible to the bit.
inline double decision(double sq, const Committed& c, double w, const Tally& first,
                       const Tally& second, Count n, double t) {
    const double c1 = static_cast<double>(c.k1 + first.neither + first.above);
    const double c2 = static_cast<double>(n - c.k2 - second.above);
    double d = sq - c.s2;
    d = d - second.aboveSum;
    d = d + w;
    d = d - c1 * t;
    d = d - c2 * t;
    return d;
}

// The open values of both sides: len1 values at set1 and len2 at set2, in
// the order the rule sees them.
struct OpenSets {
    const double* set1;
    Count len1;
    const double* set2;
    Count len2;

    Count size() const { return len1 + len2; }
    // Value i of both sides as one sequence, the first side's first.
    double operator[](Count i) const { return i < len1 ? set1[i] : set2[i - len1]; }
    // Each iteration's pivot: the first open value, of the first side while it
    // has one.
    double pivot() const { return len1 > 0 ? set1[0] : set2[0]; }
};

// What stays open after a split into the scratch arrays: the values below the
// pivot after a lower branch, those above it otherwise.
inline OpenSets keptAfter(bool lower, const Tally& first, const Tally& second, const Scratch& s) {
    return lower ? OpenSets{s.firstBelow, first.below, s.secondBelow, second.below}
                 : OpenSets{s.firstAbove, first.above, s.secondAbove, second.above};
}

// Where a side's neither values go: on the first side they sit at or above the
// threshold with the values above the pivot and share their running sum; on the
// second side they keep a sum of their own, which only a lower branch uses.
enum class NeitherSum { withAbove, ownSum };

// One open value v of a split around t, counted and summed as the rule does
// it: above, below or neither, in the side's sums in set order. With writes,
// v also goes to above[] or below[] at the position its count had, which keeps
// the open values' order; the searches that only tally pass no arrays.
template <NeitherSum rule, bool writes = false>
inline void tallyValue(Tally& s, double v, double t, double* above = nullptr,
                       double* below = nullptr) {
    if (v > t) {
        if constexpr (writes) {
            above[s.above] = v;
        }
        ++s.above;
        s.aboveSum += v;
    } else if (t > v) {
        if constexpr (writes) {
            below[s.below] = v;
        }
        ++s.below;
    } else {
        ++s.neither;
        if constexpr (rule == NeitherSum::withAbove) {
            s.aboveSum += v;
        } else {
            s.neitherSum += v;
        }
    }
}

// D < 0 is false for NaN and -0.0: both go on above the pivot.
inline bool goesLower(double d) { return d < 0.0; }

// The second side's neither sum after a lower branch, for searches that do not
// keep its values: the sequential sum of count values that all equal t, from
// +0.0, as the plain split forms it. A lower branch is taken only when D is a
// number, so then sq, t and every b are numbers (a NaN b makes sq NaN, and a
// NaN t makes D NaN), and every neither value of the second side equals t. A
// value equal to t has t's bits unless t is zero; zeros of either sign summed
// from +0.0 give +0.0, as copies of t do.
inline double sumOfCopies(double t, Count count) {
    double sum = 0.0;
    for (Count i = 0; i < count; ++i) {
        sum = sum + t;
    }
    return sum;
}

// tau lies below t: commit what lies at or above t on the first side and above
// or at t on the second. The neither sum is added only when there is one, so
// that s2 keeps its bits (a -0.0 among them) when nothing equals the pivot.
inline void commitLower(Committed& c, double w, const Tally& first, const Tally& second) {
    c.k1 += first.neither + first.above;
    c.s1 = w;
    c.k2 += second.above + second.neither;
    c.s2 = c.s2 + second.aboveSum;
    if (second.neither > 0) {
        c.s2 = c.s2 + second.neitherSum;
    }
}

// The next double above t, and below it, as std::nextafter gives them toward
// +inf and -inf, inline: no library call in a search's loop. A NaN or an
// infinity in the direction asked stays as it is.
inline double nextUp(double t) {
    if (!(t < std::numeric_limits<double>::infinity())) {
        return t;
    }
    if (t == 0.0) {
        return std::numeric_limits<double>::denorm_min();
    }
    const auto bits = drav::kernel::bitCast<std::uint64_t>(t);
    return drav::kernel::bitCast<double>(t > 0.0 ? bits + 1 : bits - 1);
}
inline double nextDown(double t) { return -nextUp(-t); }

// The open interval of a search, the one every search keeps: every open value
// lies strictly between lo and hi, the nearest pivots of earlier upper (lo)
// and lower (hi) branches; -inf and +inf stand for no such pivot yet (an
// infinite value is then still open). least and greatest are the same bounds
// closed, the least and greatest double strictly inside, which a vectorized
// split tests with two comparisons: v > t is v >= nextUp(t) for every v and
// every t but +inf (an upper branch at +inf leaves nothing open), and t > v
// likewise. A NaN is never inside, and after the first iteration none is open.
struct OpenInterval {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    double least = -std::numeric_limits<double>::infinity();
    double greatest = std::numeric_limits<double>::infinity();

    bool contains(double v) const { return (least <= v) & (v <= greatest); }
    // An upper branch at t: what stays open lies above t.
    void above(double t) {
        lo = t;
        least = nextUp(t);
    }
    // A lower branch at t: what stays open lies below t.
    void below(double t) {
        hi = t;
        greatest = nextDown(t);
    }
};

// How far a search has come, kept beside the rule's state and not part of it:
// its open interval, and scanned, the count of open values the iterations so
// far have split, the work the rule itself implies whatever a search reads to
// find them.
struct SearchProgress : OpenInterval {
    Count scanned = 0;
};

// The mean of the k1 committed first-side values and the n - k2 second-side
// values never committed. With no value left in that mean, tau is NaN and every
// output +0.0.
inline double threshold(const SearchResult& r, Count n) {
    const Committed& c = r.committed;
    const Count d = n + c.k1 - c.k2;
    if (d == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return ((r.sq + c.s1) - c.s2) / static_cast<double>(d);
}

}  // namespace drav::kernel
