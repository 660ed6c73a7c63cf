// The threshold kernel: one threshold tau that balances two clipped vectors.
#pragma once

#include <cstddef>

// Finds tau and writes x[i] = max(p[i] - tau, 0) and y[j] = max(q[j] + tau, 0),
// the Euclidean projection of (p, q) onto {x >= 0, y >= 0, sum(x) = sum(y)}.
//
// The threshold is the search's, whose bits are defined by its rule; for
// finite inputs every output also lies within 16 (k + 2) eps M + 2^-1075 of
// the exact projection (k positive outputs, M the largest of the exact |tau|
// and the magnitudes of the values whose output is positive), and where the
// search's outputs miss that bound they are written again from the exact
// threshold. Every output is +0.0 or positive: a difference of -0.0 or NaN is
// stored as +0.0. A NaN in q makes every output +0.0; a NaN in p gives +0.0
// at its place.
//
// p and q are only read; x and y are written, and their previous contents are
// never read. x may be p itself and y may be q itself (the outputs then
// replace the inputs, with the same bits as a call with separate arrays); any
// other overlap of an output with an input or with the other output is not
// allowed.
//
// Scratch memory, 2(m + n) doubles, is taken once from mxMalloc and returned to
// mxFree before the call returns, also when mxMalloc raises an error part-way;
// a call of at most 512 values (m + n) keeps it on its stack (8 KiB) and calls
// neither.
// The result depends only on the input values and their order, bit for bit.
// The caller's floating-point environment (rounding mode, flush-to-zero and
// denormals-are-zero, unmasked traps) changes nothing: the kernel computes in
// round-to-nearest with subnormals kept and traps masked, and puts the
// caller's environment, its status flags included, back before it returns.
// Calls share no state: separate calls may run on separate threads.
void thresholdClip(const double* p, const double* q, double* x, double* y, std::size_t m,
                   std::size_t n);

// `columns` projections one after another, as a host's column-wise functions
// work on a matrix: column l is p[l m .. l m + m) with q[l n .. l n + n), and its
// outputs go to the same places of x and y. Every column's bits are those of a
// thresholdClip call on that column alone; the scratch, 2(m + n) doubles, is
// taken once for all columns. The same overlap rules hold for the whole arrays.
void thresholdClipColumns(const double* p, const double* q, double* x, double* y, std::size_t m,
                          std::size_t n, std::size_t columns);
