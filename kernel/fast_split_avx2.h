// The fast search's splits with AVX2, compiled for it function by function
// (GCC and Clang) and used where the processor has it: four values of each side
// (splitPacked) and, in iterations that write, four of the longer one's rest
// (restPacked), each destination's values in one packed store. The sums still
// add one value per side in order, so the tallies are those of
// fast_split_scalar.h.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <cstdint>

#include "fast_split_sse2.h"

#if defined(DRAV_FAST_SEARCH_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DRAV_FAST_SEARCH_AVX2 1
#endif

namespace drav::kernel::fast_split {

#ifdef DRAV_FAST_SEARCH_AVX2
// Which of four values lie inside the window: least <= v <= greatest.
__attribute__((target("avx2"))) inline __m256d insideWindow(__m256d v, __m256d least,
                                                            __m256d greatest) {
    return _mm256_and_pd(_mm256_cmp_pd(least, v, _CMP_LE_OQ),
                         _mm256_cmp_pd(v, greatest, _CMP_LE_OQ));
}

// The four values of v added one by one, in order, to the low lane of sum: a
// side's sequential sum.
__attribute__((target("avx2"))) inline __m128d addInOrder(__m128d sum, __m256d v) {
    const __m128d v01 = _mm256_castpd256_pd128(v);
    const __m128d v23 = _mm256_extractf128_pd(v, 1);
    sum = _mm_add_sd(sum, v01);
    sum = _mm_add_sd(sum, _mm_unpackhi_pd(v01, v01));
    sum = _mm_add_sd(sum, v23);
    return _mm_add_sd(sum, _mm_unpackhi_pd(v23, v23));
}

// Four values against the pivot, among the open ones: up (t < v) and down
// (v < t), and open, the values inside the window where the split filters
// (every lane where it does not).
struct QuadSides {
    __m256d up;
    __m256d down;
    __m256d open;
};

template <SplitKind kind>
__attribute__((target("avx2"))) inline QuadSides aroundPivot(__m256d v, __m256d pivot,
                                                             __m256d least, __m256d greatest) {
    QuadSides r{_mm256_cmp_pd(pivot, v, _CMP_LT_OQ), _mm256_cmp_pd(v, pivot, _CMP_LT_OQ),
                _mm256_castsi256_pd(_mm256_set1_epi64x(-1))};
    if constexpr (has(kind, kLowEnd)) {
        // Every value read is at most greatest (or NaN): least alone filters,
        // and a value above the pivot, which is open, is open too.
        r.open = _mm256_cmp_pd(least, v, _CMP_LE_OQ);
        r.down = _mm256_and_pd(r.down, r.open);
    } else if constexpr (has(kind, kHighEnd)) {
        r.open = _mm256_cmp_pd(v, greatest, _CMP_LE_OQ);
        r.up = _mm256_and_pd(r.up, r.open);
    } else if constexpr (has(kind, kFiltered)) {
        r.open = insideWindow(v, least, greatest);
        r.up = _mm256_and_pd(r.up, r.open);
        r.down = _mm256_and_pd(r.down, r.open);
    }
    return r;
}
#endif

#ifdef DRAV_FAST_SEARCH_AVX2
// The sum of a register's four 64-bit counts.
__attribute__((target("avx2"))) inline Count laneSum(__m256i counts) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), counts);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// For two disjoint masks of four values, f (the low four bits of an index)
// and b (the high four): the 32-bit lanes of an AVX2 register that move the
// values of f to the front in their order, for a store that runs forward, and
// those of b to the back in reverse order, for a store that runs backward and
// ends there. A value is two lanes, so value j is lanes 2j and 2j + 1. The
// other lanes repeat the first value; what lands there is overwritten or lies
// past the count. Indexes whose masks overlap are never used. One table for
// both directions, so that a loop that stores both ways needs one address.
struct alignas(32) PackLanes {
    std::int32_t lanes[256][8];
};

constexpr PackLanes makePackLanes() {
    PackLanes t{};
    for (int index = 0; index < 256; ++index) {
        const int f = index & 15;
        const int b = index >> 4;
        for (int k = 0; k < 8; ++k) {
            t.lanes[index][k] = k % 2;
        }
        int k = 0;
        int d = 3;
        for (int j = 0; j < 4; ++j) {
            if ((f >> j) & 1) {
                t.lanes[index][2 * k] = 2 * j;
                t.lanes[index][2 * k + 1] = 2 * j + 1;
                ++k;
            }
            if (((b & ~f) >> j) & 1) {
                t.lanes[index][2 * d] = 2 * j;
                t.lanes[index][2 * d + 1] = 2 * j + 1;
                --d;
            }
        }
    }
    return t;
}

inline constexpr PackLanes kPackLanes = makePackLanes();

// The values of v moved as entry index of kPackLanes says.
__attribute__((target("avx2"))) inline __m256d packed(__m256d v, unsigned index) {
    const __m256i lanes =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kPackLanes.lanes[index]));
    return _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), lanes));
}

// The values of v whose bits are set in mask, packed to the front in order and
// stored at to with one store of four doubles.
__attribute__((target("avx2"))) inline void storePacked(double* to, __m256d v, int mask) {
    _mm256_storeu_pd(to, packed(v, static_cast<unsigned>(mask)));
}

// The same backward: the first value at to, the next at to - 1, and so on,
// with one store of four doubles that ends at to.
__attribute__((target("avx2"))) inline void storePackedDown(double* to, __m256d v, int mask) {
    _mm256_storeu_pd(to - 3, packed(v, static_cast<unsigned>(mask) << 4));
}

// Where a loop stores packed values: slot count of to, forward or backward,
// kept as a signed offset from to, so that each store takes one address.
template <bool back>
struct PackedDest {
    double* to;
    std::ptrdiff_t at;

    PackedDest(double* base, Count count)
        : to(base),
          at(back ? -static_cast<std::ptrdiff_t>(count) : static_cast<std::ptrdiff_t>(count)) {}
    __attribute__((target("avx2"))) void put(__m256d v, int mask) {
        if constexpr (back) {
            storePackedDown(to + at, v, mask);
            at -= __builtin_popcount(mask);
        } else {
            storePacked(to + at, v, mask);
            at += __builtin_popcount(mask);
        }
    }
    Count count() const { return static_cast<Count>(back ? -at : at); }
};

// Where a split that writes stores a side's values: those below the pivot and
// those above it, each destination forward or backward as belowBack and
// aboveBack say.
template <bool belowBack, bool aboveBack>
struct OneWayDests {
    PackedDest<belowBack> below;
    PackedDest<aboveBack> above;

    OneWayDests(double* belowTo, Count belowCount, double* aboveTo, Count aboveCount)
        : below(belowTo, belowCount), above(aboveTo, aboveCount) {}
    __attribute__((target("avx2"))) void put(__m256d v, int downs, int ups) {
        above.put(v, ups);
        below.put(v, downs);
    }
    Count belowCount() const { return below.count(); }
    Count aboveCount() const { return above.count(); }
};

// Both ends of one work array, one destination running forward from its front
// and the other backward from its last position (below backward where
// belowBack): both stores take their values from one permute (kPackLanes
// packs to both ends of one register), and both
// destinations are offsets from the one front, which keeps the loop's
// pointers in registers.
template <bool belowBack>
struct EndDests {
    double* front;
    std::ptrdiff_t last;      // the last position, from front
    std::ptrdiff_t forward;   // where the forward destination goes on, from front
    std::ptrdiff_t backward;  // where the backward one goes on, from front

    EndDests(double* belowTo, Count belowCount, double* aboveTo, Count aboveCount)
        : front(belowBack ? aboveTo : belowTo),
          last(belowBack ? belowTo - aboveTo : aboveTo - belowTo),
          forward(static_cast<std::ptrdiff_t>(belowBack ? aboveCount : belowCount)),
          backward(last - static_cast<std::ptrdiff_t>(belowBack ? belowCount : aboveCount)) {}
    __attribute__((target("avx2"))) void put(__m256d v, int downs, int ups) {
        const unsigned ahead = static_cast<unsigned>(belowBack ? ups : downs);
        const unsigned behind = static_cast<unsigned>(belowBack ? downs : ups);
        const __m256d both = packed(v, ahead | behind << 4);
        _mm256_storeu_pd(front + forward, both);
        _mm256_storeu_pd(front + backward - 3, both);
        forward += __builtin_popcount(ahead);
        backward -= __builtin_popcount(behind);
    }
    Count forwardCount() const { return static_cast<Count>(forward); }
    Count backwardCount() const { return static_cast<Count>(last - backward); }
    Count belowCount() const { return belowBack ? backwardCount() : forwardCount(); }
    Count aboveCount() const { return belowBack ? forwardCount() : backwardCount(); }
};

template <bool belowBack, bool aboveBack>
using SideDests = std::conditional_t<belowBack == aboveBack, OneWayDests<belowBack, aboveBack>,
                                     EndDests<belowBack>>;

// Values i to i + 3 of a side, in order, forward or backward from p.
template <bool back>
__attribute__((target("avx2"))) inline __m256d loadQuad(const double* p, Count i) {
    if constexpr (back) {
        return _mm256_permute4x64_pd(_mm256_loadu_pd(p - i - 3), 0x1B);
    } else {
        return _mm256_loadu_pd(p + i);
    }
}

// splitPairs four values of each side at a time: a[i..i + 4) in one AVX2
// register, b[i..i + 4) in another. In iterations that write (to scratch, or
// to the work arrays where they compact), each destination
// takes its values from one register in one store, packed to the front, and
// its count advances by how many there were (at a work array's two ends, the
// two stores take one register, packed to both of its ends); the sums still
// add the values one by one in order, the first side's and the second side's
// pairwise in one SSE2 register as splitPairs adds them, so they are
// splitPairs' sums. Returns how many of the count values it took (all but the
// last count % 4).
//
// Each store writes four doubles from the destination's count on, the values
// kept and after them values that the next store overwrites or that lie past
// the final count. It stays inside the destination: before the step at i the
// count is at most i, so the store ends at i + 4 at most, which is no more than
// the side's values, and a destination holds as many doubles as its side has
// values (m or n). For the same reason a destination may be the array the
// values are read from: the store ends before the next step's values begin.
// Backward, all of it holds mirrored: a store runs down from its count, and
// a destination at the other end of a work array, running the other way, has
// the room for every value read (the caller sees to it) and a store's reach.
template <SplitKind kind>
__attribute__((target("avx2"))) Count splitPacked(const double* a, const double* b, Count count,
                                                  double t, const OpenInterval& window,
                                                  const Scratch& s, SideTally& first,
                                                  SideTally& second, double& sq) {
    static_assert(!(has(kind, kWrites) && has(kind, kCompacts)));
    static_assert(!has(kind, kCompacts) || has(kind, kFiltered));
    constexpr bool back = has(kind, kBackward);
    constexpr bool aboveBack = aboveRunsBack(kind);
    constexpr bool belowBack = belowRunsBack(kind);
    const __m256d pivot = _mm256_set1_pd(t);
    const __m256d least = _mm256_set1_pd(window.least);
    const __m256d greatest = _mm256_set1_pd(window.greatest);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m128d sums = _mm_set_pd(second.sum, first.sum);
    __m128d sqLane = _mm_set_sd(sq);
    Count above1 = first.above, below1 = first.below, open1 = first.open;
    Count above2 = second.above, below2 = second.below, open2 = second.open;
    // In locals: the stores may alias anything, s too, as far as the compiler knows.
    PackedDest<back> work1(s.firstWork, open1), work2(s.secondWork, open2);
    SideDests<belowBack, aboveBack> dests1(s.firstBelow, below1, s.firstAbove, above1);
    SideDests<belowBack, aboveBack> dests2(s.secondBelow, below2, s.secondAbove, above2);
    // Where nothing is written the counts go in vector lanes (a true comparison
    // is -1 in each); where the split compacts, four more registers would push
    // the running sums out to the stack, so they count the masks' bits, as the
    // splits that write do. Those write no open values, so they count them in
    // lanes.
    __m256i numAbove1 = _mm256_setzero_si256(), numBelow1 = _mm256_setzero_si256();
    __m256i numAbove2 = _mm256_setzero_si256(), numBelow2 = _mm256_setzero_si256();
    __m256i numOpen1 = _mm256_setzero_si256(), numOpen2 = _mm256_setzero_si256();
    const Count taken = count - count % 4;
    for (Count i = 0; i < taken; i += 4) {
        const __m256d va = loadQuad<back>(a, i);
        __m256d vb = loadQuad<back>(b, i);
        if constexpr (has(kind, kFromInputs)) {
            vb = _mm256_xor_pd(vb, sign);  // -0.0 - q: the sign flipped, nothing else
        }
        if constexpr (has(kind, kSumsSq)) {
            sqLane = addInOrder(sqLane, vb);
        }
        const auto [up1, down1, in1] = aroundPivot<kind>(va, pivot, least, greatest);
        const auto [up2, down2, in2] = aroundPivot<kind>(vb, pivot, least, greatest);
        // The first side sums what is open and not below, the second what is
        // above; others add +0.0.
        __m256d added1 = _mm256_andnot_pd(down1, va);
        if constexpr (has(kind, kFiltered)) {
            added1 = _mm256_and_pd(added1, in1);
            if constexpr (has(kind, kCompacts)) {
                work1.put(va, _mm256_movemask_pd(in1));
                work2.put(vb, _mm256_movemask_pd(in2));
            } else if constexpr (has(kind, kWrites)) {
                numOpen1 = _mm256_sub_epi64(numOpen1, _mm256_castpd_si256(in1));
                numOpen2 = _mm256_sub_epi64(numOpen2, _mm256_castpd_si256(in2));
            } else {
                open1 += __builtin_popcount(_mm256_movemask_pd(in1));
                open2 += __builtin_popcount(_mm256_movemask_pd(in2));
            }
        }
        const __m256d added2 = _mm256_and_pd(up2, vb);
        // (a[i], b[i]) and (a[i + 2], b[i + 2]), then the values at i + 1 and i + 3.
        const __m256d even = _mm256_unpacklo_pd(added1, added2);
        const __m256d odd = _mm256_unpackhi_pd(added1, added2);
        sums = _mm_add_pd(sums, _mm256_castpd256_pd128(even));
        sums = _mm_add_pd(sums, _mm256_castpd256_pd128(odd));
        sums = _mm_add_pd(sums, _mm256_extractf128_pd(even, 1));
        sums = _mm_add_pd(sums, _mm256_extractf128_pd(odd, 1));
        if constexpr (has(kind, kWrites)) {
            dests1.put(va, _mm256_movemask_pd(down1), _mm256_movemask_pd(up1));
            dests2.put(vb, _mm256_movemask_pd(down2), _mm256_movemask_pd(up2));
        } else if constexpr (has(kind, kCompacts)) {
            above1 += __builtin_popcount(_mm256_movemask_pd(up1));
            below1 += __builtin_popcount(_mm256_movemask_pd(down1));
            above2 += __builtin_popcount(_mm256_movemask_pd(up2));
            below2 += __builtin_popcount(_mm256_movemask_pd(down2));
        } else {
            numAbove1 = _mm256_sub_epi64(numAbove1, _mm256_castpd_si256(up1));
            numBelow1 = _mm256_sub_epi64(numBelow1, _mm256_castpd_si256(down1));
            numAbove2 = _mm256_sub_epi64(numAbove2, _mm256_castpd_si256(up2));
            numBelow2 = _mm256_sub_epi64(numBelow2, _mm256_castpd_si256(down2));
        }
    }
    if constexpr (has(kind, kWrites)) {
        above1 = dests1.aboveCount();
        below1 = dests1.belowCount();
        above2 = dests2.aboveCount();
        below2 = dests2.belowCount();
        if constexpr (has(kind, kFiltered)) {
            open1 += laneSum(numOpen1);
            open2 += laneSum(numOpen2);
        }
    } else if constexpr (has(kind, kCompacts)) {
        open1 = work1.count();
        open2 = work2.count();
    } else {
        above1 += laneSum(numAbove1);
        below1 += laneSum(numBelow1);
        above2 += laneSum(numAbove2);
        below2 += laneSum(numBelow2);
    }
    first.above = above1;
    first.below = below1;
    second.above = above2;
    second.below = below2;
    if constexpr (has(kind, kFiltered)) {
        first.open = open1;
        second.open = open2;
    } else {
        first.open += taken;
        second.open += taken;
    }
    alignas(16) double values[2];
    _mm_store_pd(values, sums);
    first.sum = values[0];
    second.sum = values[1];
    if constexpr (has(kind, kSumsSq)) {
        sq = _mm_cvtsd_f64(sqLane);
    }
    return taken;
}
#endif

#ifdef DRAV_FAST_SEARCH_AVX2
// The rest of one side, four values at a time in one AVX2 register; in an
// iteration that writes, each destination's in one packed store as
// splitPacked writes them (and inside its destination for the same reason):
// above and below, or work where the split compacts. The side's sum
// (and sq) adds the four one at a time in order. Returns how many of the count
// values it took (all but the last count % 4).
template <SplitKind kind, SplitSide side>
__attribute__((target("avx2"))) Count restPacked(const double* values, Count count, double t,
                                                 const OpenInterval& window, double* above,
                                                 double* below, double* work, SideTally& tally,
                                                 double& sq) {
    static_assert(!(has(kind, kWrites) && has(kind, kCompacts)));
    constexpr bool negates = side == SplitSide::second && has(kind, kFromInputs);
    constexpr bool sumsSq = side == SplitSide::second && has(kind, kSumsSq);
    constexpr bool back = has(kind, kBackward);
    const __m256d pivot = _mm256_set1_pd(t);
    const __m256d least = _mm256_set1_pd(window.least);
    const __m256d greatest = _mm256_set1_pd(window.greatest);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m128d sum = _mm_set_sd(tally.sum);
    __m128d sqLane = _mm_set_sd(sq);
    Count numAbove = tally.above, numBelow = tally.below, numOpen = tally.open;
    PackedDest<back> workAt(work, numOpen);
    SideDests<belowRunsBack(kind), aboveRunsBack(kind)> dests(below, numBelow, above, numAbove);
    const Count taken = count - count % 4;
    for (Count i = 0; i < taken; i += 4) {
        __m256d v = loadQuad<back>(values, i);
        if constexpr (negates) {
            v = _mm256_xor_pd(v, sign);
        }
        if constexpr (sumsSq) {
            sqLane = addInOrder(sqLane, v);
        }
        const auto [up, down, open] = aroundPivot<kind>(v, pivot, least, greatest);
        if constexpr (has(kind, kFiltered)) {
            if constexpr (has(kind, kCompacts)) {
                workAt.put(v, _mm256_movemask_pd(open));
            } else {
                numOpen += __builtin_popcount(_mm256_movemask_pd(open));
            }
        }
        // The first side sums what is open and not below, the second what is above.
        const __m256d summed = side == SplitSide::first ? _mm256_andnot_pd(down, open) : up;
        sum = addInOrder(sum, _mm256_and_pd(summed, v));
        if constexpr (has(kind, kWrites)) {
            dests.put(v, _mm256_movemask_pd(down), _mm256_movemask_pd(up));
        } else {
            numAbove += __builtin_popcount(_mm256_movemask_pd(up));
            numBelow += __builtin_popcount(_mm256_movemask_pd(down));
        }
    }
    if constexpr (has(kind, kWrites)) {
        numAbove = dests.aboveCount();
        numBelow = dests.belowCount();
    }
    if constexpr (has(kind, kCompacts)) {
        numOpen = workAt.count();
    }
    tally.above = numAbove;
    tally.below = numBelow;
    tally.open = has(kind, kFiltered) ? numOpen : tally.open + taken;
    tally.sum = _mm_cvtsd_f64(sum);
    if constexpr (sumsSq) {
        sq = _mm_cvtsd_f64(sqLane);
    }
    return taken;
}
#endif

}  // namespace drav::kernel::fast_split
