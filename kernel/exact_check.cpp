// The exact check.
//
// With tau* = S / K exact and delta = tau* - tau, an output written with tau
// errs by:
//   - an active value (a > tau*, or b < tau*) with a positive output: its
//     rounding error r (the double o - (a - tau), or o - (tau - b), that
//     two-sum gives exactly) plus delta on the first side, r - delta on the
//     second;
//   - an active value whose output is zero: a - tau* (or tau* - b);
//   - a value that is not active: its output.
// So one pass finds the few extremes that decide (the largest and smallest r,
// the largest clipped a, the smallest clipped b, the largest inactive output),
// and each extreme is held to the bound in exact arithmetic, multiplied
// through by K and by 2^(kBoundRelativeShift + 1), so that every term is an
// integer number of units of 2^-1074.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <cstdint>
#include <limits>

#include "accuracy_bound.h"
#include "exact_check.h"

namespace drav::kernel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();

// The bound, times 2^scale: 2 (k + 2) M + 2^absoluteUnits units.
constexpr int kScale = kBoundRelativeShift + 1;
constexpr int kAbsoluteUnits = kBoundAbsoluteExponent + kScale + 1074;
static_assert(kAbsoluteUnits >= 0, "the bound's absolute part must be a whole number of units");

// The rounding error of a + b as a double, o - (a + b) for o = fl(a + b):
// exact (two-sum) for finite a, b and o.
inline double roundingError(double a, double b, double o) {
    const double bPart = o - a;
    const double aPart = o - bPart;
    const double error = (a - aPart) + (b - bPart);  // (a + b) - o
    return -error;
}

// What the pass finds; -inf stands for "no such value".
struct Extremes {
    Count active = 0;
    double largestA = -kInf;  // of all a, and
    double smallestB = kInf;  // of all b: the interval of zero thresholds
    double up = -kInf;        // largest r on the first side, -r on the second
    double down = -kInf;      // largest -r on the first side, r on the second
    double clippedA = -kInf;  // largest active a with output zero
    double clippedB = kInf;   // smallest active b with output zero
    double inactive = -kInf;  // largest output of a value not active
    bool infinite = false;    // an output overflowed
};

// K |error| <= K B for each extreme, K B = (k + 2) 2^-48 K M* + K 2^-1075.
class Bound {
   public:
    // kM: K M* exactly.
    Bound(Count k, Count count, const ExactSum& kM) : k_(k), count_(count), kM_(kM) {}

    // Whether kError / K <= B.
    bool holds(const ExactSum& kError) const {
        ExactSum t;
        t.addSum(kError, 1, kScale);
        t.addSum(kM_, 2 * (static_cast<std::uint64_t>(k_) + 2), 0, true);
        t.addUnits(count_, kAbsoluteUnits, true);
        return t.sign() <= 0;
    }

   private:
    Count k_;
    Count count_;
    ExactSum kM_;
};

ExactSum timesCount(double v, Count count) {
    ExactSum s;
    s.addMultiple(v, count);
    return s;
}

}  // namespace

bool withinBoundExactly(const double* p, const double* q, const double* x, const double* y, Count m,
                        Count n, double tau, const SideBalance& first, const SideBalance& second,
                        const ExactThreshold& exact) {
    const double tauStar = exact.tau;  // rounded; exact.offset tells which way tau* lies
    Extremes e;
    for (Count i = 0; i < m; ++i) {
        const double a = p[i];
        const double o = x[i];
        e.largestA = a > e.largestA ? a : e.largestA;
        const bool active = a > tauStar || (a == tauStar && exact.offset < 0);
        if (!active) {
            e.inactive = o > e.inactive ? o : e.inactive;
            continue;
        }
        ++e.active;
        if (o > 0.0) {
            e.infinite = e.infinite || !(o <= kLargest);
            const double r = roundingError(a, -tau, o);
            e.up = r > e.up ? r : e.up;
            e.down = -r > e.down ? -r : e.down;
        } else {
            e.clippedA = a > e.clippedA ? a : e.clippedA;
        }
    }
    for (Count j = 0; j < n; ++j) {
        const double b = -0.0 - q[j];
        const double o = y[j];
        e.smallestB = b < e.smallestB ? b : e.smallestB;
        const bool active = b < tauStar || (b == tauStar && exact.offset > 0);
        if (!active) {
            e.inactive = o > e.inactive ? o : e.inactive;
            continue;
        }
        ++e.active;
        if (o > 0.0) {
            e.infinite = e.infinite || !(o <= kLargest);
            const double r = roundingError(q[j], tau, o);
            e.up = -r > e.up ? -r : e.up;
            e.down = r > e.down ? r : e.down;
        } else {
            e.clippedB = b < e.clippedB ? b : e.clippedB;
        }
    }
    if (e.infinite || !(e.inactive <= kLargest)) {
        return false;
    }

    const Count k = first.positives + second.positives;
    const double largest = first.largest > second.largest ? first.largest : second.largest;

    if (e.active == 0) {
        // Every exact output is zero, and every threshold between the largest
        // a and the smallest b gives that; M takes the one nearest zero.
        double nearestZero = 0.0;
        nearestZero = e.largestA > nearestZero ? e.largestA : nearestZero;
        nearestZero = e.smallestB < nearestZero ? e.smallestB : nearestZero;
        const double magnitude =
            std::fabs(nearestZero) > largest ? std::fabs(nearestZero) : largest;
        if (!(e.inactive > 0.0)) {
            return true;  // every output is zero too
        }
        return Bound(k, 1, timesCount(magnitude, 1)).holds(timesCount(e.inactive, 1));
    }

    // K M* = max(|S|, K V).
    const Count count = exact.count;
    ExactSum sum = exact.sum;
    ExactSum absSum;
    absSum.addSum(sum, 1, 0, sum.sign() < 0);
    ExactSum kV = timesCount(largest, count);
    ExactSum larger = absSum;
    larger.addSum(kV, 1, 0, true);
    const Bound bound(k, count, larger.sign() >= 0 ? absSum : kV);

    // K (delta + up) = S - K tau + K up, and K (-delta + down).
    if (e.up > -kInf) {
        ExactSum t = sum;
        t.addMultiple(tau, count, 0, true);
        t.addMultiple(e.up, count);
        if (!bound.holds(t)) {
            return false;
        }
        ExactSum u;
        u.addSum(sum, 1, 0, true);
        u.addMultiple(tau, count);
        u.addMultiple(e.down, count);
        if (!bound.holds(u)) {
            return false;
        }
    }
    // K (a - tau*) = K a - S, and K (tau* - b) = S - K b.
    if (e.clippedA > -kInf) {
        ExactSum t = timesCount(e.clippedA, count);
        t.addSum(sum, 1, 0, true);
        if (!bound.holds(t)) {
            return false;
        }
    }
    if (e.clippedB < kInf) {
        ExactSum t = sum;
        t.addMultiple(e.clippedB, count, 0, true);
        if (!bound.holds(t)) {
            return false;
        }
    }
    return !(e.inactive > 0.0) || bound.holds(timesCount(e.inactive, count));
}

}  // namespace drav::kernel
