// The kernel's outputs judged as kernel_fuzzer.cpp first judged them, for
// every fuzz target: the plain search's bits wherever the kernel keeps the
// search's threshold, and for finite inputs the accuracy bound against two
// exact projections, one in extended precision and one in rationals.

#include "clip_judge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "accuracy_bound.h"
#include "bits.h"
#include "exact_projection.h"
#include "exact_sum.h"
#include "rational_projection.h"

namespace drav::test {
namespace {

bool allFinite(const std::vector<double>& v) {
    for (const double e : v) {
        if (!std::isfinite(e)) {
            return false;
        }
    }
    return true;
}

// An output beyond the largest double can only be +Inf, and is that when
// rounding within the bound would overflow.
bool withinBound(double output, long double exact, long double bound) {
    if (std::isinf(output)) {
        return output > 0.0 &&
               exact + bound > static_cast<long double>(std::numeric_limits<double>::max());
    }
    return std::fabs(output - exact) <= bound;
}

// The rational oracle holds the outputs to the bound exactly as stated,
// except where an output is +Inf: the exact projection then lies beyond the
// largest double, and the extended-precision check stands alone.
bool rationalBoundApplies(const Clipped& r) {
    for (const double v : r.x) {
        if (std::isinf(v)) {
            return false;
        }
    }
    for (const double v : r.y) {
        if (std::isinf(v)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The smallest |tau| of an exact solution. Where the exact outputs are all zero,
// every t with max(p) <= t <= min(-q) is one, and the oracle names only one.
long double ClipJudge::tauMagnitude(const Projection& e) const {
    bool anyPositive = false;
    for (const long double v : e.x)
        anyPositive = anyPositive || v > 0.0L;
    for (const long double v : e.y)
        anyPositive = anyPositive || v > 0.0L;
    if (anyPositive) {
        return std::fabs(e.tau);
    }
    long double lo = -std::numeric_limits<long double>::infinity();
    long double hi = std::numeric_limits<long double>::infinity();
    for (const double v : c.p)
        lo = std::max(lo, static_cast<long double>(v));
    for (const double v : c.q)
        hi = std::min(hi, -static_cast<long double>(v));
    return lo > 0.0L ? lo : (hi < 0.0L ? -hi : 0.0L);
}

// sum(x) - sum(y), summed exactly, within the bound of each output that is
// positive here or in the exact projection (whose sums are equal; the other
// outputs are +0.0 in both). This needs nothing of the oracle but its signs.
void ClipJudge::checkBalance(const Clipped& r, const Projection& exact, long double bound) const {
    drav::kernel::ExactSum imbalance;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < c.p.size(); ++i) {
        if (std::isinf(r.x[i])) {
            return;
        }
        imbalance.add(r.x[i]);
        differing += r.x[i] > 0.0 || exact.x[i] > 0.0L ? 1 : 0;
    }
    for (std::size_t j = 0; j < c.q.size(); ++j) {
        if (std::isinf(r.y[j])) {
            return;
        }
        imbalance.subtract(r.y[j]);
        differing += r.y[j] > 0.0 || exact.y[j] > 0.0L ? 1 : 0;
    }
    // Rounded up, so that the double allows at least the bound.
    const long double allowed = static_cast<long double>(differing) * bound;
    double limit = static_cast<double>(allowed);
    if (static_cast<long double>(limit) < allowed) {
        limit = std::nextafter(limit, std::numeric_limits<double>::infinity());
    }
    if (!std::isfinite(limit)) {
        return;
    }
    drav::kernel::ExactSum above = imbalance;
    above.subtract(limit);
    drav::kernel::ExactSum below = imbalance;
    below.add(limit);
    if (above.sign() > 0 || below.sign() < 0) {
        std::fprintf(stderr, "|sum(x) - sum(y)| above %a (%zu outputs of bound %La)\n", limit,
                     differing, bound);
        fail("sum(x) - sum(y) outside the accuracy bound");
    }
}

// Each output within the bound of accuracy_bound.h of the exact projection,
// here in extended precision against the extended-precision projection.
void ClipJudge::checkAccuracy(const Clipped& r) const {
    const auto exact = exactProjection(c.p, c.q);
    std::size_t k = 0;
    long double magnitude = tauMagnitude(exact);
    for (std::size_t i = 0; i < c.p.size(); ++i) {
        if (r.x[i] > 0.0) {
            ++k;
            magnitude = std::max(magnitude, std::fabs(static_cast<long double>(c.p[i])));
        }
    }
    for (std::size_t j = 0; j < c.q.size(); ++j) {
        if (r.y[j] > 0.0) {
            ++k;
            magnitude = std::max(magnitude, std::fabs(static_cast<long double>(c.q[j])));
        }
    }
    // Long double holds 2^-1075 and every product here without rounding to zero.
    const long double bound = std::ldexp(static_cast<long double>(k + 2) * magnitude,
                                         -drav::kernel::kBoundRelativeShift) +
                              std::ldexp(1.0L, drav::kernel::kBoundAbsoluteExponent);
    for (std::size_t i = 0; i < c.p.size(); ++i) {
        if (!withinBound(r.x[i], exact.x[i], bound)) {
            std::fprintf(stderr, "x = %a, exact %La, bound %La\n", r.x[i], exact.x[i], bound);
            fail("x outside the accuracy bound", i);
        }
    }
    for (std::size_t j = 0; j < c.q.size(); ++j) {
        if (!withinBound(r.y[j], exact.y[j], bound)) {
            std::fprintf(stderr, "y = %a, exact %La, bound %La\n", r.y[j], exact.y[j], bound);
            fail("y outside the accuracy bound", j);
        }
    }
    checkBalance(r, exact, bound);
}

void ClipJudge::checkRationalBound(const Clipped& r) const {
    if (const auto exact = withinProjectionBound(c.p, c.q, r.x, r.y); !exact) {
        std::fprintf(stderr, "%s\n", exact.message());
        fail("outside the accuracy bound of the rational projection");
    }
}

ClipJudge::ClipJudge(const char* target, const std::vector<double>& p, const std::vector<double>& q,
                     std::function<void()> describe)
    : target_(target), c{p, q}, describe_(std::move(describe)) {}

void ClipJudge::fail(const char* what, std::size_t index) const {
    std::fprintf(stderr, "%s: %s (index %zu)\n", target_, what, index);
    if (describe_) {
        describe_();
    }
    std::abort();
}

void ClipJudge::sameBits(const std::vector<double>& expected, const std::vector<double>& actual,
                         const char* what) const {
    const std::size_t at = firstDifference(expected, actual);
    if (at != kNoDifference) {
        if (at < expected.size() && at < actual.size()) {
            std::fprintf(stderr, "expected %a, got %a\n", expected[at], actual[at]);
        } else {
            std::fprintf(stderr, "expected %zu values, got %zu\n", expected.size(), actual.size());
        }
        fail(what, at);
    }
}

void ClipJudge::positiveOrPlusZero(const std::vector<double>& v, const char* what) const {
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (!(v[i] > 0.0) && bits(v[i]) != 0) {
            std::fprintf(stderr, "output %a\n", v[i]);
            fail(what, i);
        }
    }
}

void ClipJudge::judge(const Clipped& r, const kernel::ClipOutcome& outcome, double plainTau) const {
    positiveOrPlusZero(r.x, "x is -0.0 or NaN");
    positiveOrPlusZero(r.y, "y is -0.0 or NaN");
    // The outputs are those of the threshold used, and that threshold is the
    // plain search's unless the accuracy check sent the kernel to the exact one.
    const Clipped expected = clipAt(c.p, c.q, outcome.tau);
    sameBits(expected.x, r.x, "x is not max(p - tau, 0)");
    sameBits(expected.y, r.y, "y is not max(q + tau, 0)");
    const bool finite = allFinite(c.p) && allFinite(c.q);
    if (outcome.path != kernel::ThresholdPath::exactThreshold) {
        // Any NaN will do for tau (see sameValue); the outputs are then +0.0.
        if (!sameValue(plainTau, outcome.tau)) {
            sameBits({plainTau}, {outcome.tau}, "tau differs from the plain search");
        }
        const Clipped fromPlain = clipAt(c.p, c.q, plainTau);
        sameBits(fromPlain.x, r.x, "x differs from the plain search's");
        sameBits(fromPlain.y, r.y, "y differs from the plain search's");
    } else if (!finite) {
        fail("the exact threshold ran on an input that is not finite");
    }
    if (finite) {
        checkAccuracy(r);
        if (rationalBoundApplies(r)) {
            checkRationalBound(r);
        }
    }
}

}  // namespace drav::test
