// The fast accuracy check.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <limits>

#include "balance_check.h"

namespace drav::kernel {
namespace {

constexpr double kUnitRoundoff = 0x1p-53;
constexpr double kSmallestNormal = std::numeric_limits<double>::min();
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

// Sum of min(w, out[i]) over the outputs, a lower bound on how much they can
// move when tau moves by more than w; count * w when none is below w.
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

}  // namespace

bool meetsBound(double tau, const double* x, Count m, const SideBalance& first, const double* y,
                Count n, const SideBalance& second) {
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
    // within W + 2 u M; and M* >= M - W (see meetsBound's header). Both hold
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
    // and G(tau) <= W bounds every error by W directly.
    const double above = s + e;  // >= G(tau)
    const bool notTooLow =
        above <= w ||
        above < (movedAtLeast(x, m, first, w) + static_cast<double>(second.positives) * w) * shrink;
    // tau above tau* by more than W needs -G(tau) > kx W + sum(min(W, y)).
    const double below = e - s;  // >= -G(tau)
    const bool notTooHigh =
        below <= w ||
        below < (static_cast<double>(first.positives) * w + movedAtLeast(y, n, second, w)) * shrink;
    return notTooLow && notTooHigh;
}

}  // namespace drav::kernel
