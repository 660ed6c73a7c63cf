// The fast search's splits with SSE2, which every x86-64 processor has: a value
// of each side in one register (splitPairs) and, once the shorter side has run
// out, two values of the longer one (restPairs). Each lane does its own side's
// IEEE additions in order, so the tallies are those of fast_split_scalar.h.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <cstdint>

#include "fast_split_scalar.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRAV_FAST_SEARCH_SSE2 1
#endif

#ifdef DRAV_FAST_SEARCH_SSE2
namespace drav::kernel::fast_split {

// Two values in one register against the pivot, as the rule classifies them:
// above (t < v), below (v < t), and open, where the split filters, inside the
// window; a value that is not open is neither above nor below. NaN compares
// false both ways.
struct PairMasks {
    __m128d up;
    __m128d down;
    __m128d open;
};

template <SplitKind kind>
inline PairMasks classifyPair(__m128d v, __m128d pivot, __m128d least, __m128d greatest) {
    PairMasks k{_mm_cmplt_pd(pivot, v), _mm_cmplt_pd(v, pivot),
                _mm_castsi128_pd(_mm_set1_epi64x(-1))};
    if constexpr (has(kind, kFiltered)) {
        k.open = _mm_and_pd(_mm_cmple_pd(least, v), _mm_cmple_pd(v, greatest));
        k.up = _mm_and_pd(k.up, k.open);
        k.down = _mm_and_pd(k.down, k.open);
    }
    return k;
}

// The two sides' sums out of their register (first side in the low lane), and
// sq out of the high lane of its own where the split sums it.
template <SplitKind kind>
inline void storeSums(__m128d sums, __m128d sqLane, SideTally& first, SideTally& second,
                      double& sq) {
    alignas(16) double values[2];
    _mm_store_pd(values, sums);
    first.sum = values[0];
    second.sum = values[1];
    if constexpr (has(kind, kSumsSq)) {
        _mm_store_pd(values, sqLane);
        sq = values[1];
    }
}

// The split of both sides in one loop for their first `count` values each: a[i]
// on the first side, b[i] (or -b[i] from the inputs) on the second. Their sums
// are two independent chains of additions; side by side they overlap. A value of
// each side shares one register, so each comparison and each addition serves
// both sides at once; the additions stay the same IEEE additions, one per lane.
template <SplitKind kind>
void splitPairs(const double* a, const double* b, Count count, double t, const OpenInterval& window,
                const Scratch& s, SideTally& first, SideTally& second, double& sq) {
    constexpr bool back = has(kind, kBackward);
    const __m128d pivot = _mm_set1_pd(t);
    const __m128d least = _mm_set1_pd(window.least);
    const __m128d greatest = _mm_set1_pd(window.greatest);
    const __m128d secondSign = _mm_set_pd(-0.0, 0.0);
    const __m128d firstLane = _mm_castsi128_pd(_mm_set_epi64x(0, -1));
    __m128i numAbove = _mm_setzero_si128();
    __m128i numBelow = _mm_setzero_si128();
    __m128i numOpen = _mm_setzero_si128();
    __m128d sums = _mm_set_pd(second.sum, first.sum);
    __m128d sqLane = _mm_set_pd(sq, 0.0);  // only the second lane is sq
    Count above1 = first.above, below1 = first.below;
    Count above2 = second.above, below2 = second.below;
    Count open1 = first.open, open2 = second.open;  // counted here where the split compacts
    for (Count i = 0; i < count; ++i) {
        __m128d v = _mm_loadh_pd(_mm_load_sd(slot<back>(a, i)), slot<back>(b, i));
        if constexpr (has(kind, kFromInputs)) {
            v = _mm_xor_pd(v, secondSign);  // -0.0 - q: the sign flipped, nothing else
        }
        if constexpr (has(kind, kSumsSq)) {
            sqLane = _mm_add_pd(sqLane, v);
        }
        const auto [up, down, open] = classifyPair<kind>(v, pivot, least, greatest);
        // Summed: on the first lane what is open and not below, on the second what
        // is above (which is open and not below too). Others add +0.0.
        __m128d summed = _mm_andnot_pd(down, _mm_or_pd(up, firstLane));
        if constexpr (has(kind, kFiltered)) {
            summed = _mm_and_pd(summed, open);
        }
        sums = _mm_add_pd(sums, _mm_and_pd(summed, v));
        if constexpr (has(kind, kWrites)) {
            const int ups = _mm_movemask_pd(up);
            const int downs = _mm_movemask_pd(down);
            _mm_store_sd(slot<aboveRunsBack(kind)>(s.firstAbove, above1), v);
            _mm_store_sd(slot<belowRunsBack(kind)>(s.firstBelow, below1), v);
            _mm_storeh_pd(slot<aboveRunsBack(kind)>(s.secondAbove, above2), v);
            _mm_storeh_pd(slot<belowRunsBack(kind)>(s.secondBelow, below2), v);
            above1 += ups & 1;
            below1 += downs & 1;
            above2 += ups >> 1;
            below2 += downs >> 1;
        } else {
            // A true comparison is all ones, -1 as an integer.
            numAbove = _mm_sub_epi64(numAbove, _mm_castpd_si128(up));
            numBelow = _mm_sub_epi64(numBelow, _mm_castpd_si128(down));
        }
        if constexpr (has(kind, kCompacts)) {
            const int opens = _mm_movemask_pd(open);
            _mm_store_sd(slot<back>(s.firstWork, open1), v);
            _mm_storeh_pd(slot<back>(s.secondWork, open2), v);
            open1 += opens & 1;
            open2 += opens >> 1;
        } else if constexpr (has(kind, kFiltered)) {
            numOpen = _mm_sub_epi64(numOpen, _mm_castpd_si128(open));
        }
    }
    alignas(16) std::uint64_t lanes[2];
    if constexpr (has(kind, kWrites)) {
        first.above = above1;
        first.below = below1;
        second.above = above2;
        second.below = below2;
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), numAbove);
        first.above += lanes[0];
        second.above += lanes[1];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), numBelow);
        first.below += lanes[0];
        second.below += lanes[1];
    }
    if constexpr (has(kind, kCompacts)) {
        first.open = open1;
        second.open = open2;
    } else if constexpr (has(kind, kFiltered)) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), numOpen);
        first.open += lanes[0];
        second.open += lanes[1];
    } else {
        first.open += count;
        second.open += count;
    }
    storeSums<kind>(sums, sqLane, first, second, sq);
}

// The rest of one side once the other has run out, from value `from` on, two
// values per register, as far as pairs go; returns where it stopped. The side's
// sum (and sq) still adds them one at a time in order, the first lane before
// the second; the comparisons and counts serve two values at once. In place as
// takeOne is: both values are read before either is written.
template <SplitKind kind, SplitSide side>
Count restPairs(const double* values, Count from, Count count, double t, const OpenInterval& window,
                const Scratch& s, SideTally& tally, double& sq) {
    double* above = side == SplitSide::first ? s.firstAbove : s.secondAbove;
    double* below = side == SplitSide::first ? s.firstBelow : s.secondBelow;
    double* work = side == SplitSide::first ? s.firstWork : s.secondWork;
    Count i = from;
    constexpr bool back = has(kind, kBackward);
    const __m128d pivot = _mm_set1_pd(t);
    const __m128d least = _mm_set1_pd(window.least);
    const __m128d greatest = _mm_set1_pd(window.greatest);
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128i numAbove = _mm_setzero_si128();
    __m128i numBelow = _mm_setzero_si128();
    __m128i numOpen = _mm_setzero_si128();
    __m128d sum = _mm_set_sd(tally.sum);
    __m128d sqLane = _mm_set_sd(sq);
    constexpr bool negates = side == SplitSide::second && has(kind, kFromInputs);
    constexpr bool sumsSq = side == SplitSide::second && has(kind, kSumsSq);
    for (; i + 1 < count; i += 2) {
        __m128d v;
        if constexpr (back) {
            // values[-i - 1] and values[-i], swapped into order.
            v = _mm_loadu_pd(values - i - 1);
            v = _mm_shuffle_pd(v, v, 1);
        } else {
            v = _mm_loadu_pd(values + i);
        }
        if constexpr (negates) {
            v = _mm_xor_pd(v, sign);
        }
        if constexpr (sumsSq) {
            sqLane = _mm_add_sd(_mm_add_sd(sqLane, v), _mm_unpackhi_pd(v, v));
        }
        const auto [up, down, open] = classifyPair<kind>(v, pivot, least, greatest);
        if constexpr (has(kind, kCompacts)) {
            const int opens = _mm_movemask_pd(open);
            _mm_store_sd(slot<back>(work, tally.open), v);
            tally.open += opens & 1;
            _mm_storeh_pd(slot<back>(work, tally.open), v);
            tally.open += opens >> 1;
        } else if constexpr (has(kind, kFiltered)) {
            numOpen = _mm_sub_epi64(numOpen, _mm_castpd_si128(open));
        }
        // The first side sums what is open and not below, the second what is above.
        const __m128d summed = side == SplitSide::first ? _mm_andnot_pd(down, open) : up;
        const __m128d added = _mm_and_pd(summed, v);
        sum = _mm_add_sd(_mm_add_sd(sum, added), _mm_unpackhi_pd(added, added));
        if constexpr (has(kind, kWrites)) {
            const int ups = _mm_movemask_pd(up);
            const int downs = _mm_movemask_pd(down);
            _mm_store_sd(slot<aboveRunsBack(kind)>(above, tally.above), v);
            _mm_store_sd(slot<belowRunsBack(kind)>(below, tally.below), v);
            tally.above += ups & 1;
            tally.below += downs & 1;
            _mm_storeh_pd(slot<aboveRunsBack(kind)>(above, tally.above), v);
            _mm_storeh_pd(slot<belowRunsBack(kind)>(below, tally.below), v);
            tally.above += ups >> 1;
            tally.below += downs >> 1;
        } else {
            numAbove = _mm_sub_epi64(numAbove, _mm_castpd_si128(up));
            numBelow = _mm_sub_epi64(numBelow, _mm_castpd_si128(down));
        }
    }
    alignas(16) std::uint64_t lanes[2];
    if constexpr (!has(kind, kWrites)) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), numAbove);
        tally.above += lanes[0] + lanes[1];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), numBelow);
        tally.below += lanes[0] + lanes[1];
    }
    if constexpr (has(kind, kCompacts)) {
        // counted as they were written
    } else if constexpr (has(kind, kFiltered)) {
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), numOpen);
        tally.open += lanes[0] + lanes[1];
    } else {
        tally.open += i - from;
    }
    tally.sum = _mm_cvtsd_f64(sum);
    if constexpr (sumsSq) {
        sq = _mm_cvtsd_f64(sqLane);
    }
    return i;
}

}  // namespace drav::kernel::fast_split
#endif
