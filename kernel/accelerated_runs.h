// Runs of the accelerated search: after an upper branch, a bracket from its
// pivot to the run's 1st, 2nd, 4th, ... pivot ahead proves every pivot inside
// it upper at once, from the plain sums at both ends or from bounded sums
// where the bounds decided; the proved pivots are then taken one after another
// without an iteration's work. Iterations whose pivot is the first side's
// greatest open value, or its least right after one, run the same way.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include "accelerated_proofs.h"
#include "accelerated_search.h"
#include "accelerated_sums.h"
#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

// Brackets that prove fewer pivots than this do not pay for the tries; the
// most upper branches the bounds prove between two tries of brackets that
// decided little.
constexpr Count kRunWorthBrackets = 4;
constexpr Count kMostBracketBackOff = 1024;

// After an upper branch at t whose D came from its plain sums (at), how far
// the run of upper branches from t reaches: every later pivot up to the
// double returned goes upper too (NaN: none proved). signOverRun proves it
// for all pivots between t and a bracket's far end at once, from the plain
// sums at both ends. Brackets reach 1, 2, 4, ... pivots further until one
// decides nothing; between the last that decided and that one, the furthest
// value of a side that still decides is found by bisection. Each bracket
// costs the two plain sums at its far end.
double upperRunThrough(SortedSide& first, PlainSums& sums1, SortedSide& second, PlainSums& sums2,
                       const OpenInterval& open, const SearchResult& r, Count n, const RunEnd& at,
                       Place from, AcceleratedStats& stats);

// The near end of a bracket of upper branches whose sign the bounds proved:
// the pivot's evidence and what the bounds knew of its sums, enclosed once a
// bracket is worth trying (false where an enclosure cannot be told).
struct NearEnd {
    const Evidence& e;
    const Known& known1;
    const Known& known2;

    bool enclose(RunEnd& at, BoundedEnd& sums) const {
        at.t = e.t;
        at.c1 = e.c1;
        at.c2 = e.c2;
        sums = {e.t, e.c1, e.c2, known1.sums, known2.sums, e.terms1, e.terms2};
        return enclosure(known1, e.part1, e.terms1, at.u1) &&
               enclosure(known2, e.part2, e.terms2, at.u2);
    }
};

// The same after an upper branch at t whose sign the bounds proved, from
// brackets whose ends enclose the plain sums with error bounds (the near
// end's as nearEnd gives them, once a bracket is worth trying; t lies at
// from in the sides), at the cost of summing the values between:
// brackets of 1, 2, 4, ... pivots until one decides nothing, and the last
// that decided is the run. Sorted data with no rounding at stake then costs
// a few additions a pivot instead of an iteration. A bracket over many more
// values than pivots is not tried: its sums would cost more than the
// iterations it saves.
double boundedUpperRunThrough(SortedSide& first, SortedSide& second, const OpenInterval& open,
                              const SearchResult& r, Count n, double t, Place from,
                              const NearEnd& nearEnd, AcceleratedStats& stats, Count& covered);

// Takes every pivot from here on up to through as an upper branch, as a
// proved run lets it (upperRunThrough), without the work of an iteration:
// each pivot is found as every iteration finds it, its split's counts come
// from where it falls in the sorted sides, and the sides' totals are taken
// once, at the end, for all the values the run dropped. Returns whether stop
// asked to stop, after the iteration it asked it after.
bool applyUpperRun(SortedSide& first, SortedSide& second, SearchProgress& progress, double through,
                   AcceleratedStats& stats, ReadRule* stop);

// Iterations whose pivot is the greatest or the least open value of the
// first side, one after another with only the work such a pivot needs
// (descending input, zig-zag, the falling half of organ-pipe): at the top,
// the plain D from its plain sums over the few values at or above the pivot
// (its copies, the second side's values above it), summed directly, taken
// where it goes lower; at the bottom, right after such a lower branch, an
// upper branch where the bounds prove it, with the side's totals as they
// stand. Stops at the first iteration it does not take that way, which the
// caller's loop then runs. Returns whether stop asked to stop, after the
// iteration it asked it after.
bool applyEndRun(SortedSide& first, SortedSide& second, const PlainSums& sums2,
                 const OpenInterval& open, SearchResult& r, Count n, SearchProgress& progress,
                 AcceleratedStats& stats, ReadRule* stop);

}  // namespace drav::kernel::accelerated
