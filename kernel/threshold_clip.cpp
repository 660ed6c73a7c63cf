// thresholdClip: scratch, the search, the threshold, the clipping of both
// sides, and the exact threshold where the check cannot certify the search's.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include "balance_check.h"
#include "clip_outcome.h"
#include "clip_pass.h"
#include "exact_threshold.h"
#include "fast_search.h"
#include "host_allocator.h"
#include "search_rule.h"
#include "threshold_clip.h"

namespace drav::kernel {
namespace {

// Newton steps tried after the search's own partition before sorting.
constexpr int kNewtonSteps = 2;

// Writes x and y with tau and tells whether the check certifies them.
bool clipAndCheck(const double* p, const double* q, double* x, double* y, Count m, Count n,
                  double tau) {
    // q[j] + tau is the same double as (-0.0 - b[j]) + tau: negating twice is exact.
    const SideBalance first = clipFirstVectorized(p, x, m, tau);
    const SideBalance second = clipSecondVectorized(q, y, n, tau);
    return meetsBound(tau, x, m, first, y, n, second);
}

// From a threshold near the answer, a few exact Newton steps (each the exact
// mean of the values active at the last threshold), until the check certifies
// one; false when none is certified. tau holds the last one tried.
bool exactNear(const double* p, const double* q, double* x, double* y, Count m, Count n,
               double& tau) {
    for (int step = 0;; ++step) {
        if (clipAndCheck(p, q, x, y, m, n, tau)) {
            return true;
        }
        if (step == kNewtonSteps || !(tau == tau)) {
            return false;
        }
        tau = partitionThreshold(p, q, m, n, tau, Bound::exclusive);
    }
}

}  // namespace

ClipOutcome clipWithOutcome(const double* p, const double* q, double* x, double* y, Count m,
                            Count n) {
    const Scratch s{static_cast<double*>(mxMalloc(m * sizeof(double))),
                    static_cast<double*>(mxMalloc(m * sizeof(double))),
                    static_cast<double*>(mxMalloc(n * sizeof(double))),
                    static_cast<double*>(mxMalloc(n * sizeof(double)))};

    const SearchResult found = fastSearch(p, q, m, n, s);
    ClipOutcome outcome{threshold(found, n), ThresholdPath::search};
    if (!clipAndCheck(p, q, x, y, m, n, outcome.tau)) {
        // Values far from the answer (a sentinel such as -1e15, huge values,
        // many values against a small answer) cancelled the digits that matter
        // in the search's sums, or a sum overflowed. Usually the search still
        // split the values right: its partition's exact mean is then the
        // exact threshold, and the check says so. Otherwise sort and sweep.
        outcome = {partitionThreshold(p, q, m, n, found.lowerPivot, Bound::inclusive),
                   ThresholdPath::partition};
        if (!exactNear(p, q, x, y, m, n, outcome.tau)) {
            outcome = {exactThreshold(p, q, m, n, s), ThresholdPath::sorted};
            clipFirstVectorized(p, x, m, outcome.tau);
            clipSecondVectorized(q, y, n, outcome.tau);
        }
    }

    mxFree(s.firstAbove);
    mxFree(s.firstBelow);
    mxFree(s.secondAbove);
    mxFree(s.secondBelow);
    return outcome;
}

}  // namespace drav::kernel

void thresholdClip(const double* p, const double* q, double* x, double* y, std::size_t m,
                   std::size_t n) {
    drav::kernel::clipWithOutcome(p, q, x, y, m, n);
}
