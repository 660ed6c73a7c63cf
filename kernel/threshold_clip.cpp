// thresholdClip: scratch, the search, the threshold and the clipping of both sides.

#include "threshold_clip.h"

#include "host_allocator.h"
#include "plain_search.h"
#include "search_rule.h"

namespace {

using drav::kernel::Count;

// max(r, 0) that yields +0.0 for -0.0 and for NaN.
double positivePart(double r) { return r > 0.0 ? r : 0.0; }

}  // namespace

void thresholdClip(const double* p, const double* q, double* x, double* y, Count m, Count n) {
    using namespace drav::kernel;
    const Scratch s{static_cast<double*>(mxMalloc(m * sizeof(double))),
                    static_cast<double*>(mxMalloc(m * sizeof(double))),
                    static_cast<double*>(mxMalloc(n * sizeof(double))),
                    static_cast<double*>(mxMalloc(n * sizeof(double)))};

    const double tau = threshold(plainSearch(p, q, m, n, s), n);
    for (Count i = 0; i < m; ++i) {
        x[i] = positivePart(p[i] - tau);
    }
    // q[j] + tau is the same double as (-0.0 - b[j]) + tau: negating twice is exact.
    for (Count j = 0; j < n; ++j) {
        y[j] = positivePart(q[j] + tau);
    }

    mxFree(s.firstAbove);
    mxFree(s.firstBelow);
    mxFree(s.secondAbove);
    mxFree(s.secondBelow);
}
