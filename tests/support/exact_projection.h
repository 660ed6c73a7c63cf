// An independent reference for the kernel: the projection computed by sorting.
#pragma once

#include <vector>

namespace drav::test {

struct Projection {
    long double tau;
    std::vector<long double> x;
    std::vector<long double> y;
};

// The Euclidean projection of (p, q) onto {x >= 0, y >= 0, sum(x) = sum(y)} for
// finite inputs, found by sorting the breakpoints of
// F(t) = sum(max(p - t, 0)) - sum(max(q + t, 0)) and solving F = 0 on the piece
// where it changes sign, in extended precision.
Projection exactProjection(const std::vector<double>& p, const std::vector<double>& q);

}  // namespace drav::test
