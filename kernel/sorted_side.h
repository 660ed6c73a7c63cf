// One side of the accelerated search: its open values sorted by value, with
// their original positions, and the rounded sums of them it keeps up to date.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search_rule.h"

namespace drav::kernel::accelerated {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A side's values in their original order: p itself, or b = -q computed from q.
struct OriginalOrder {
    const double* data;
    Count len;
    bool negated;

    double at(Count i) const { return negated ? -0.0 - data[i] : data[i]; }
};

// A rounded sum with a bound on its distance from the exact one:
// |sum - exact| <= error.
struct Approx {
    double sum = 0.0;
    double error = 0.0;
};

// The sum and the magnitude sum of some finite values, both rounded.
struct Sums {
    Approx value;
    Approx magnitude;
};

// How a side's sorted values map to their original positions: through
// index[], or, for values that arrived rising or falling, by their order alone
// (index[] is then not written: a side's values in original order are its
// sorted values forward or backward; equal values are the same values whatever
// their positions).
enum class Positions { indexed, rising, falling };

// What a caller already knows of an input's whole order: whether it rises or
// falls throughout (risesOrFalls below), so that it is not read again for it.
enum class KnownOrder { unknown, risesOrFalls, neither };

// One side's open values: value[begin, end) sorted ascending, with index[k] the
// original position of value[k] where positions says so. The infinite values
// sit at both ends of the sorted array, outside [finiteBegin, finiteEnd);
// totals covers the finite open values only.
struct SortedSide {
    OriginalOrder source;
    double* value;
    double* index;
    Positions positions = Positions::indexed;
    KnownOrder order = KnownOrder::unknown;  // of source's whole input
    // No two of the sorted values equal (known only for values gathered as
    // one range of positions; false where not known).
    bool distinct = false;
    // Room for as many doubles as source.len that the gathering may use, or
    // null.
    double* spare = nullptr;
    Count begin = 0;
    Count end = 0;
    Count finiteBegin = 0;
    Count finiteEnd = 0;
    Sums totals;
    // Original positions: before next nothing is open any more (the interval
    // only shrinks), and nothing from last on.
    Count next = 0;
    Count last = 0;

    Count size() const { return end - begin; }
};

// The first position in [from, to) whose value fails pred, where pred holds on
// a prefix. Probing from both ends at doubling distances before bisecting makes
// a position k values from either end cost O(log k): the pivots of sorted
// inputs lie near an end of their range.
template <class Pred>
Count partitionPoint(const double* v, Count from, Count to, Pred pred) {
    Count a = from;  // the answer lies in [a, b]
    Count b = to;
    for (Count step = 1; b - a > 2 * step; step *= 2) {
        const Count i = a + step - 1;
        if (!pred(v[i])) {
            b = i;
            break;
        }
        a = i + 1;
        const Count j = b - step;  // b - a > step, so a < j < b
        if (pred(v[j])) {
            a = j + 1;
            break;
        }
        b = j;
    }
    return static_cast<Count>(std::partition_point(v + a, v + b, pred) - v);
}

// Whether v[0, len) never falls, or never rises, with no NaN (which neither
// way allows: from two values on, every value is compared): read until both
// ways are ruled out, which random order shows within a few values.
inline bool risesOrFalls(const double* v, Count len) {
    if (len == 1) {
        return v[0] == v[0];
    }
    bool rises = true;
    bool falls = true;
    // In blocks, compared two at a time: the first of 16 values, which rules
    // both ways out for random order (a first block of 256 took some 7 % of a
    // call of 10^3 values), each next one twice as long up to 256.
    Count block = 16;
    for (Count from = 1; from < len && (rises || falls);
         from += block, block = std::min<Count>(2 * block, 256)) {
        const Count to = std::min(len, from + block);
        Count i = from;
        unsigned up = 1;
        unsigned down = 1;
#if defined(__SSE2__)
        __m128d ups = _mm_castsi128_pd(_mm_set1_epi32(-1));
        __m128d downs = ups;
        for (; i + 2 <= to; i += 2) {
            const __m128d before = _mm_loadu_pd(v + i - 1);
            const __m128d after = _mm_loadu_pd(v + i);
            ups = _mm_and_pd(ups, _mm_cmple_pd(before, after));
            downs = _mm_and_pd(downs, _mm_cmple_pd(after, before));
        }
        up = _mm_movemask_pd(ups) == 3 ? 1u : 0u;
        down = _mm_movemask_pd(downs) == 3 ? 1u : 0u;
#endif
        for (; i < to; ++i) {
            up &= v[i - 1] <= v[i] ? 1u : 0u;
            down &= v[i] <= v[i - 1] ? 1u : 0u;
        }
        rises = rises && up != 0;
        falls = falls && down != 0;
    }
    return rises || falls;
}

// Whether v[0, len) is two runs that each rise or fall throughout, with no
// NaN: one after the other (organ-pipe order, the turn where the first stops)
// or interleaved at even and odd positions (zig-zag order). Random order
// shows within a few values that it is neither.
inline bool twoRuns(const double* v, Count len) {
    if (len < 4) {
        return false;
    }
    // One after the other: the longest rising or falling start, then the rest.
    Count turn = 1;
    const bool startRises = v[0] <= v[1];
    while (turn < len && (startRises ? v[turn - 1] <= v[turn] : v[turn] <= v[turn - 1])) {
        ++turn;
    }
    if (turn > 1 && turn < len && v[turn - 1] == v[turn - 1] &&
        risesOrFalls(v + turn, len - turn)) {
        return true;
    }
    // Interleaved: every other value, from 0 and from 1.
    const auto strided = [&](Count from) {
        bool rises = true;
        bool falls = true;
        for (Count i = from + 2; i < len && (rises || falls); i += 2) {
            rises = rises && v[i - 2] <= v[i];
            falls = falls && v[i] <= v[i - 2];
        }
        return rises || falls;
    };
    return strided(0) && strided(1);
}

// The original-order position of the next pivot from this side.
inline Count nextOpen(SortedSide& side, const OpenInterval& open) {
    while (!open.contains(side.source.at(side.next))) {
        ++side.next;
    }
    return side.next;
}

// Moves a side's last back past positions that are open no longer.
inline void trimLast(SortedSide& side, const OpenInterval& open) {
    while (side.last > side.next && !open.contains(side.source.at(side.last - 1))) {
        --side.last;
    }
}

// Where the pivot falls in a side: [begin, equalBegin) below it, [equalBegin,
// equalEnd) equal to it, [equalEnd, end) above it.
struct Cut {
    Count equalBegin;
    Count equalEnd;
};

inline Cut cutAt(const SortedSide& side, double t) {
    const Count eb =
        partitionPoint(side.value, side.begin, side.end, [t](double v) { return v < t; });
    // Few values equal the pivot as a rule: step past them one by one first.
    Count ee = eb;
    for (int k = 0; k < 4 && ee < side.end && !(t < side.value[ee]); ++k) {
        ++ee;
    }
    if (ee < side.end && !(t < side.value[ee])) {
        ee = partitionPoint(side.value, ee, side.end, [t](double v) { return !(t < v); });
    }
    return {eb, ee};
}

// Where a double t falls in the sides, and where its u1 and u2 would begin:
// the first side's values from u1From on are at or above t, the second
// side's from u2From on above it.
struct Place {
    Count u1From;
    Count u2From;
};

inline Place placeOf(const SortedSide& first, const SortedSide& second, double t) {
    return {
        partitionPoint(first.value, first.begin, first.end, [t](double v) { return v < t; }),
        partitionPoint(second.value, second.begin, second.end, [t](double v) { return !(t < v); })};
}

// The next pivot from the first side: the first open value in original
// order, which on a side whose values arrived falling is its greatest (its
// next stays behind: nextOpen catches up once).
inline double firstPivot(SortedSide& first, const OpenInterval& open) {
    return first.positions == Positions::falling ? first.value[first.end - 1]
                                                 : first.source.at(nextOpen(first, open));
}

}  // namespace drav::kernel::accelerated
