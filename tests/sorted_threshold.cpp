// The exact threshold by a sweep over the sorted breakpoints of F.
//
// F is piecewise linear and nonincreasing with a kink at every a and every b.
// At a breakpoint t, F(t) = A - K t, where A sums the a >= t and the b < t and
// K counts them (an a equal to t adds a - t = 0). The sweep goes up through the
// breakpoints until F < 0; the root then lies on the piece just below, where
// the same values are active, so tau = A / K. F at the smallest breakpoint is
// at least 0; when F stays at 0 up to the largest, that breakpoint is a root.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cstddef>

#include "exact_sum.h"
#include "sorted_threshold.h"

namespace drav::test {
namespace {

using drav::kernel::ExactSum;
using Count = std::size_t;

// The sweep's state between breakpoints: the values a[ia..m) and b[0..ib)
// make up A (their exact sum) and K (their count).
struct Sweep {
    const double* a;
    Count m;
    const double* b;
    Count n;
    Count ia = 0;
    Count ib = 0;
    ExactSum sum;
    Count count = 0;

    bool done() const { return ia == m && ib == n; }
    double next() const {
        if (ia == m) {
            return b[ib];
        }
        return ib == n ? a[ia] : std::min(a[ia], b[ib]);
    }
    // Whether F(t) < 0 at the breakpoint t.
    bool negativeAt(double t) const {
        ExactSum f = sum;
        f.subtractMultiple(t, count);
        return f.sign() < 0;
    }
    // Passes the breakpoint t: the a equal to t leave A, the b equal to t join it.
    void pass(double t) {
        for (; ia < m && a[ia] == t; ++ia, --count) {
            sum.subtract(a[ia]);
        }
        for (; ib < n && b[ib] == t; ++ib, ++count) {
            sum.add(b[ib]);
        }
    }
};

// Testing F at every breakpoint costs a normalization of the exact sum each
// time; test once per block instead and go back over the block where F turned
// negative in it. F never increases, so a block ends with F >= 0 only if every
// breakpoint in it had F >= 0.
constexpr int kBlock = 32;

}  // namespace

double sortedThreshold(const std::vector<double>& p, const std::vector<double>& q) {
    const Count m = p.size();
    const Count n = q.size();
    std::vector<double> av(p);
    std::vector<double> bv(n);
    for (Count j = 0; j < n; ++j) {
        bv[j] = -0.0 - q[j];
    }
    std::sort(av.begin(), av.end());
    std::sort(bv.begin(), bv.end());
    const double* a = av.data();
    const double* b = bv.data();

    // Below the smallest breakpoint every a is active and no b.
    Sweep sweep{a, m, b, n, 0, 0, ExactSum{}, m};
    for (Count i = 0; i < m; ++i) {
        sweep.sum.add(a[i]);
    }

    double last = 0.0;  // the largest breakpoint passed
    while (!sweep.done()) {
        const Sweep start = sweep;
        for (int k = 0; k < kBlock && !sweep.done(); ++k) {
            sweep.pass(sweep.next());
        }
        if (!sweep.done() && !sweep.negativeAt(sweep.next())) {
            continue;
        }
        // The root lies within this block, or at its last breakpoint.
        sweep = start;
        while (!sweep.done()) {
            const double t = sweep.next();
            if (sweep.negativeAt(t)) {
                return sweep.sum.quotient(sweep.count);
            }
            sweep.pass(t);
            last = t;
        }
    }
    // F is 0 up to the largest breakpoint (or there is none): a root.
    return last;
}

}  // namespace drav::test
