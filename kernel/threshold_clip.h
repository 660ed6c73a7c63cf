// The threshold kernel: one threshold tau that balances two clipped vectors.
#pragma once

#include <cstddef>

// Finds tau and writes x[i] = max(p[i] - tau, 0) and y[j] = max(q[j] + tau, 0),
// the Euclidean projection of (p, q) onto {x >= 0, y >= 0, sum(x) = sum(y)}.
//
// p and q are only read. x (m values) and y (n values) are written once each;
// their previous contents are never read. Every output is +0.0 or positive:
// a difference of -0.0 or NaN is stored as +0.0. A NaN in q makes every output
// +0.0; a NaN in p gives +0.0 at its place.
//
// Scratch memory, 2(m + n) doubles, is taken once from mxMalloc and returned to
// mxFree before the call returns. The result depends only on the input values
// and their order, bit for bit.
void thresholdClip(const double* p, const double* q, double* x, double* y, std::size_t m,
                   std::size_t n);
