// The accelerated search's proofs of a decision's sign, with the
// error-bounded sums they start from. The plain search evaluates D with sums
// in set order: u1 over the first side's values at or above the pivot, u2
// over the second side's values above it. Everything else in D is a double
// this search knows (sq, s1, s2, t and the counts), and IEEE rounding never
// decreases when its operands increase. So from an interval that holds the
// plain u1 and one that holds the plain u2, D evaluated the plain way at the
// two ends encloses the plain D: where both ends have one sign, so has the
// plain D, whatever the rounding of every step after u1 and u2, infinities
// included. An interval comes from a sum of the part in any order with a
// bound on its error, widened by the plain sum's own rounding (at most
// gamma_(k-1) times the magnitudes of its k values). The sums are tried in
// two tries of rising cost: rounded sums each side keeps up to date, with
// bounds on their errors (constant time an iteration, amortized); the same
// sums taken afresh. Where neither decides, or where no sum could (the plain
// sums' own rounding spans both signs), the search evaluates D the plain way.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

// The unit roundoff, 2^-53: a rounded addition x has error at most u |x|.
inline constexpr double kUnit = 0x1p-53;

// Above this many terms the error bounds here are not used (they assume
// count * u <= 2^-23).
inline constexpr Count kMostTerms = Count{1} << 30;

// The finite values of value[from, to), summed in sorted order from +0.0, with
// their magnitudes. A recursive sum of k terms is within gamma_(k-1) of the
// sum of their magnitudes, gamma_j = j u / (1 - j u); the computed magnitude
// sum is at least (1 - gamma_(k-1)) times the exact one, and the factor
// 1 + 2^-16 covers both denominators and the rounding of the bound itself.
// A recursive sum of terms values and of their magnitudes, with that bound.
inline Sums recursiveSums(double sum, double magnitude, Count terms) {
    const double error = terms > kMostTerms
                             ? kInf
                             : static_cast<double>(terms) * kUnit * magnitude * (1.0 + 0x1p-16);
    return {{sum, error}, {magnitude, error}};
}

inline Sums directSums(const SortedSide& side, Count from, Count to) {
    const Count lo = std::max(from, side.finiteBegin);
    const Count hi = std::min(to, side.finiteEnd);
    double sum = 0.0;
    double magnitude = 0.0;
    for (Count k = lo; k < hi; ++k) {
        sum += side.value[k];
        magnitude += std::fabs(side.value[k]);
    }
    return recursiveSums(sum, magnitude, hi > lo ? hi - lo : 0);
}

// a - b with the errors of both and of the subtraction.
inline Approx difference(const Approx& a, const Approx& b) {
    const double d = a.sum - b.sum;
    return {d, (a.error + b.error + 2.0 * kUnit * std::fabs(d)) * (1.0 + 0x1p-40)};
}

inline Sums difference(const Sums& a, const Sums& b) {
    return {difference(a.value, b.value), difference(a.magnitude, b.magnitude)};
}

// a less count copies of the finite value t.
inline Approx lessCopies(const Approx& a, double t, Count count) {
    if (count == 0) {
        return a;
    }
    const double product = static_cast<double>(count) * t;
    const double d = a.sum - product;
    return {d, (a.error + 2.0 * kUnit * (std::fabs(product) + std::fabs(d)) + 0x1p-1070) *
                   (1.0 + 0x1p-40)};
}

// A side cut at position x: the sums of its finite values in [begin, x) and
// in [x, end). Whichever part is shorter is summed; the other is the side's
// total less it. The branch drops at least that shorter part (see
// continueAccelerated), so all iterations together sum O(m + n) values.
struct Parts {
    Sums below;
    Sums above;
};

inline Parts partsAt(const SortedSide& side, Count x) {
    // A cut at an end, as most cuts of sorted inputs are: the side's total and
    // nothing, the empty part exactly +0.0.
    if (x == side.begin) {
        return {Sums{}, side.totals};
    }
    if (x == side.end) {
        return {side.totals, Sums{}};
    }
    if (side.end - x <= x - side.begin) {
        const Sums above = directSums(side, x, side.end);
        return {difference(side.totals, above), above};
    }
    const Sums below = directSums(side, side.begin, x);
    return {below, difference(side.totals, below)};
}

// Both parts summed afresh, their errors no longer carried from earlier
// iterations.
inline Parts freshPartsAt(const SortedSide& side, Count x) {
    return {directSums(side, side.begin, x), directSums(side, x, side.end)};
}

enum class Sign { lower, upper, unknown };

// What D needs to know of the values in value[from, end) of a side, the part
// that a sum of D runs over: whether it holds infinities, and a cheap upper
// bound on the magnitudes of its finite values (the count times the larger
// magnitude at either end, the values being sorted).
struct PartFacts {
    bool plusInf;
    bool minusInf;
    double cheapMagnitudes;
};

// Everything one iteration needs to know about D without its plain evaluation.
struct Evidence {
    double sq, s1, s2, t;
    double c1, c2;  // the counts that multiply t
    Count terms1;   // values summed into u1
    Count terms2;   // values summed into u2
    PartFacts part1;
    PartFacts part2;
};

// What the finite values of side.value[from, end) bring to D (see PartFacts).
PartFacts partFacts(const SortedSide& side, Count from);

// What the search knows of a part's plain sum (u1 or u2): a sum of its finite
// values with bounds on its errors, or, once evaluated, the plain sum itself.
struct Known {
    Sums sums;
    bool plain = false;
    double value = 0.0;  // the plain sum, where plain holds
};

// How far the plain sum of a part may lie from what is known of it: its
// sum's error and the plain sum's own rounding, in the units of the proofs
// (zero once the plain sum is known).
inline double uncertainty(const Known& k, Count terms) {
    return k.plain ? 0.0
                   : k.sums.value.error + static_cast<double>(terms) * kUnit * k.sums.magnitude.sum;
}

// Whether sums taken afresh would have smaller errors than those of k: the
// errors carried from earlier iterations exceed the bound a fresh sum has.
inline bool freshIsTighter(const Known& k, Count terms) {
    return !k.plain && k.sums.value.error > static_cast<double>(terms) * kUnit *
                                                (k.sums.magnitude.sum + k.sums.magnitude.error) *
                                                (1.0 + 0x1p-16);
}

// A plain sum known to lie in [lo, hi]: lo == hi where it is known to the
// bit.
struct SumRange {
    double lo;
    double hi;
};

// One end of a run of pivots: a pivot t (or any double inside the run's
// range) with the counts that multiply it in D and where the plain sums u1
// and u2 that D at t would take lie.
struct RunEnd {
    double t;
    double c1, c2;
    SumRange u1, u2;
};

// The sign that the plain D takes at every pivot t with a.t <= t <= b.t of a
// run in which nothing is committed (upper branches only, so sq, s1, s2 and
// the open interval's upper end stay as they are), or Sign::unknown. It
// needs a.t and b.t finite, a.t >= 0 or b.t <= 0, and only finite values open
// on either side (see accelerated_proofs.cpp for why).
Sign signOverRun(double sq, double s1, double s2, const RunEnd& a, const RunEnd& b);

// One end of a run of pivots for upperByBounds: a pivot t (or any double in
// the run's range), the counts that multiply it in D, and error-bounded sums
// of the exact u1 and u2 there with the number of values each runs over.
struct BoundedEnd {
    double t;
    double c1, c2;
    Sums u1, u2;
    Count terms1, terms2;
};

// Whether the plain D goes upper (is not below 0) at every pivot t with
// a.t <= t <= b.t of a run in which nothing is committed, with only finite
// values open: D evaluated exactly from the exact sums never increases along
// such a run, and the plain D lies within a bound of it that the run's near
// end (its largest parts and first-side count) and far end (its largest
// second-side count) give (see accelerated_proofs.cpp). Unlike signOverRun
// it weighs each end's sums against that end's own counts, so it decides
// runs of values offset far from zero, as long as their rounding is small
// against D at the far end.
bool upperByBounds(double sq, double s1, double s2, const BoundedEnd& a, const BoundedEnd& b);

// Where the plain sum of a part lies, from what is known of it (its terms
// values of value[from, end) of a side, with facts): false where that cannot
// be told (sums that may overflow).
bool enclosure(const Known& k, const PartFacts& facts, Count terms, SumRange& out);

// The plain D's sign proved from what is known of u1 and u2, or
// Sign::unknown. hopeless is set where no sums of their values taken afresh
// could prove it: their errors with the plain sums' own rounding then leave
// both signs possible.
Sign provedSign(const Evidence& e, const Known& part1, const Known& part2, bool& hopeless);

// After an upper branch a side keeps the values above t: the part from x on,
// less the pivot's equals in [x, equalEnd).
inline void keepAbove(SortedSide& side, Cut cut, double t, const Parts& parts, Count x) {
    side.totals = parts.above;
    if (std::isfinite(t)) {
        side.totals.value = lessCopies(parts.above.value, t, cut.equalEnd - x);
        side.totals.magnitude = lessCopies(parts.above.magnitude, std::fabs(t), cut.equalEnd - x);
    }
    side.begin = cut.equalEnd;
}

// After a lower branch a side keeps the values below t: the part before x,
// less the pivot's equals in [equalBegin, x).
inline void keepBelow(SortedSide& side, Cut cut, double t, const Parts& parts, Count x) {
    side.totals = parts.below;
    if (std::isfinite(t)) {
        side.totals.value = lessCopies(parts.below.value, t, x - cut.equalBegin);
        side.totals.magnitude = lessCopies(parts.below.magnitude, std::fabs(t), x - cut.equalBegin);
    }
    side.end = cut.equalBegin;
}

}  // namespace drav::kernel::accelerated
