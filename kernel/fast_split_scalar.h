// The fast search's splits a value at a time: the reference that every
// vectorized split (fast_split_sse2.h, fast_split_avx2.h) matches bit for bit,
// and the shape used where there is no SSE2 and for a few values. fast_split.h
// picks among them. What every shape keeps to:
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
// Every shape reads and stores through slot(), forward or, in a work array
// whose values run from its end, backward: the values, their order and so the
// sums' bits are the same either way.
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

}  // namespace drav::kernel::fast_split
