// The plain reference the tests, the fuzz targets and the benchmarks hold the
// kernel's outputs to: the threshold of the search rule transcribed here from
// its statement, apart from the kernel's code (so that a fault in the rule's
// functions of kernel/search_rule.h, which every search of the kernel shares,
// shows), and the outputs clipped with it as written, x = max(p - tau, +0.0),
// y = max(q + tau, +0.0); beside them the kernel's plain search's own result.
#pragma once

#include <vector>

#include "search_rule.h"

namespace drav::test {

struct Clipped {
    std::vector<double> x, y;
};

// The outputs of a given threshold: p - tau and q + tau where positive, +0.0
// elsewhere (a NaN tau makes every output +0.0).
Clipped clipAt(const std::vector<double>& p, const std::vector<double>& q, double tau);

struct PlainReference {
    kernel::SearchResult search;
    double tau;
    Clipped out;
};

// The rule's threshold on (p, q): the first open value as pivot, both sides
// split around it in order, D = F(t) as the rule orders its operations, a
// lower branch for D < 0 that commits the values at or above t, and tau the
// mean of the committed first-side values and the never committed b (NaN
// where none is left).
double thresholdAsWritten(const std::vector<double>& p, const std::vector<double>& q);

// The kernel's plain search on (p, q), from scratch of garbage, with the
// threshold and outputs of the rule as written.
PlainReference plainReference(const std::vector<double>& p, const std::vector<double>& q);

}  // namespace drav::test
