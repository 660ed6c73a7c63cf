// The gathering of the accelerated search: a side's open values, sorted by
// value, with their original positions.
#pragma once

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

// Writes a side's values inside the interval into value[], sorted by value,
// and sets how they map to their original positions (written into index[]
// unless they arrived rising or falling); returns how many.
Count gatherSorted(SortedSide& side, const OpenInterval& open);

}  // namespace drav::kernel::accelerated
