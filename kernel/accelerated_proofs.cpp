// The sign proofs of the accelerated search (accelerated_proofs.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "accelerated_proofs.h"

namespace drav::kernel::accelerated {
namespace {

// The infinite terms of D, with the sign they enter it with.
struct InfiniteTerms {
    bool plus = false;
    bool minus = false;
    bool nan = false;

    void add(double term) {
        if (std::isnan(term)) {
            nan = true;
        } else if (term == kInf) {
            plus = true;
        } else if (term == -kInf) {
            minus = true;
        }
    }
    bool any() const { return plus || minus || nan; }
    // The plain D when no finite partial sum overflows: IEEE arithmetic keeps
    // an infinity through finite terms and turns opposite ones into NaN.
    double value() const {
        if (nan || (plus && minus)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        return plus ? kInf : -kInf;
    }
};

// Below this, no partial sum of terms whose magnitudes add up to at most
// kNoOverflow can overflow, whatever the order and rounding.
constexpr double kNoOverflow = 0x1p1020;

}  // namespace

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

// The infinities of u1's values, which enter D as they are, and of u2's, which
// enter it negated.
void addPartInfinities(InfiniteTerms& inf, const Evidence& e) {
    inf.add(e.part1.plusInf ? kInf : 0.0);
    inf.add(e.part1.minusInf ? -kInf : 0.0);
    inf.add(e.part2.plusInf ? -kInf : 0.0);
    inf.add(e.part2.minusInf ? kInf : 0.0);
}

// The sum of the magnitudes of u1's and u2's values, rounded up.
double exactMagnitudes(Accumulators& acc) {
    acc.magnitudes.clear();
    acc.magnitudes.add(acc.abs1);
    acc.magnitudes.add(acc.abs2);
    return acc.magnitudes.estimate().magnitude * (1.0 + 0x1p-49);
}

}  // namespace

// The sign of the plain D, proved from the exact value of D's terms: D is a
// sum of terms (sq, -s2, s1, -c1 t, -c2 t, u1's values, minus u2's values)
// evaluated in some order with the products rounded first; every term passes
// through at most h = max(terms1, terms2) + 5 roundings, so the plain D lies
// within gamma_h * S of the exact sum, S the sum of the terms' magnitudes and
// gamma_h = h u / (1 - h u) with u = 2^-53 (a product that underflows adds at
// most 2^-1075 more). The exact sum here leaves out infinite terms; those
// decide D by IEEE rules when no finite partial sum can overflow.
Sign provedSign(const Evidence& e, Accumulators& acc) {
    ExactSum& d = acc.d;
    d.clear();
    InfiniteTerms inf;
    double s = 0.0;  // magnitudes of the finite scalar terms
    for (const double term : {e.sq, -e.s2, e.s1}) {
        inf.add(term);
        if (std::isfinite(term)) {
            s += std::fabs(term);
            d.add(term);
        }
    }
    if (std::isfinite(e.t)) {
        s += (e.c1 + e.c2) * std::fabs(e.t);
        d.subtractMultiple(e.t, static_cast<std::uint64_t>(e.c1));
        d.subtractMultiple(e.t, static_cast<std::uint64_t>(e.c2));
    } else {
        // 0 * inf is NaN.
        inf.add(-(e.c1 * e.t));
        inf.add(-(e.c2 * e.t));
    }
    addPartInfinities(inf, e);
    const double cheapMagnitudes = e.part1.cheapMagnitudes + e.part2.cheapMagnitudes;

    if (inf.any()) {
        // No finite partial sum may overflow: S bounds them all.
        const bool safe =
            s + cheapMagnitudes <= kNoOverflow || s + exactMagnitudes(acc) <= kNoOverflow;
        if (!safe) {
            return Sign::unknown;
        }
        return goesLower(inf.value()) ? Sign::lower : Sign::upper;
    }
    d.add(acc.u1);
    d.subtract(acc.u2);
    const Estimate exact = d.estimate();
    if (std::max(e.terms1, e.terms2) > kMostTerms) {
        return Sign::unknown;
    }
    const double h = static_cast<double>(std::max(e.terms1, e.terms2) + 5);
    const auto proves = [&](double magnitudes) {
        const double sum = s + magnitudes;
        // The factor 1 + 2^-20 covers gamma_h's denominator (h u <= 2^-22) and
        // the rounding of S and of this bound; the sum itself is known to 2^-50.
        const double bound = h * 0x1p-53 * sum * (1.0 + 0x1p-20) + 0x1p-1060;
        return sum <= kNoOverflow && exact.magnitude * (1.0 - 0x1p-45) > bound + 0x1p-1070;
    };
    if (proves(cheapMagnitudes) || proves(exactMagnitudes(acc))) {
        return exact.sign < 0 ? Sign::lower : Sign::upper;
    }
    return Sign::unknown;
}

namespace {

// An upper bound on the magnitudes of a part's finite values: the smaller of
// the cheap one of its facts and its rounded magnitude sum plus that sum's
// error, each raised past its own rounding.
double magnitudeBound(const PartFacts& facts, const Sums& part) {
    const double cheap = facts.cheapMagnitudes * (1.0 + 0x1p-50);
    const double summed = (part.magnitude.sum + part.magnitude.error) * (1.0 + 0x1p-50);
    return summed < cheap ? summed : cheap;
}

// The sign of the plain D, proved from rounded sums, the cheap first try: the
// same argument as provedSign, with D's exact value replaced by an
// approximation a and a bound on their distance. The plain D lies within
// gamma_h * S of the exact value X of its terms (see provedSign), and a is
// within e of X, e the errors of u1 and u2 plus gamma_7 times the magnitudes
// of a's own terms (its six additions and the rounding of its products). If
// |a| > e + gamma_h * S, X has a's sign and lies farther than gamma_h * S from
// zero, so the plain D has that sign too and is not zero.
//
// hopeless is set where even the largest |X| that a allows lies well within
// gamma_h * S: no proof from X can then succeed, and the search evaluates D
// the plain way at once (values far from the answer, such as a -1e15
// sentinel, make S dwarf D).
// provedCheaply where a term of D is infinite or NaN (an infinite t, sq, s1
// or s2, or an infinity among u1's or u2's values): IEEE rules decide D when
// no finite partial sum can overflow. magnitudes bounds those of u1's and u2's
// finite values.
Sign signOfInfiniteTerms(const Evidence& e, double magnitudes) {
    InfiniteTerms inf;
    for (const double term : {e.sq, -e.s2, e.s1}) {
        inf.add(term);
    }
    if (!std::isfinite(e.t)) {
        inf.add(-(e.c1 * e.t));
        inf.add(-(e.c2 * e.t));
    }
    addPartInfinities(inf, e);
    double s = 0.0;  // magnitudes of the finite scalar terms
    for (const double term : {e.sq, e.s2, e.s1}) {
        if (std::isfinite(term)) {
            s += std::fabs(term);
        }
    }
    if (std::isfinite(e.t)) {
        s += (e.c1 + e.c2) * std::fabs(e.t);
    }
    // No finite partial sum may overflow: s + magnitudes bounds them all.
    if (!(s + magnitudes <= kNoOverflow)) {
        return Sign::unknown;
    }
    return goesLower(inf.value()) ? Sign::lower : Sign::upper;
}

}  // namespace

Sign provedCheaply(const Evidence& e, const Sums& part1, const Sums& part2, bool& hopeless) {
    hopeless = false;
    const double magnitudes = magnitudeBound(e.part1, part1) + magnitudeBound(e.part2, part2);
    // An infinite or NaN term shows in sq, s1, s2 or t, or in a part's facts.
    const bool finite = std::isfinite(e.sq) && std::isfinite(e.s2) && std::isfinite(e.s1) &&
                        std::isfinite(e.t) && !e.part1.plusInf && !e.part1.minusInf &&
                        !e.part2.plusInf && !e.part2.minusInf;
    if (!finite) {
        return signOfInfiniteTerms(e, magnitudes);
    }
    // The magnitudes of the scalar terms.
    const double s =
        std::fabs(e.sq) + std::fabs(e.s2) + std::fabs(e.s1) + (e.c1 + e.c2) * std::fabs(e.t);
    const double total = s + magnitudes;
    const Count h = std::max(e.terms1, e.terms2) + 5;
    if (!(total <= kNoOverflow) || h > kMostTerms) {
        return Sign::unknown;
    }
    const double plainBound = static_cast<double>(h) * kUnit * total * (1.0 + 0x1p-16) + 0x1p-1060;
    double a = e.sq - e.s2;
    a = a + e.s1;
    a = a - e.c1 * e.t;
    a = a - e.c2 * e.t;
    const double u = part1.value.sum - part2.value.sum;
    a = a + u;
    const double own = 8.0 * kUnit * (s + std::fabs(part1.value.sum) + std::fabs(part2.value.sum)) *
                           (1.0 + 0x1p-16) +
                       0x1p-1060;
    const double bound =
        (part1.value.error + part2.value.error + own + plainBound) * (1.0 + 0x1p-40);
    if (std::fabs(a) > bound) {
        return a < 0.0 ? Sign::lower : Sign::upper;
    }
    hopeless = std::fabs(a) + (bound - plainBound) < 0.5 * plainBound;
    return Sign::unknown;
}
void addFinite(const SortedSide& side, Count from, Count to, int sign, ExactSum& sum,
               ExactSum& abs) {
    const Count lo = std::max(from, side.finiteBegin);
    const Count hi = std::min(to, side.finiteEnd);
    for (Count k = lo; k < hi; ++k) {
        const double v = side.value[k];
        if (sign > 0) {
            sum.add(v);
            abs.add(std::fabs(v));
        } else {
            sum.subtract(v);
            abs.subtract(std::fabs(v));
        }
    }
}

}  // namespace drav::kernel::accelerated
