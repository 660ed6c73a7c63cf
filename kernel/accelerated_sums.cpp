// The plain sums of the accelerated search's decisions (accelerated_sums.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>

#include "accelerated_sums.h"
#include "pair_sort.h"

namespace drav::kernel::accelerated {
namespace {

// How many sums read the open positions before the tree is asked again.
constexpr Count kReadsBetweenTries = 64;

// A chain walked again once the last one served this many sums, and one for
// every 1024 positions: a walk reads them all.
constexpr Count kDerivedPerWalk = 16;
// Tree sums of a side before its first chain is walked: evaluations that keep
// coming, not a few near the answer, and (at the default coupleAfterWork)
// the tree's work in all twice a walk's.
constexpr Count kTreeSumsBeforeChains = 8;

// A side's plain sum over the values v with least <= v <= greatest derived
// from the chain of its last one (coupled_sums.h), where there is one, or
// walked as a chain to derive the next ones from, where its tree's sums cost
// much and keep coming: false where neither gives it.
bool coupledSum(PlainSums& sums, double least, double greatest, double& out) {
    if (sums.coupled.derived(least, greatest, out)) {
        ++sums.chains.derivedSinceWalk;
        return true;
    }
    if (sums.coupled.keeps() || sums.chains.uncoupled == greatest) {
        return false;
    }
    if (sums.chains.walked &&
        sums.chains.derivedSinceWalk < std::max(kDerivedPerWalk, sums.blocks.length() / 1024)) {
        // The last chain did not pay for itself: none again under this end.
        sums.chains.uncoupled = greatest;
        return false;
    }
    if (sums.costs.treeSums < kTreeSumsBeforeChains || sums.costs.treeWork < sums.chains.after ||
        sums.costs.treeWorkInAll < sums.chains.after * sums.blocks.length() / 32) {
        return false;
    }
    sums.chains.derivedSinceWalk = 0;
    if (sums.coupled.walked(least, greatest, out)) {
        sums.chains.walked = true;
        return true;
    }
    sums.chains.uncoupled = greatest;
    return false;
}

// The sequential sum, from 0.0, of value[from, to) in original order: read
// forward or backward where the side's values arrived rising or falling, else
// sorted by position first (its entries then leave the search, so their value
// order is no longer needed).
double sumInOriginalOrder(SortedSide& side, Count from, Count to) {
    if (side.positions == Positions::indexed) {
        sortPairs(side.index + from, side.value + from, to - from);
    }
    return sumInOrder(side, from, to);
}

}  // namespace

fast_split::Tallies readAboveSums(const SortedSide& first, Count len1, const SortedSide& second,
                                  Count len2, const OpenInterval& open, double t, bool avx2) {
    // Unused: a split that writes nothing leaves its scratch and sq alone.
    const Scratch none{nullptr, nullptr, nullptr, nullptr};
    double sq = 0.0;
    return fast_split::split<fast_split::kLaterInPlace>(first.source.data + first.next, len1,
                                                        second.source.data + second.next, len2, t,
                                                        open, none, sq, avx2);
}

bool reads(SortedSide& side, const PlainSums& sums, const OpenInterval& open) {
    trimLast(side, open);
    if (sums.coupled.keeps()) {
        return false;
    }
    // A side's first sum is read: building the tree and its first sum cost
    // more than a read, and many searches ask for one or two sums.
    if (sums.costs.reads == 0 && !sums.blocks.started()) {
        return true;
    }
    return sums.costs.treeSums >= 2 && sums.costs.readsSince + 1 < kReadsBetweenTries &&
           4 * sums.costs.treeWork > side.last - side.next;
}

double aboveSum(SortedSide& side, PlainSums& sums, Count x, const OpenInterval& open, double t,
                bool mayRead) {
    if (isKept(side, sums, x)) {
        return sums.kept.sum;
    }
    double sum = 0.0;
    if ((!side.source.negated || t < kInf) &&
        coupledSum(sums, side.source.negated ? nextUp(t) : t, open.greatest, sum)) {
        keepSum(side, sums, x, sum);
        return sum;
    }
    if (mayRead && reads(side, sums, open)) {
        ++sums.costs.readsSince;
        ++sums.costs.reads;
        const Count len = side.last - side.next;
        const fast_split::Tallies tallies =
            side.source.negated ? readAboveSums(side, 0, side, len, open, t, sums.avx2)
                                : readAboveSums(side, len, side, 0, open, t, sums.avx2);
        sum = side.source.negated ? tallies.second.aboveSum : tallies.first.aboveSum;
    } else {
        // Over every position: those before next and from last on hold no
        // open value, which no filter inside the interval picks, and a range
        // of all positions has no part of a node to go down to.
        const Count len = side.source.len;
        if (!side.source.negated) {
            sum = sums.blocks.sum(0, len, t, open.greatest, open.least);
        } else if (t < kInf) {
            sum = sums.blocks.sum(0, len, nextUp(t), open.greatest, open.least);
        }
        sums.costs.treeWork = sums.blocks.lastWork();
        sums.costs.treeWorkInAll += sums.costs.treeWork;
        ++sums.costs.treeSums;
        sums.costs.readsSince = 0;
    }
    keepSum(side, sums, x, sum);
    return sum;
}

double committedSum(SortedSide& side, PlainSums& sums, Count x, const OpenInterval& open,
                    double t) {
    trimLast(side, open);
    if (!sums.blocks.started() && side.end - x < (side.last - side.next) / 16) {
        return sumInOriginalOrder(side, x, side.end);
    }
    return aboveSum(side, sums, x, open, t);
}

}  // namespace drav::kernel::accelerated
