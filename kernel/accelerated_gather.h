// The gathering of the accelerated search: a side's open values, sorted by
// value, with their original positions.
#pragma once

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

// Writes a side's values inside the interval into value[] and their positions
// into index[], sorted by value; returns how many.
Count gatherSorted(const SortedSide& side, const OpenInterval& open);

}  // namespace drav::kernel::accelerated
