// The plain search's sums over one side's open values, in set order, without
// reading every value: the accelerated search's evaluation of D where no bound
// proves its sign.
//
// The plain sum adds the values v with least <= v <= greatest, in input order,
// from +0.0. While the running sum s stays inside one binade [2^E, 2^(E+1)) of
// magnitudes, every addition rounds to one grid, g = 2^(E-52): fl(s + v) =
// s + (v rounded to a multiple of g), s being a multiple of g, unless v lies
// exactly halfway between two multiples, where the tie goes to the even one and
// so depends on s. So a run of values that brings no tie, and whose rounded
// values cannot carry s out of its binade, adds exactly the sum of its rounded
// values, which does not depend on s: that sum, a multiple of g, is exact in one
// double and one addition. The input is cut into blocks of positions; each
// block keeps that sum for the values it held under the filter and the grid of
// its last use. A later sum reuses it while the filter picks the same values of
// the block and s enters in the same binade, and adds the block's values one
// by one otherwise (and keeps what it learns for the next time). Sorted and
// similar orders keep an open set in a few runs of positions, so most blocks
// are reused; the result is the plain sum's, to the bit, whatever the order.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

class SetOrderSums {
   public:
    // The blocks of one side: a fixed number, on the stack with the search.
    static constexpr Count kBlocks = 512;
    static constexpr Count kLeastBlock = 64;

    explicit SetOrderSums(const OriginalOrder& source);

    // The sum, from +0.0 and in input order, of the values v of positions
    // [from, to) with least <= v <= greatest, with the plain search's bits.
    double sum(Count from, Count to, double least, double greatest);

   private:
    struct Block {
        // The filter it was last used with picked the values in [minIn, maxIn]
        // (none if minIn > maxIn) and left out gapLo and gapHi, the nearest
        // values of the block below and above them (NaN where none).
        double gapLo;
        double gapHi;
        double minIn;
        double maxIn;
        // For a running sum in the binade of exponent exponent: the sum of the
        // picked values rounded to its grid, and the sum of their magnitudes
        // (how far the running sum can move inside the block).
        double rounded;
        double spread;
        int exponent;
        bool known;     // the filter part holds
        bool summable;  // rounded and spread hold for exponent
    };

    double walk(double s, Count from, Count to, double least, double greatest) const;
    void learn(Block& block, Count from, Count to, double least, double greatest, int exponent);

    OriginalOrder source_;
    Count length_;  // positions a block holds
    Block blocks_[kBlocks];
};

}  // namespace drav::kernel::accelerated
