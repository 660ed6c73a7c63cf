// The threshold computed exactly: the root tau* of
// F(t) = sum(max(a - t, 0)) - sum(max(t - b, 0)) over a = p and b = -q, as a
// fraction of an exact sum and a count, and rounded once. The kernel falls
// back on it where its fast check cannot certify the search's outputs.
#pragma once

#include "exact_sum.h"
#include "search_rule.h"

namespace drav::kernel {

// tau* = sum / count, where sum adds the values active just beside the root
// (the a above it and the b below it, on the piece of F that holds it) and
// count counts them. count is 0 only where F is zero on a whole interval
// (every exact output zero) and a pivot in it had no value active beside it:
// tau is then that pivot, a threshold that gives the exact projection.
struct ExactThreshold {
    ExactSum sum;
    Count count = 0;
    double tau = 0.0;  // tau* rounded to the nearest double, ties to even
    int offset = 0;    // the sign of tau* - tau
};

// For finite p and q with m and n both positive. Starts from guess (any
// double) and narrows the candidates by quickselect with exact sums, in
// expected time proportional to m + n. Where reach is positive and the window
// (guess - reach, guess + reach) holds tau*, the first pass keeps only the
// values inside it, and a narrow window leaves the rest of the work to few
// values; a window that misses costs that one pass. The result depends on
// neither guess nor reach. firstWork (m doubles) and secondWork (n doubles)
// are overwritten; p and q are only read.
ExactThreshold exactThreshold(const double* p, const double* q, Count m, Count n, double guess,
                              double reach, double* firstWork, double* secondWork);

}  // namespace drav::kernel
