// The reference output pass: one value at a time, in the order that defines
// the results (output_pass.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <limits>

#include "output_pass.h"

namespace drav::kernel {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// Sums go into four lanes, element i into lane i % 4, and the lanes are added
// as (0 + 1) + (2 + 3). The check's decision depends on these bits, so the
// order is fixed here rather than left to a compiler; a vectorized pass must
// keep it. Adding +0.0 for a zero output never changes a lane (a sum that
// starts at +0.0 never becomes -0.0).
struct Lanes {
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    double total() const { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
};

// One side of the output pass; r(v) is the difference for input value v.
// Without out, the balance alone.
template <typename Difference>
SideBalance clipReference(const double* in, double* out, Count len, Difference r) {
    SideBalance b;
    Lanes sum;
    for (Count i = 0; i < len; ++i) {
        const double v = in[i];
        const double d = r(v);
        const bool positive = d > 0.0;
        const double o = positive ? d : 0.0;
        if (out != nullptr) {
            out[i] = o;
        }
        sum.lane[i % 4] += o;
        b.positives += positive ? 1 : 0;
        const double magnitude = std::fabs(v);
        b.finite = b.finite && magnitude <= kLargest;
        if (positive) {
            b.largest = magnitude > b.largest ? magnitude : b.largest;
            b.smallest = o < b.smallest ? o : b.smallest;
        }
    }
    b.sum = sum.total();
    return b;
}

}  // namespace

SideBalance clipFirstReference(const double* p, double* x, Count m, double tau) {
    return clipReference(p, x, m, [tau](double v) { return v - tau; });
}

SideBalance clipSecondReference(const double* q, double* y, Count n, double tau) {
    return clipReference(q, y, n, [tau](double v) { return v + tau; });
}

}  // namespace drav::kernel
