// The output pass of balance_check.h, vectorized: the same outputs and the
// same SideBalance, bit for bit, for every input and threshold.
#pragma once

#include "balance_check.h"
#include "search_rule.h"

namespace drav::kernel {

// Drop-in replacements for clipFirst and clipSecond. With SSE2 (every x86-64
// processor) they handle two values per instruction and no branch depends on
// the data; elsewhere they are clipFirst and clipSecond.
SideBalance clipFirstVectorized(const double* p, double* x, Count m, double tau);
SideBalance clipSecondVectorized(const double* q, double* y, Count n, double tau);

}  // namespace drav::kernel
