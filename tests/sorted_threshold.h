// A reference for the kernel's exact threshold: a sweep over the sorted
// breakpoints of F with an exact sum, rounded once. It shares nothing with
// the kernel's quickselect but the exact sum, so the two agreeing to the bit
// on an input checks the selection's bookkeeping.
#pragma once

#include <vector>

namespace drav::test {

// For finite p and q: the double nearest the threshold of the exact
// projection (for an input whose projection is zero, a threshold that gives
// it).
double sortedThreshold(const std::vector<double>& p, const std::vector<double>& q);

}  // namespace drav::test
