// The gathering of the accelerated search: a side's open values, sorted by
// value, with their original positions.
#pragma once

#include "accelerated_proofs.h"
#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

// Writes a side's values inside the interval into value[], sorted by value,
// and sets how they map to their original positions (written into index[]
// unless they arrived rising or falling); returns how many. Where they arrived
// rising or falling, their finite values' totals come too (*totals; else it
// is left as it is).
Count gatherSorted(SortedSide& side, const OpenInterval& open, Sums* totals = nullptr);

}  // namespace drav::kernel::accelerated
