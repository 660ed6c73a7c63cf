// What the kernel is timed against: the floors of memory traffic, the plain
// search, and three other ways to find the same threshold. Each writes x and y
// for the problem and returns the threshold it used (NaN where it does not
// compute one). Every method takes its scratch fresh from the allocator on each
// call, as the kernel does inside a host.
#pragma once

#include <cstddef>

namespace drav::bench {

struct Call {
    const double* p;
    const double* q;
    std::size_t m;
    std::size_t n;
    double tau;  // the problem's threshold, for the output pass alone
};

using Method = double (*)(const Call& c, double* x, double* y);

// The kernel itself, thresholdClip.
double kernel(const Call& c, double* x, double* y);

// x = max(p - tau, 0) and y = max(q + tau, 0) with tau known, by the kernel's
// vectorized output pass with the sums its check reads: the least a call must do.
// Every other method but the copy writes its outputs with this pass too.
double outputPass(const Call& c, double* x, double* y);

// p copied into x and q into y: the memory floor.
double copyFloor(const Call& c, double* x, double* y);

// The plain search with the kernel's threshold and output pass.
double plainReference(const Call& c, double* x, double* y);

// Both sides sorted, then a sweep over the breakpoints, tau from compensated
// sums of the piece it stops on: exact up to rounding, what a user writes
// without a search, and the method the others are checked against.
double sortProjection(const Call& c, double* x, double* y);

// Bounds of tau from below and from above, each the largest mean of a
// simplex-like problem found with Condat's filter and Michelot's sweeps, taken in
// turn until they meet (see peers.cpp): the fastest method that does not keep the
// kernel's bits, linear in time as long as the open values shrink geometrically,
// as they do on these inputs.
double condatProjection(const Call& c, double* x, double* y);

// Quickselect over the values of both sides with a median-of-three pivot (of
// three open values at positions drawn by a fixed-seed generator, so that no
// input order makes it quadratic): each iteration counts both sides around the
// pivot, then keeps in place the side the search goes on in. Both passes are
// branch-free, with AVX2 where the processor has it, and sum in several chains.
double quickselectProjection(const Call& c, double* x, double* y);

}  // namespace drav::bench
