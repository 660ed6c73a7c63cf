// The plain sums of one side for pivots one after another, each derived from
// the one before: the accelerated search's evaluation of D where neither a
// bound nor a bracket decides, on sorted data whose values lie close together
// against their size (offsets such as time stamps, every double from 1 on,
// integers near 2^53).
//
// The plain sum adds the values v with least <= v <= greatest, in input order,
// from +0.0: a chain of roundings. Where the values fall along the input,
// raising least drops the chain's last values, and each of those steps is
// undone: inside a binade the step added the multiple of the grid nearest the
// value, unless the exact sum was a tie, whose way of rounding is kept. Where the values of the
// chain rise along the input and are positive, raising least drops the chain's first values, and
// the new chain C' runs beside the old one C, below it: whenever both lie in
// one binade, whose grid g both are multiples of, each adds the same multiple
// of g for the same value, so C - C' stays what it is, but at a tie (the exact
// sum halfway between two multiples of g) where (C - C') / g is odd: there
// each rounds to the even multiple, which are the two different ones, and
// C - C' moves by g to an even multiple of g. So C' follows from C by walking
// only where the two lie in different binades, a few values past each place
// where C enters a binade, and by the ties of C inside each binade: C is kept
// as the binades it passes (where it enters each, its sums there and on
// leaving) and its ties with the way each rounded. The new chain is kept the
// same way, so the next one follows from it. Every sum is the plain one, to the
// bit.
//
// It takes no memory beyond itself: a chain that passes more binades, or holds
// more ties, than it has room for is not kept, and its sums are taken another
// way.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <cstdint>

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

class CoupledSums {
   public:
    static constexpr Count kMostBinades = 96;
    static constexpr Count kMostTies = 512;

    explicit CoupledSums(const OriginalOrder& source) : source_(source) {}

    // The sum, from +0.0 in input order, of the values v of every position
    // with least <= v <= greatest, with the plain search's bits, where it
    // follows from the chain kept (the same greatest, a least no lower, and
    // at most a few values dropped from its front, or from its end where it
    // falls): true with the sum in out.
    bool derived(double least, double greatest, double& out);

    // The same sum, walked over every position, and kept for those that
    // follow, where the chain rises or falls, its values are positive and normal, its
    // sum is finite and it fits: true with the sum in out.
    bool walked(double least, double greatest, double& out);

    // Whether a chain is kept.
    bool keeps() const { return kept_; }

   private:
    // Where the chain lies in one binade of exponent `exponent`: from
    // position `enter`, where its sum was `in`, up to just before the next
    // binade's enter, where it was `out`; its ties inside the binade are
    // ties_[tieBegin, tieEnd).
    struct Binade {
        Count enter;
        double in;
        double out;
        Count tieBegin;
        Count tieEnd;
        int exponent;
    };
    // A tie of the chain at a position: the exact sum halfway between two
    // multiples of the grid, rounded to the upper one (up) or the lower one.
    struct Tie {
        Count at;
        bool up;
    };
    // A chain: its binades and ties.
    struct Chain {
        Binade binades[kMostBinades];
        Tie ties[kMostTies];
        Count binadeCount = 0;
        Count tieCount = 0;
        bool full = false;  // ran out of room

        void clear() {
            binadeCount = 0;
            tieCount = 0;
            full = false;
        }
        // The step at position i took the sum from s to r, exactly s + v =
        // r + e: a new binade where r's exponent differs from the last one's
        // (or at the start), else a tie where |e| is half a grid step.
        void step(Count i, double s, double r, double e);
        // The sum s plus the value v at position i, with its step kept.
        double add(Count i, double s, double v);
        void finish(double s) {
            if (binadeCount > 0) {
                binades[binadeCount - 1].out = s;
            }
        }
    };

    bool picked(double v) const { return least_ <= v && v <= greatest_; }
    // derived() for a chain whose values fall along the input: raising least
    // drops its last values, each step undone from the binades and ties.
    bool withoutLast(double least, double& out);

    OriginalOrder source_;
    double least_ = 0.0;
    double greatest_ = 0.0;
    bool kept_ = false;
    Count last_ = 0;     // the chain's last position
    bool rises_ = true;  // its values rise along the input, else fall
    Chain chains_[2];
    int current_ = 0;
};

}  // namespace drav::kernel::accelerated
