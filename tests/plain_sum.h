// The plain sum the searches' sums in set order are held to: from +0.0, in
// input order, the values v of positions [from, to) with least <= v <=
// greatest, one by one.
#pragma once

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::test {

inline double plainSum(const kernel::accelerated::OriginalOrder& source, kernel::Count from,
                       kernel::Count to, double least, double greatest) {
    double s = 0.0;
    for (kernel::Count i = from; i < to; ++i) {
        const double v = source.at(i);
        if (least <= v && v <= greatest) {
            s = s + v;
        }
    }
    return s;
}

}  // namespace drav::test
