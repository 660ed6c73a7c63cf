// The fast accuracy check.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <limits>

#include "fast_check.h"

namespace drav::kernel {
namespace {

constexpr double kUnitRoundoff = 0x1p-53;
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

// Sum of min(w, out[i]) over the outputs, a lower bound on how much they can
// move when tau moves by more than w; count * w when none is below w. Where
// some is, the sum reads the outputs again, in order.
double movedAtLeast(const double* out, Count len, const SideBalance& b, double w) {
    if (b.smallest >= w) {
        return static_cast<double>(b.positives) * w;
    }
    double s = 0.0;
    for (Count i = 0; i < len; ++i) {
        s += out[i] < w ? out[i] : w;
    }
    return s;
}

// A lower bound on movedAtLeast's result, as the doubles it computes, from the
// side's balance alone, without reading the outputs; movedAtLeast's own result
// where that reads nothing either. m is the check's M (every input with a
// positive output, and tau, at most m in magnitude), and w > 0.
//
// Where some output lies below w, every term min(w, out[i]) is nonnegative and
// the sum of len of them in order is at least their exact sum over (1 + u)^len,
// which is at least 7/8 of it for len < 2^49. Two bounds lie below that:
// - every positive output is at least the smallest, so the exact sum is at
//   least positives * smallest;
// - every output is at most 2m (a difference of two values of magnitude at
//   most m, rounded), so with w <= m each term is at least out[i] w / (2m), and
//   the exact sum at least sum(out) w / (2m); the side's sum, in any order, is
//   at most 8/7 of sum(out).
// Each bound is computed with at most two roundings up, of u each, on normal
// numbers (the limits below keep every operand and result normal), and then
// halved exactly: the first comes to at most 0.51 positives * smallest, the
// second to at most 0.29 sum(out) w / (2m), well below 7/8 of each exact
// bound. Elsewhere the bound is 0, which holds as every term is nonnegative.
// With a bound at most movedAtLeast's result, the
// check's comparisons decide as they would with the result itself: rounding
// is monotonic.
double movedAtLeastBound(Count len, const SideBalance& b, double w, double m) {
    if (b.smallest >= w) {
        return static_cast<double>(b.positives) * w;
    }
    constexpr double kLeast = 0x1p-900;  // far above the subnormal range
    if (len >= (Count{1} << 49)) {
        return 0.0;
    }
    double bound = 0.0;
    const double copies = static_cast<double>(b.positives) * b.smallest;
    if (b.smallest >= kLeast && copies <= std::numeric_limits<double>::max()) {
        bound = 0.5 * copies;
    }
    const double scale = 4.0 * m;
    if (b.sum >= kLeast && w <= m && scale <= std::numeric_limits<double>::max()) {
        const double ratio = w / scale;  // at most 1/4
        const double share = b.sum * ratio;
        if (ratio >= kSmallestNormal && share >= 2.0 * kSmallestNormal) {
            bound = 0.5 * share > bound ? 0.5 * share : bound;
        }
    }
    return bound;
}

}  // namespace

bool fastCheckCertifies(double tau, const double* x, Count m, const SideBalance& first,
                        const double* y, Count n, const SideBalance& second, MovedSum moved) {
    if (!(first.finite && second.finite)) {
        return true;
    }
    if (!std::isfinite(tau)) {
        return false;
    }
    const Count k = first.positives + second.positives;
    const double kd = static_cast<double>(k);
    double magnitude = std::fabs(tau);
    magnitude = first.largest > magnitude ? first.largest : magnitude;
    magnitude = second.largest > magnitude ? second.largest : magnitude;

    // The bound is c u M* + 2^-1075 with c = 32 (k + 2), u = 2^-53 and M* taken
    // with the exact threshold tau*. Each output is within u |difference| <=
    // 2 u M of the exact difference at tau, so tau* within W of tau leaves it
    // within W + 2 u M; and M* >= M - W (see fastCheckCertifies's header). Both hold
    // within the bound when W (1 + c u) <= (c - 2) u M, which
    // W = (c - 4) u M (1 - (c + 4) u), with its two roundings, satisfies.
    // The absolute term is left unused: an absolute W of 2^-1074, the least a
    // double can be, would exceed it. Where the product falls below the
    // normal range it may round up by half a unit, so one unit comes off.
    const double c = 32.0 * (kd + 2.0);
    double w = ((c - 4.0) * kUnitRoundoff * magnitude) * (1.0 - (c + 4.0) * kUnitRoundoff);
    if (w < kSmallestNormal) {
        w = w > kSmallestSubnormal ? w - kSmallestSubnormal : 0.0;
    }
    // S = sum(x) - sum(y) is G(tau) up to E: u per output for its own rounding,
    // gamma_(k - 1) for the sums in any order, one u for S and one for S + E.
    const double s = first.sum - second.sum;
    const double e = ((kd + 4.0) * kUnitRoundoff) * (first.sum + second.sum);
    if (!(std::isfinite(w) && std::isfinite(s) && std::isfinite(e))) {
        return false;
    }
    // A computed lower bound L is at least L (1 - (k + 3) u) below the exact one.
    const double shrink = 1.0 - (kd + 3.0) * kUnitRoundoff;

    // tau below tau* by more than W needs G(tau) > sum(min(W, x)) + ky W;
    // and G(tau) <= W bounds every error by W directly. The bound on the sum
    // from the balance alone decides wherever it clears the margin, which
    // ordinary input does by far; only a close call reads the outputs again.
    const bool margins = moved == MovedSum::boundFirst;
    const double above = s + e;  // >= G(tau)
    const double xMoves = movedAtLeastBound(m, first, w, magnitude);
    const double yMoves = movedAtLeastBound(n, second, w, magnitude);
    const double kyW = static_cast<double>(second.positives) * w;
    const double kxW = static_cast<double>(first.positives) * w;
    const bool notTooLow = above <= w || (margins && above < (xMoves + kyW) * shrink) ||
                           above < (movedAtLeast(x, m, first, w) + kyW) * shrink;
    // tau above tau* by more than W needs -G(tau) > kx W + sum(min(W, y)).
    const double below = e - s;  // >= -G(tau)
    const bool notTooHigh = below <= w || (margins && below < (kxW + yMoves) * shrink) ||
                            below < (kxW + movedAtLeast(y, n, second, w)) * shrink;
    return notTooLow && notTooHigh;
}

}  // namespace drav::kernel
