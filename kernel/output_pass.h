// The output pass: x = max(p - tau, 0) and y = max(q + tau, 0), with what the
// accuracy checks need to know of the outputs (SideBalance). The reference
// pass (output_pass_reference.cpp) defines the results, one value at a time;
// the vectorized pass (output_pass_vectorized.cpp), which the kernel runs,
// gives the same outputs and the same SideBalance, bit for bit, for every
// input and threshold.
#pragma once

#include <limits>

#include "search_rule.h"

namespace drav::kernel {

// What the output pass found on one side.
struct SideBalance {
    double sum = 0.0;      // of the outputs, in the fixed order of the reference pass
    Count positives = 0;   // outputs > 0
    double largest = 0.0;  // largest |input| whose output is > 0
    double smallest = std::numeric_limits<double>::infinity();  // smallest output > 0
    bool finite = true;                                         // every input value is finite
};

// x[i] = max(p[i] - tau, 0) for the first side and y[j] = max(q[j] + tau, 0)
// for the second; a difference of -0.0 or NaN is stored as +0.0. The sum goes
// into four lanes, value i into lane i % 4, added as (0 + 1) + (2 + 3). With x
// (or y) null, only the balance.
SideBalance clipFirstReference(const double* p, double* x, Count m, double tau);
SideBalance clipSecondReference(const double* q, double* y, Count n, double tau);

// The same, with no branch on the data: four values per instruction where the
// processor runs AVX2 (and the compiler can target it), else two with SSE2
// (every x86-64 processor); elsewhere the reference pass. The overloads with
// avx2 pick the shape as told, for tests of both (true only where the
// processor runs AVX2).
SideBalance clipFirstVectorized(const double* p, double* x, Count m, double tau);
SideBalance clipSecondVectorized(const double* q, double* y, Count n, double tau);
SideBalance clipFirstVectorized(const double* p, double* x, Count m, double tau, bool avx2);
SideBalance clipSecondVectorized(const double* q, double* y, Count n, double tau, bool avx2);

// The balance the vectorized passes would return, bit for bit, with no output
// written.
SideBalance balanceFirst(const double* p, Count m, double tau);
SideBalance balanceSecond(const double* q, Count n, double tau);

}  // namespace drav::kernel
