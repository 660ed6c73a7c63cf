// The exact check: whether outputs lie within the bound of accuracy_bound.h
// of the exact projection, decided without rounding. The kernel asks it where
// the fast check of fast_check.h cannot certify the search's outputs, and
// keeps those outputs wherever they meet the bound.
#pragma once

#include "exact_threshold.h"
#include "fast_check.h"
#include "search_rule.h"

namespace drav::kernel {

// For finite p and q: whether x and y, written with tau by the output pass
// (which found first and second), are each within the bound of the exact
// projection, whose threshold is exact (for m = 0 or n = 0, an ExactThreshold
// with count 0 and an infinite tau: every exact output is then zero).
// One pass over the values and outputs.
bool withinBoundExactly(const double* p, const double* q, const double* x, const double* y, Count m,
                        Count n, double tau, const SideBalance& first, const SideBalance& second,
                        const ExactThreshold& exact);
// The same, its scan four values at a time with AVX2 where avx2 says so (true
// only where the processor has it) and two at a time otherwise: for tests of
// both shapes.
bool withinBoundExactly(const double* p, const double* q, const double* x, const double* y, Count m,
                        Count n, double tau, const SideBalance& first, const SideBalance& second,
                        const ExactThreshold& exact, bool avx2);

}  // namespace drav::kernel
