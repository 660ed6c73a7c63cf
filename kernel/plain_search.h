// The threshold search written as plainly as the rule reads: one pass per side
// and iteration, a branch per value. It is the reference the faster searches
// are held to, bit for bit.
#pragma once

#include "search_rule.h"

namespace drav::kernel {

// Runs the search on p (m values) and b = -q (n values). p and q are only read;
// the scratch arrays receive b and the open sets of every iteration.
SearchResult plainSearch(const double* p, const double* q, Count m, Count n, const Scratch& s);

}  // namespace drav::kernel
