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

// Whether values of p equal to the boundary belong to a partition.
enum class Bound { inclusive, exclusive };

// The exact mean of one partition of the values, rounded once: the a = p
// above t (or at it, when inclusive) and the b = -q below t; NaN when that
// leaves no value. With t the smallest pivot of a search's lower branches and
// an inclusive bound, this is the partition the search committed, and where
// the search split the values right but its sums lost digits, its exact
// threshold. With t a threshold and an exclusive bound it is the Newton step
// from t for the root of F. One pass, no sorting.
double partitionThreshold(const double* p, const double* q, Count m, Count n, double t,
                          Bound bound);

}  // namespace drav::kernel
