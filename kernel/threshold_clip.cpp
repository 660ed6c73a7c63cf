// thresholdClip: scratch, the search, the threshold, the clipping of both
// sides, and the exact threshold where the check cannot certify the search's.

#include "threshold_clip.h"

#include "balance_check.h"
#include "clip_outcome.h"
#include "exact_threshold.h"
#include "host_allocator.h"
#include "plain_search.h"
#include "search_rule.h"

namespace drav::kernel {

ClipOutcome clipWithOutcome(const double* p, const double* q, double* x, double* y, Count m,
                            Count n) {
    const Scratch s{static_cast<double*>(mxMalloc(m * sizeof(double))),
                    static_cast<double*>(mxMalloc(m * sizeof(double))),
                    static_cast<double*>(mxMalloc(n * sizeof(double))),
                    static_cast<double*>(mxMalloc(n * sizeof(double)))};

    ClipOutcome outcome{threshold(plainSearch(p, q, m, n, s), n), false};
    // q[j] + tau is the same double as (-0.0 - b[j]) + tau: negating twice is exact.
    const SideBalance first = clipFirst(p, x, m, outcome.tau);
    const SideBalance second = clipSecond(q, y, n, outcome.tau);
    if (!meetsBound(outcome.tau, x, m, first, y, n, second)) {
        // Values far from the answer (a sentinel such as -1e15, huge values,
        // many values against a small answer) cancelled the digits that matter
        // in the search's sums, or a sum overflowed.
        outcome = {exactThreshold(p, q, m, n, s), true};
        clipFirst(p, x, m, outcome.tau);
        clipSecond(q, y, n, outcome.tau);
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
