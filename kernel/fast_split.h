// The fast search's splits: one iteration's tallies of both sides around the
// pivot t, as the plain split finds them, bit for bit.
//
// - Splits are branch-free: a value is written to both destinations and each
//   count advances by its comparison, so only the destination whose count moved
//   keeps the value (the next write overwrites it in the other).
// - Both sides are split in one loop, so that their sums, each a chain of
//   additions that must stay sequential, overlap instead of following each other.
//   With SSE2 a value of each side shares one register, each lane doing its own
//   side's IEEE additions in order. Where the processor has AVX2, iterations
//   take four values of each side, each destination's (where they write) in
//   one packed store, their sums still added one value per side in order.
// - A value that does not enter a sum is added as +0.0 instead of being skipped,
//   which leaves the sum's bits as they are: a sum that starts at +0.0 is never
//   -0.0 (an IEEE sum is -0.0 only when both terms are -0.0), and s + 0.0 has the
//   bits of s for every s but -0.0. Adding +0.0 to -0.0 would give +0.0, which is
//   why no sum here may start anywhere but at +0.0.
//
// One shape per instruction set: a value at a time (takeOne, where there is no
// SSE2 and for a few values); SSE2, a value of each side in one register
// (splitPairs) and, once the shorter side has run out, two values of the
// longer one (splitRest); AVX2, four values of each side (splitPacked) and,
// in iterations that write, four of the longer one's rest (restPacked).
// split() puts them together. Every shape reads and stores through slot(),
// forward or, in a work array whose values run from its end, backward: the
// values, their order and so the sums' bits are the same either way.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "bit_cast.h"
#include "search_rule.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRAV_FAST_SEARCH_SSE2 1
#endif
// GCC and Clang can compile one function for AVX2 and pick it at run time.
#if defined(DRAV_FAST_SEARCH_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DRAV_FAST_SEARCH_AVX2 1
#endif

namespace drav::kernel::fast_split {

// Below this many values on the shorter side, both sides are split a value at a
// time.
constexpr Count kFewPairs = 8;

// What one split has found on one side so far (the counts of values above,
// below and open, and the side's sum); completed into a Tally at the end.
struct SideTally {
    Count above = 0;
    Count below = 0;
    Count open = 0;
    double sum = 0.0;  // must start at +0.0: see the file's head
};

enum class SplitSide { first, second };

// v when keep holds, else +0.0 (the all-zero bit pattern), by masking its bits:
// compilers turn the plain conditional into a branch, mispredicted on every
// other value of a random input.
inline double keptOrZero(double v, bool keep) {
    return drav::kernel::bitCast<double>(drav::kernel::bitCast<std::uint64_t>(v) &
                                         (std::uint64_t{0} - keep));
}

// Slot k of values read, or of a destination, forward or backward from p.
template <bool back, typename T>
inline T* slot(T* p, Count k) {
    if constexpr (back) {
        return p - k;
    } else {
        return p + k;
    }
}

// One value of one side, split around t. With writes the value goes to both
// destinations and the counts, advanced by the comparisons, say which of them
// keeps it; no branch depends on the data. A value that is not open is written
// too but counted nowhere, so that the next value overwrites it.
//
// In place: above or below may be the array the values are read from, since the
// value read at position k is written at a position no greater than k.
template <SplitSide side, bool writes, bool aboveBack = false, bool belowBack = false>
inline void takeOne(SideTally& s, double v, bool open, double t, double* above, double* below) {
    const bool up = open & (v > t);
    const bool down = open & (t > v);
    if constexpr (writes) {
        *slot<aboveBack>(above, s.above) = v;
        *slot<belowBack>(below, s.below) = v;
    }
    s.above += up;
    s.below += down;
    s.open += open;
    // The first side sums its above and neither values, the second its above
    // values; every other value adds +0.0, which changes no bit of the sum.
    const bool summed = side == SplitSide::first ? open & !down : up;
    s.sum = s.sum + keptOrZero(v, summed);
}

// b = -q[j], by subtracting from -0.0: it flips the sign exactly, zeros included.
inline double negated(double v) { return -0.0 - v; }

// How a split reads its values: a set of the flags below. (A set of flags
// rather than a struct of bools, since a template parameter of class type
// needs C++20 and the kernel builds as C++17.)
using SplitKind = unsigned;
// The second side's values are -q[j], not values in scratch.
constexpr SplitKind kFromInputs = 1;
// Only values inside the window are open.
constexpr SplitKind kFiltered = 2;
// Every second-side value is also summed into sq.
constexpr SplitKind kSumsSq = 4;
// The open values are written to scratch.
constexpr SplitKind kWrites = 8;
// The open values are written, in order, to their side's work array
// (Scratch's firstWork and secondWork) at the count of open values before
// them: the next iteration reads them there instead of the inputs. In place
// too: the value at position k goes to a position no greater than k.
constexpr SplitKind kCompacts = 16;
// Every value read lies at or below the window's greatest, or is NaN (resp. at
// or above its least): only the other end filters. With kFiltered.
constexpr SplitKind kLowEnd = 32;
constexpr SplitKind kHighEnd = 64;

// The values are read backward: value i of a side at values[-i], from the
// last position of a work array down. What the split keeps in place there,
// the values below the pivot or every open one where it compacts, runs
// backward too, from that last position.
constexpr SplitKind kBackward = 128;
// With kWrites into a work array: the values above the pivot go to the other
// end of the side's array and run the other way, so that both kept sets fit
// beside the values still to be read.
constexpr SplitKind kTwoEnded = 256;

constexpr bool has(SplitKind kind, SplitKind flag) { return (kind & flag) != 0; }

constexpr bool belowRunsBack(SplitKind kind) { return has(kind, kBackward); }
constexpr bool aboveRunsBack(SplitKind kind) {
    return has(kind, kBackward) != has(kind, kTwoEnded);
}

constexpr SplitKind kScratch = kWrites;
// The first iteration reads the inputs, where every value is open (NaNs too).
constexpr SplitKind kFirstInPlace = kFromInputs | kSumsSq;
constexpr SplitKind kFirstCopied = kFromInputs | kSumsSq | kWrites;
// Later iterations that read the inputs find the open values in the window.
constexpr SplitKind kLaterInPlace = kFromInputs | kFiltered;
constexpr SplitKind kLaterCopied = kFromInputs | kFiltered | kWrites;
// Iterations that keep the open values in the work arrays: the first reads
// the inputs, the others the work arrays themselves, and each filters the
// values of the one before (the window has moved since) and keeps its own.
constexpr SplitKind kInputsToWork = kFromInputs | kFiltered | kCompacts;
constexpr SplitKind kWork = kFiltered | kCompacts;

// Value i of one side, read and split as kind says.
template <SplitKind kind, SplitSide side>
inline void takeAt(const double* values, Count i, double t, const OpenInterval& window,
                   const Scratch& s, SideTally& tally, double& sq) {
    constexpr bool back = has(kind, kBackward);
    double v = *slot<back>(values, i);
    if constexpr (side == SplitSide::second && has(kind, kFromInputs)) {
        v = negated(v);
    }
    if constexpr (side == SplitSide::second && has(kind, kSumsSq)) {
        sq = sq + v;
    }
    const bool open = !has(kind, kFiltered) || window.contains(v);
    if constexpr (has(kind, kCompacts)) {
        double* work = side == SplitSide::first ? s.firstWork : s.secondWork;
        *slot<back>(work, tally.open) = v;
    }
    constexpr bool writes = has(kind, kWrites);
    constexpr bool aboveBack = aboveRunsBack(kind);
    constexpr bool belowBack = belowRunsBack(kind);
    if constexpr (side == SplitSide::first) {
        takeOne<side, writes, aboveBack, belowBack>(tally, v, open, t, s.firstAbove, s.firstBelow);
    } else {
        takeOne<side, writes, aboveBack, belowBack>(tally, v, open, t, s.secondAbove,
                                                    s.secondBelow);
    }
}

// Both sides a value at a time, where there is no SSE2 and for a few values,
// where setting up the registers would cost more than it saves.
template <SplitKind kind>
void splitOneByOne(const double* a, const double* b, Count count, double t,
                   const OpenInterval& window, const Scratch& s, SideTally& first,
                   SideTally& second, double& sq) {
    for (Count i = 0; i < count; ++i) {
        takeAt<kind, SplitSide::first>(a, i, t, window, s, first, sq);
        takeAt<kind, SplitSide::second>(b, i, t, window, s, second, sq);
    }
}

#ifdef DRAV_FAST_SEARCH_SSE2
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
#endif

// The split of both sides in one loop for their first `count` values each: a[i]
// on the first side, b[i] (or -b[i] from the inputs) on the second. Their sums
// are two independent chains of additions; side by side they overlap. With SSE2
// (every x86-64 processor) a value of each side shares one register, so each
// comparison and each addition serves both sides at once; the additions stay
// the same IEEE additions, one per lane.
template <SplitKind kind>
void splitPairs(const double* a, const double* b, Count count, double t, const OpenInterval& window,
                const Scratch& s, SideTally& first, SideTally& second, double& sq) {
#ifdef DRAV_FAST_SEARCH_SSE2
    constexpr bool back = has(kind, kBackward);
    constexpr bool aboveBack = aboveRunsBack(kind);
    constexpr bool belowBack = belowRunsBack(kind);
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
            _mm_store_sd(slot<aboveBack>(s.firstAbove, above1), v);
            _mm_store_sd(slot<belowBack>(s.firstBelow, below1), v);
            _mm_storeh_pd(slot<aboveBack>(s.secondAbove, above2), v);
            _mm_storeh_pd(slot<belowBack>(s.secondBelow, below2), v);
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
#else
    splitOneByOne<kind>(a, b, count, t, window, s, first, second, sq);
#endif
}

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

// The rest of one side once the other has run out: count values, two of them
// per SSE2 register. The side's sum (and sq) still adds them one at a time in
// order, the first lane before the second; the comparisons and counts serve two
// values at once. In place as takeOne is: both values are read before either
// is written. With wide, restPacked takes four values at a time first.
template <SplitKind kind, SplitSide side>
void splitRest(const double* values, Count count, double t, const OpenInterval& window,
               const Scratch& s, SideTally& tally, double& sq, bool wide) {
    Count i = 0;
#ifdef DRAV_FAST_SEARCH_SSE2
    double* above = side == SplitSide::first ? s.firstAbove : s.secondAbove;
    double* below = side == SplitSide::first ? s.firstBelow : s.secondBelow;
    double* work = side == SplitSide::first ? s.firstWork : s.secondWork;
#ifdef DRAV_FAST_SEARCH_AVX2
    if (wide) {
        i = restPacked<kind, side>(values, count, t, window, above, below, work, tally, sq);
    }
#endif
    const Count packed = i;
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
        tally.open += i - packed;
    }
    tally.sum = _mm_cvtsd_f64(sum);
    if constexpr (sumsSq) {
        sq = _mm_cvtsd_f64(sqLane);
    }
#endif
    (void)wide;
    for (; i < count; ++i) {
        takeAt<kind, side>(values, i, t, window, s, tally, sq);
    }
}

struct Tallies {
    Tally first;
    Tally second;
};

inline Tally completed(const SideTally& s) {
    Tally r;
    r.above = s.above;
    r.below = s.below;
    r.neither = s.open - s.above - s.below;
    r.aboveSum = s.sum;
    return r;
}

// One iteration's split: a[0..len1) on the first side, b[0..len2) on the
// second (in scratch, or -q from the inputs), both sides together as far as the
// shorter goes, then the rest of the longer one.
template <SplitKind kind>
Tallies split(const double* a, Count len1, const double* b, Count len2, double t,
              const OpenInterval& window, const Scratch& s, double& sq, bool wide) {
    SideTally first;
    SideTally second;
    const Count both = std::min(len1, len2);
    Count done = 0;
    if (both < kFewPairs) {
        splitOneByOne<kind>(a, b, both, t, window, s, first, second, sq);
        done = both;
    }
#ifdef DRAV_FAST_SEARCH_AVX2
    if (wide && done < both) {
        done = splitPacked<kind>(a, b, both, t, window, s, first, second, sq);
    }
#endif
    constexpr bool back = has(kind, kBackward);
    splitPairs<kind>(slot<back>(a, done), slot<back>(b, done), both - done, t, window, s, first,
                     second, sq);
    splitRest<kind, SplitSide::first>(slot<back>(a, both), len1 - both, t, window, s, first, sq,
                                      wide);
    splitRest<kind, SplitSide::second>(slot<back>(b, both), len2 - both, t, window, s, second, sq,
                                       wide);
    return {completed(first), completed(second)};
}

}  // namespace drav::kernel::fast_split
