// The plain reference the tests, the fuzz targets and the benchmarks hold the
// kernel's outputs to: the kernel's plain search (kernel/plain_search.cpp,
// which applies the search rule as written), its threshold, and the outputs
// clipped with it as written, x = max(p - tau, +0.0), y = max(q + tau, +0.0).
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

// The plain search on (p, q), from scratch of garbage, with its threshold and
// outputs.
PlainReference plainReference(const std::vector<double>& p, const std::vector<double>& q);

}  // namespace drav::test
