// What the tests and the fuzz targets need to hold one search to another:
// scratch that starts out as garbage and a comparison of search results to the
// bit. No GoogleTest here, so that the fuzz targets can use it too.
#pragma once

#include <cstdint>
#include <vector>

#include "bit_cast.h"
#include "bits.h"
#include "fast_search.h"
#include "search_rule.h"

namespace drav::test {

// The fast search keeping its open values in the work arrays from the second
// iteration on, at any size: the tunings that force the work-array paths.
inline constexpr kernel::FastSearchTuning kWorkFromSecondIteration{
    .copyAtOnce = 0, .stayDivisor = 8, .mostInputPasses = 4, .copyAtOnceBesideWork = 0};

// Scratch of exactly the four sizes (so that the sanitizers see any overrun),
// filled with NaNs with a payload, so that a search reading a value it never
// wrote shows in its result.
// With work, it also has the two work arrays, m and n doubles of garbage too.
struct GarbageScratch {
    std::vector<double> firstAbove, firstBelow, secondAbove, secondBelow, firstWork, secondWork;
    GarbageScratch(kernel::Count m, kernel::Count n) {
        const double garbage = drav::kernel::bitCast<double>(std::uint64_t{0x7ff4dead0000beefULL});
        firstAbove.assign(m, garbage);
        firstBelow.assign(m, garbage);
        secondAbove.assign(n, garbage);
        secondBelow.assign(n, garbage);
        firstWork.assign(m, garbage);
        secondWork.assign(n, garbage);
    }
    kernel::Scratch view(bool work = false) {
        kernel::Scratch s{firstAbove.data(), firstBelow.data(), secondAbove.data(),
                          secondBelow.data()};
        if (work) {
            // A side of no values still has work: the search must not touch it.
            s.firstWork = firstWork.empty() ? &unused_ : firstWork.data();
            s.secondWork = secondWork.empty() ? &unused_ : secondWork.data();
        }
        return s;
    }

   private:
    double unused_ = 0.0;
};

// Every field of two search results the same (sameValue for the sums, the last
// lower pivot to the bit).
inline bool sameSearchResult(const kernel::SearchResult& a, const kernel::SearchResult& b) {
    return sameValue(a.sq, b.sq) && a.committed.k1 == b.committed.k1 &&
           sameValue(a.committed.s1, b.committed.s1) && a.committed.k2 == b.committed.k2 &&
           sameValue(a.committed.s2, b.committed.s2) && bits(a.lowerPivot) == bits(b.lowerPivot);
}

}  // namespace drav::test
