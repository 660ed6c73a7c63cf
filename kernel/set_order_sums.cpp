// The plain sums in set order from block summaries (set_order_sums.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <cstdint>
#include <limits>

#include "bit_cast.h"
#include "set_order_sums.h"

namespace drav::kernel::accelerated {
namespace {

constexpr int kNoBinade = -100000;

// The exponent E of s's binade when s is a normal double (2^E <= |s| <
// 2^(E+1)); kNoBinade for zeros, subnormals, infinities and NaN, where no grid
// holds for a whole binade that a block could use.
int binadeOf(double s) {
    const auto bits = drav::kernel::bitCast<std::uint64_t>(s);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    return biased == 0 || biased == 0x7ff ? kNoBinade : biased - 1023;
}

// 2^e for a normal double's exponent range (-1022 <= e <= 1023), from its
// bits: no library call in the search's loop.
double powerOfTwo(int e) {
    return drav::kernel::bitCast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

}  // namespace

SetOrderSums::SetOrderSums(const OriginalOrder& source) : source_(source) {
    const Count perBlock = (source.len + kBlocks - 1) / kBlocks;
    length_ = perBlock > kLeastBlock ? perBlock : kLeastBlock;
    for (Block& b : blocks_) {
        b.known = false;
        b.summable = false;
    }
}

double SetOrderSums::walk(double s, Count from, Count to, double least, double greatest) const {
    // Adding +0.0 for a value left out keeps s's bits: a sum from +0.0 is never
    // -0.0.
    for (Count i = from; i < to; ++i) {
        const double v = source_.at(i);
        s = s + ((least <= v) & (v <= greatest) ? v : 0.0);
    }
    return s;
}

void SetOrderSums::learn(Block& block, Count from, Count to, double least, double greatest,
                         int exponent) {
    // NaN stands for no such value: the comparisons in sum() then hold.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    double gapLo = none;
    double gapHi = none;
    double minIn = kInf;
    double maxIn = -kInf;
    // Rounding v to the grid g = 2^(exponent-52): (v + c) - c with c =
    // 1.5 * 2^exponent, exact for |v| <= 2^(exponent-2), where v + c lies in c's
    // binade with spacing g (and ties go to even multiples of g, which is why
    // a tie makes the block unusable here). The rounded values are multiples
    // of g; while their magnitudes add up to at most 2^(exponent-1) every
    // partial sum of them is exact.
    const bool gridded = exponent != kNoBinade;
    // The grid is 2^-1074 or coarser: exponent >= -1022.
    const double c = gridded ? 1.5 * powerOfTwo(exponent) : 0.0;
    const double halfGrid = gridded ? std::ldexp(1.0, exponent - 53) : 0.0;
    const double largest = gridded ? 0.25 * powerOfTwo(exponent) : 0.0;
    const double mostSpread = gridded ? 0.5 * powerOfTwo(exponent) : 0.0;
    bool summable = gridded;
    double rounded = 0.0;
    double spread = 0.0;
    for (Count i = from; i < to; ++i) {
        const double v = source_.at(i);
        // A NaN is never picked, whatever the filter.
        if (v < least) {
            gapLo = !(v <= gapLo) ? v : gapLo;
        } else if (v > greatest) {
            gapHi = !(v >= gapHi) ? v : gapHi;
        } else if (v == v) {
            minIn = v < minIn ? v : minIn;
            maxIn = v > maxIn ? v : maxIn;
            if (summable) {
                if (!(std::fabs(v) <= largest)) {
                    summable = false;  // infinities too
                    continue;
                }
                const double r = (v + c) - c;
                if (std::fabs(v - r) == halfGrid) {
                    summable = false;
                    continue;
                }
                rounded = rounded + r;
                spread = spread + std::fabs(r);
                summable = spread <= mostSpread;
            }
        }
    }
    block = {gapLo, gapHi, minIn, maxIn, rounded, spread, exponent, true, summable};
}

double SetOrderSums::sum(Count from, Count to, double least, double greatest) {
    double s = 0.0;
    Count i = from;
    while (i < to) {
        const Count index = i / length_;
        const Count begin = index * length_;
        const Count end = begin + length_ < source_.len ? begin + length_ : source_.len;
        if (i != begin || end > to) {
            // Part of a block: value by value.
            const Count stop = end < to ? end : to;
            s = walk(s, i, stop, least, greatest);
            i = stop;
            continue;
        }
        Block& block = blocks_[index];
        const bool samePicks = block.known && !(least <= block.gapLo) && least <= block.minIn &&
                               block.maxIn <= greatest && !(greatest >= block.gapHi);
        const bool none = samePicks && block.minIn > block.maxIn;
        if (!none) {
            const int exponent = binadeOf(s);
            if (!samePicks || exponent != block.exponent) {
                learn(block, begin, end, least, greatest, exponent);
            }
            // The running sum and its moves in this block, multiples of the
            // grid g, stay at least a grid step inside the binade, so every
            // exact sum in between rounds to the grid of this binade.
            // (The grid g, 2^(exponent-52), is the spacing of doubles at s.)
            const double magnitude = std::fabs(s);
            const double bottom = block.summable ? powerOfTwo(exponent) : 0.0;
            const double g = nextUp(bottom) - bottom;
            if (block.summable && magnitude - block.spread >= bottom + g &&
                magnitude + block.spread <= 2.0 * bottom - 2.0 * g) {
                s = s + block.rounded;
            } else {
                s = walk(s, begin, end, least, greatest);
            }
        }
        i = end;
    }
    return s;
}

}  // namespace drav::kernel::accelerated
