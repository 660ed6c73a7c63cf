// The sign proofs of the accelerated search (accelerated_proofs.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <limits>

#include "accelerated_proofs.h"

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
bool enclosePlainSum(const Approx& sum, double magnitudes, const PartFacts& facts, Count terms,
                     Enclosure& out) {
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
