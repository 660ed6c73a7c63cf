// The threshold computed exactly: the root of
// F(t) = sum(max(a - t, 0)) - sum(max(t - b, 0)) over a = p and b = -q, found
// with exact sums and rounded once. The kernel falls back on it where the
// search's own evaluation may have lost the digits that matter.
#pragma once

#include "search_rule.h"

namespace drav::kernel {

// For finite p and q: the double nearest the threshold of the exact
// projection (for an input whose projection is zero, one that gives it).
// Sorts copies of p and b = -q into the firstAbove and secondAbove arrays of
// the scratch; p and q are only read.
double exactThreshold(const double* p, const double* q, Count m, Count n, const Scratch& s);

}  // namespace drav::kernel
