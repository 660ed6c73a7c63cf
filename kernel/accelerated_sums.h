// The plain sums of the accelerated search's decisions, u1 and u2 in set
// order as the plain split sums them: the last one kept where it summed the
// same values, else derived from the chain of the sum before on data that
// rise or fall (coupled_sums.h), else from the tree of summaries
// (set_order_sums.h), or, where that tree costs more, read from the open
// positions with the fast search's split; and the sums in original order that
// a decision over few values and a lower branch's commits take.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <limits>

#include "coupled_sums.h"
#include "fast_split.h"
#include "set_order_sums.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

// A side's plain sums in set order: from its blocks, and the last one kept,
// with the range of sorted positions [from, end) whose values it summed. Those
// positions keep their values while they stay below the side's end (only
// entries past the end are reordered), so the same range later sums the same
// values in the same order.
struct PlainSums {
    PlainSums(const OriginalOrder& source, double* storage, Count room, bool avx2)
        : blocks(source, storage, room), coupled(source), avx2(avx2) {}

    SetOrderSums blocks;
    CoupledSums coupled;
    bool avx2;  // reads may use AVX2
    // The last sum, over the sorted positions [from, end).
    struct Kept {
        bool valid = false;
        Count from = 0;
        Count end = 0;
        double sum = 0.0;
    } kept;
    // A chain is walked once the tree's sums cost `after` steps; whether one
    // was, and the sums derived since; an upper end of the open interval the
    // chains do not serve.
    struct Chains {
        Count after = 64;
        bool walked = false;
        Count derivedSinceWalk = 0;
        double uncoupled = std::numeric_limits<double>::quiet_NaN();
    } chains;
    // What the tree's last sum cost, and the reads since then: where the tree
    // costs more than reading the open positions, they are read instead, and
    // the tree is asked again now and then.
    struct Costs {
        Count treeWork = 0;
        Count treeWorkInAll = 0;
        Count treeSums = 0;
        Count readsSince = 0;
        Count reads = 0;  // in all
    } costs;
};

// Decisions whose plain sums hold at most this many values, on both sides
// together, take them directly: the top of a falling side, the pivots from
// the high end of zig-zag and organ-pipe input.
constexpr Count kDirectUpTo = 32;

inline bool isKept(const SortedSide& side, const PlainSums& sums, Count x) {
    return sums.kept.valid && sums.kept.from == x && sums.kept.end == side.end;
}

inline void keepSum(const SortedSide& side, PlainSums& sums, Count x, double sum) {
    sums.kept.valid = true;
    sums.kept.from = x;
    sums.kept.end = side.end;
    sums.kept.sum = sum;
}

// Both sides' plain sums around t read from their open positions in set
// order: the fast search's split, which writes nothing, the two sides' sums
// overlapping in one loop. A side of no length is not read.
fast_split::Tallies readAboveSums(const SortedSide& first, Count len1, const SortedSide& second,
                                  Count len2, const OpenInterval& open, double t, bool avx2);

// Whether the side's next plain sum reads its open positions rather than the
// tree: where the tree's last sum cost more than a quarter of such a read,
// except every kReadsBetweenTries-th time. The tree's first sum learns every
// node it meets, so the second tells what a sum costs.
bool reads(SortedSide& side, const PlainSums& sums, const OpenInterval& open);

// A side's plain sum around the pivot t, over its open values in set order:
// the first side sums those at or above t (sorted positions from x on), the
// second (b = -q) those above it; mayRead false keeps it from reading the
// open positions (bracket ends, which the tree serves better).
double aboveSum(SortedSide& side, PlainSums& sums, Count x, const OpenInterval& open, double t,
                bool mayRead = true);

// Whether a side's values can be read in original order: by their order, or
// through index[] until the tree of plain sums takes its storage.
inline bool positionsKnown(const SortedSide& side, const PlainSums& sums) {
    return side.positions != Positions::indexed || !sums.blocks.started();
}

// The sequential sum, from +0.0, of value[from, to) in original order on a
// side whose values arrived rising (read forward) or falling (backward); an
// indexed side's range is taken in the order it holds.
inline double sumInOrder(const SortedSide& side, Count from, Count to) {
    double sum = 0.0;
    if (side.positions == Positions::falling) {
        for (Count k = to; k > from; --k) {
            sum += side.value[k - 1];
        }
        return sum;
    }
    for (Count k = from; k < to; ++k) {
        sum += side.value[k];
    }
    return sum;
}

// The plain sum, from +0.0 in original order, of the few values
// value[x, end) (at most kDirectUpTo; end the side's unless given), leaving
// the side as it is.
inline double fewInOriginalOrder(const SortedSide& side, Count x, Count end) {
    if (side.positions != Positions::indexed) {
        return sumInOrder(side, x, end);
    }
    // Sorted by position: an insertion sort of a few.
    double at[kDirectUpTo];
    double v[kDirectUpTo];
    Count len = 0;
    for (Count k = x; k < end; ++k, ++len) {
        Count j = len;
        for (; j > 0 && at[j - 1] > side.index[k]; --j) {
            at[j] = at[j - 1];
            v[j] = v[j - 1];
        }
        at[j] = side.index[k];
        v[j] = side.value[k];
    }
    double sum = 0.0;
    for (Count k = 0; k < len; ++k) {
        sum += v[k];
    }
    return sum;
}
inline double fewInOriginalOrder(const SortedSide& side, Count x) {
    return fewInOriginalOrder(side, x, side.end);
}

// The sums that a lower branch commits, in original order, as the plain split
// sums them: a range that is small against the side's span of original
// positions, sorted by position and summed, while the side still has its
// positions; else the plain sums around t.
double committedSum(SortedSide& side, PlainSums& sums, Count x, const OpenInterval& open, double t);

}  // namespace drav::kernel::accelerated
