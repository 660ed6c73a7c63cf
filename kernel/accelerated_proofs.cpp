// The sign proofs of the accelerated search (accelerated_proofs.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "accelerated_proofs.h"
#include "bit_cast.h"

namespace drav::kernel::accelerated {

PartFacts partFacts(const SortedSide& side, Count from) {
    const Count lo = std::max(from, side.finiteBegin);
    const Count hi = std::min(side.end, side.finiteEnd);
    double cheap = 0.0;
    if (lo < hi) {
        const double largest = std::max(std::fabs(side.value[lo]), std::fabs(side.value[hi - 1]));
        cheap = static_cast<double>(hi - lo) * largest;
    }
    return {side.end > std::max(from, side.finiteEnd), from < std::min(side.end, side.finiteBegin),
            cheap};
}

namespace {

// Up to this sum of magnitudes no partial sum of the values, in any order,
// overflows: it is at most the sum times 1 + gamma_(k-1) < 1 + 2^-23, below
// 2^1024 - 2^970, from where rounding gives infinity.
constexpr double kNoOverflow = 0x1p1023;

// An interval [lo, hi] that holds the plain sum of a part.
struct Enclosure {
    double lo;
    double hi;
};

// D as the plain search evaluates it (decision() in search_rule.h), from u1
// and u2.
double plainDecision(const Evidence& e, double u1, double u2) {
    double d = e.sq - e.s2;
    d = d - u2;
    d = d + (u1 + e.s1);
    d = d - e.c1 * e.t;
    d = d - e.c2 * e.t;
    return d;
}

// An upper bound on the magnitudes of a part's finite values: the smaller of
// the cheap one of its facts and its rounded magnitude sum plus that sum's
// error, each raised past its own rounding.
double magnitudeBound(const PartFacts& facts, const Sums& part) {
    const double cheap = facts.cheapMagnitudes * (1.0 + 0x1p-50);
    const double summed = (part.magnitude.sum + part.magnitude.error) * (1.0 + 0x1p-50);
    return summed < cheap ? summed : cheap;
}

// The plain sum of a part's `terms` values, from +0.0 in set order: with
// infinities among them it is the infinity (NaN with both), since no partial
// sum of the finite values overflows; otherwise it lies within its rounding,
// gamma_(terms-1) times their magnitudes, of their exact sum, which `sum`
// approximates within its error. False where that cannot be told.
inline bool enclosePlainSum(const Approx& sum, double magnitudes, const PartFacts& facts,
                            Count terms, Enclosure& out) {
    if (terms > kMostTerms || !(magnitudes <= kNoOverflow)) {
        return false;
    }
    if (facts.plusInf || facts.minusInf) {
        const double inf = facts.plusInf && facts.minusInf
                               ? std::numeric_limits<double>::quiet_NaN()
                               : (facts.plusInf ? kInf : -kInf);
        out = {inf, inf};
        return true;
    }
    if (terms == 0) {
        out = {0.0, 0.0};
        return true;
    }
    // terms u (1 + 2^-16) covers gamma_(terms-1); 2^-1074 an underflowed product,
    // and the factor the rounding of the width. One step outward from each end
    // covers the rounding of the end itself.
    const double width =
        (sum.error + static_cast<double>(terms) * kUnit * (1.0 + 0x1p-16) * magnitudes) *
            (1.0 + 0x1p-40) +
        0x1p-1074;
    if (!(width < kInf)) {
        return false;
    }
    out = {nextDown(sum.sum - width), nextUp(sum.sum + width)};
    return true;
}

// The sign of the plain D where u1 and u2 lie within their enclosures. D
// never decreases with u1 and never increases with u2, so its ends bound
// every D between: a NaN u (both infinities) makes D NaN, which goes upper; a
// NaN at either end leaves the sign unknown.
Sign signWithin(const Evidence& e, const Enclosure& u1, const Enclosure& u2) {
    if (std::isnan(u1.lo) || std::isnan(u2.lo)) {
        return Sign::upper;
    }
    const double low = plainDecision(e, u1.lo, u2.hi);
    const double high = plainDecision(e, u1.hi, u2.lo);
    if (std::isnan(low) || std::isnan(high)) {
        return Sign::unknown;
    }
    if (goesLower(high)) {
        return Sign::lower;
    }
    if (!goesLower(low)) {
        return Sign::upper;
    }
    return Sign::unknown;
}

// Whether no sums of the parts' values whose errors are at least `factor`
// times the plain sums' own rounding could prove the sign: their exact sums lie
// within the parts' errors of the sums here, and the plain sum's own rounding
// spans at least gamma_(k-1) times the magnitudes (taken here at their least)
// on either side of them, so the best enclosure such sums give still holds
// both signs. Sums taken afresh in sorted order have errors at least that
// rounding (factor 2 in all). Only the search's speed depends on this answer.
bool cannotProve(const Evidence& e, const Sums& part1, const Sums& part2, double factor) {
    const auto least = [](const Sums& part, Count terms) {
        const double magnitudes = std::max(part.magnitude.sum - part.magnitude.error, 0.0);
        return terms > 1 ? static_cast<double>(terms - 1) * kUnit * magnitudes * (1.0 - 0x1p-20)
                         : 0.0;
    };
    const double w1 = factor * least(part1, e.terms1);
    const double w2 = factor * least(part2, e.terms2);
    const double e1 = part1.value.error;
    const double e2 = part2.value.error;
    const double bestLow =
        plainDecision(e, part1.value.sum + (e1 - w1), part2.value.sum - (e2 - w2));
    const double bestHigh =
        plainDecision(e, part1.value.sum - (e1 - w1), part2.value.sum + (e2 - w2));
    return !std::isnan(bestLow) && !std::isnan(bestHigh) && goesLower(bestLow) &&
           !goesLower(bestHigh);
}

}  // namespace

// Runs of upper branches. Between two pivots of a run, ta < t < tb, in which
// every branch so far went upper, D(t) is the plain D with sq, s1, s2 as they
// are, u1(t) the plain sum of the first side's values in [t, hi) and u2(t)
// that of the second side's values in (t, hi), both in input order from
// +0.0, c1(t) = k1 + #[t, hi) on the first side and c2(t) = n - k2 -
// #(t, hi) on the second. Why every D(t) lies in what the ends give:
//
// 1. Rounding to nearest is monotone: a <= a' gives fl(a + b) <= fl(a' + b)
//    and fl(a - b) >= fl(a - b') for b <= b', infinities included, wherever
//    no operation meets inf - inf.
// 2. A plain sum of finite values from +0.0 never meets inf - inf (once it
//    overflows, finite values leave it where it is) and is never -0.0, so
//    leaving a value out is adding +0.0 in its place. Leaving out values
//    >= 0 can therefore only lower it (or keep it), leaving out values <= 0
//    only raise it; zeros of either sign leave it as it is.
// 3. From ta to t, u1 loses the values in [ta, t) and u2 those in (ta, t]
//    (the values equal to a pivot stay in its u1 and in its c1, as the split
//    counts them among the first side's neither values, and leave its u2).
//    With ta >= 0 every such value is >= 0, so u1(tb) <= u1(t) <= u1(ta), and
//    likewise u2; with tb <= 0 every such value is < 0 (u1) or <= 0 (u2),
//    and the order is the other way round. A run that crosses 0 is split
//    there by the caller.
// 4. c1 falls and c2 rises with t; c1 t and c2 t are products of a count and
//    a finite t, so over the box of counts and pivots their exact values,
//    bilinear, take their extremes at its corners, and so, by 1, do their
//    rounded ones (an overflow to infinity is an extreme too).
// 5. D is a chain of additions and subtractions of sq - s2, u2, u1 + s1,
//    c1 t and c2 t. Carried out on ranges (below), with lo the chain of
//    lower ends and hi that of upper ends, each step holds every value the
//    step takes at a pivot of the run: by 1 where no corner meets inf - inf.
//    Where a pivot's step meets inf - inf and the corners do not, one corner
//    is an infinity of each sign (the pivot's infinite operand sits at an
//    end of its range, and the end of the other operand's range beside it is
//    the same infinity, or the corner would be NaN), so the range is
//    [-inf, +inf], and so is every later one, or a later corner is NaN.
//    A range that is one value at every pivot (both ends the same, as an
//    overflowed sum is at +inf) gives one value, NaN included: a NaN there is
//    the pivots' own, and a NaN stays NaN whatever it meets.
// 6. So a range with lo >= 0 proves D >= 0 or NaN at every pivot of the run,
//    both of which the plain rule sends upper, and a range of one NaN sends
//    every pivot upper; a range with hi < 0 proves D < 0, and then no pivot's
//    D is NaN (that would need [-inf, +inf]). Any other range, or a corner
//    of NaN where the operands are not single values, decides nothing.
// With infinite values open, a plain sum could meet inf - inf (a sum
// overflowed to -inf meeting +inf), which 2 leaves out: the caller does not
// ask then.
namespace {

// Every value a quantity of D takes at the pivots of a run lies in [lo, hi];
// lo and hi are the same bits, or both NaN, where it takes one value at them
// all. A NaN end otherwise means nothing is known.
struct Range {
    double lo;
    double hi;
};

bool isSingle(const Range& r) {
    return bitCast<std::uint64_t>(r.lo) == bitCast<std::uint64_t>(r.hi) ||
           (std::isnan(r.lo) && std::isnan(r.hi));
}

bool isSingleNaN(const Range& r) { return std::isnan(r.lo) && std::isnan(r.hi); }

constexpr double kUnknownEnd = std::numeric_limits<double>::quiet_NaN();
constexpr Range kUnknown{kUnknownEnd, 0.0};

bool known(const Range& r) { return isSingle(r) || !(std::isnan(r.lo) || std::isnan(r.hi)); }

// x + y (subtract false) or x - y on ranges, as step 5 carries them out:
// the lower ends together and the upper ends together, an operand's ends
// crossed where it is subtracted.
Range combine(const Range& x, const Range& y, bool subtract) {
    const auto op = [subtract](double a, double b) { return subtract ? a - b : a + b; };
    if (isSingleNaN(x) || isSingleNaN(y)) {
        const double v = std::numeric_limits<double>::quiet_NaN();
        return {v, v};
    }
    if (!known(x) || !known(y)) {
        return kUnknown;
    }
    if (isSingle(x) && isSingle(y)) {
        const double v = op(x.lo, y.lo);
        return {v, v};
    }
    const Range r{op(x.lo, subtract ? y.hi : y.lo), op(x.hi, subtract ? y.lo : y.hi)};
    return std::isnan(r.lo) || std::isnan(r.hi) ? kUnknown : r;
}

Range plus(const Range& x, const Range& y) { return combine(x, y, false); }
Range minus(const Range& x, const Range& y) { return combine(x, y, true); }

// The rounded products c t over the box [cLo, cHi] x [tLo, tHi] (step 4).
Range products(double cLo, double cHi, double tLo, double tHi) {
    const double corners[] = {cLo * tLo, cLo * tHi, cHi * tLo, cHi * tHi};
    Range r{corners[0], corners[0]};
    for (const double v : corners) {
        r.lo = v < r.lo ? v : r.lo;
        r.hi = v > r.hi ? v : r.hi;
    }
    return r;
}

}  // namespace

Sign signOverRun(double sq, double s1, double s2, const RunEnd& a, const RunEnd& b) {
    // Step 3: each sum lies between its values at the run's ends, in one
    // order or the other, and so within the ranges known at the two ends.
    const Range u1{std::min(a.u1.lo, b.u1.lo), std::max(a.u1.hi, b.u1.hi)};
    const Range u2{std::min(a.u2.lo, b.u2.lo), std::max(a.u2.hi, b.u2.hi)};
    const Range p1 = products(std::min(a.c1, b.c1), std::max(a.c1, b.c1), a.t, b.t);
    const Range p2 = products(std::min(a.c2, b.c2), std::max(a.c2, b.c2), a.t, b.t);
    const double first = sq - s2;
    Range d = minus({first, first}, u2);
    d = plus(d, plus(u1, {s1, s1}));
    d = minus(d, p1);
    d = minus(d, p2);
    if (isSingleNaN(d)) {
        return Sign::upper;
    }
    if (!known(d)) {
        return Sign::unknown;
    }
    if (!goesLower(d.lo)) {
        return Sign::upper;
    }
    if (goesLower(d.hi)) {
        return Sign::lower;
    }
    return Sign::unknown;
}

// upperByBounds, the argument. Along a run of upper branches nothing is
// committed, so sq, s1, s2, k1 and k2 stay; at a pivot t the first side's
// open values are those of the run's start at or above t, the second side's
// those above t. Write D*(t) for D's formula evaluated exactly with the exact
// sums u1*(t), u2*(t) of those values and the counts c1 = k1 + #(a >= t),
// c2 = n - k2 - #(b > t). Then
//   D*(t) = (sq - s2) + s1 + sum_(a >= t) (a - t) - sum_(b > t) (b - t)
//           - (k1 + n - k2) t,
// whose slope in t is -#(a >= t) - k1 - (n - k2 - #(b > t)) = -(c1 + c2) <= 0
// between the values, and which is continuous where a value leaves (its term
// is 0 there). So D*(t) >= D*(b.t) at every pivot t up to b.t.
// The plain D differs from D* by the plain sums' own rounding, at most
// gamma_k times the magnitudes they sum (k values: the near end's parts hold
// every later pivot's, so their counts and magnitudes bound them all), and
// by the rounding of D's eight operations (sq - s2, - u2, u1 + s1, + w, c1 t,
// - c1 t, c2 t, - c2 t), each at most u times a result no larger than R, the
// sum of every operand's magnitude (|sq|, |s1|, |s2|, the parts' magnitudes
// with their errors and rounding, c1 |t| and c2 |t| at their largest: c1 at
// the near end, c2 at the far end, |t| at either), plus 2^-1075 where a
// result is subnormal. D*(b.t) in turn is at least the far end's D evaluated
// in doubles from its sums, less their errors and eight more such roundings.
// So the plain D at every pivot of the run is at least that evaluation less
// the margin below: where the evaluation is not below the margin, every
// pivot goes upper. Nothing here overflows: every operand is below 2^1000,
// and a margin that comes out infinite decides nothing.
bool upperByBounds(double sq, double s1, double s2, const BoundedEnd& a, const BoundedEnd& b) {
    constexpr double kLarge = 0x1p1000;  // far below overflow, whatever is added up here
    if (a.terms1 > kMostTerms || a.terms2 > kMostTerms) {
        return false;
    }
    const double m1 = a.u1.magnitude.sum + a.u1.magnitude.error;
    const double m2 = a.u2.magnitude.sum + a.u2.magnitude.error;
    const double t = std::max(std::fabs(a.t), std::fabs(b.t));
    const double e1 = b.u1.value.error;
    const double e2 = b.u2.value.error;
    const double small[] = {m1, m2, t,        std::fabs(sq), std::fabs(s1), std::fabs(s2),
                            e1, e2, a.c1 * t, b.c2 * t};
    for (const double v : small) {
        if (!(v < kLarge)) {
            return false;  // also NaN
        }
    }
    const double slack = 1.0 + 0x1p-40;
    // The plain sums' own rounding, over the largest parts.
    const double own = (static_cast<double>(a.terms1) * m1 + static_cast<double>(a.terms2) * m2) *
                       kUnit * (1.0 + 0x1p-16) * slack;
    const double r = (std::fabs(sq) + std::fabs(s1) + std::fabs(s2) + m1 + m2 + 2.0 * own + e1 +
                      e2 + (a.c1 + b.c2) * t) *
                     slack;
    // Eight roundings in the plain D at any pivot and eight in the far end's
    // evaluation, the far end's sum errors, and the plain sums' rounding.
    const double margin = (own + e1 + e2 + 16.0 * kUnit * r + 0x1p-1069) * slack;
    double d = sq - s2;
    d = d - b.u2.value.sum;
    d = d + (b.u1.value.sum + s1);
    d = d - b.c1 * b.t;
    d = d - b.c2 * b.t;
    return d >= margin;
}

bool enclosure(const Known& k, const PartFacts& facts, Count terms, SumRange& out) {
    Enclosure e;
    if (k.plain) {
        e = {k.value, k.value};
    } else if (!enclosePlainSum(k.sums.value, magnitudeBound(facts, k.sums), facts, terms, e)) {
        return false;
    }
    out = {e.lo, e.hi};
    return true;
}

Sign provedSign(const Evidence& e, const Known& part1, const Known& part2, bool& hopeless) {
    hopeless = false;
    const auto enclose = [](const Known& k, const PartFacts& facts, Count terms, Enclosure& out) {
        if (k.plain) {
            out = {k.value, k.value};
            return true;
        }
        return enclosePlainSum(k.sums.value, magnitudeBound(facts, k.sums), facts, terms, out);
    };
    Enclosure u1;
    Enclosure u2;
    if (!enclose(part1, e.part1, e.terms1, u1) || !enclose(part2, e.part2, e.terms2, u2)) {
        return Sign::unknown;
    }
    const Sign sign = signWithin(e, u1, u2);
    if (sign == Sign::unknown && !part1.plain && !part2.plain && !e.part1.plusInf &&
        !e.part1.minusInf && !e.part2.plusInf && !e.part2.minusInf) {
        hopeless = cannotProve(e, part1.sums, part2.sums, 2.0);
    }
    return sign;
}

}  // namespace drav::kernel::accelerated
