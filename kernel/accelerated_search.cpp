// The accelerated search: the rule of search_rule.h on value-sorted open sets.
//
// Each iteration finds the same pivot as the plain search (the first open value
// in original order), counts each side's values above, at and below it by
// binary search, and decides the branch from the sign of D. The plain search
// evaluates D with sums in set order, u1 and u2; here intervals that hold the
// plain u1 and u2 prove the plain D's sign (accelerated_proofs.h), from
// rounded sums that each side keeps up to date with bounds on their errors
// (constant time an iteration, amortized), or from the same sums taken afresh
// where that tightens them and costs less than what follows. Where no interval
// decides, the plain sums themselves decide, one side at a time: the last one
// kept where it summed the same values, else derived from the chain of the
// sum before on data that rise or fall (coupled_sums.h), else from the tree of
// summaries of set_order_sums.h, or, where that tree costs more, read from
// the open positions with the fast search's split. After an upper branch, a
// bracket from its pivot to the run's 1st, 2nd, 4th, ... pivot ahead proves
// every pivot inside it upper at once (signOverRun in accelerated_proofs.h),
// from the bounded sums at both ends where the bounds decided, from the plain
// sums where they did not; the proved pivots are then taken one after another
// without an iteration's work (applyUpperRun: on a side whose values arrived
// rising, merged with the other side's values without a branch, or counted
// in groups between them). A decision whose plain sums hold a few values
// takes them directly, and iterations whose pivot is the first side's
// greatest open value (descending input, the high pivots of zig-zag and
// organ-pipe), or its least right after one, run one after another with only
// that work (applyEndRun). Sums that a lower branch commits
// are those same plain sums (or, while the sides still hold their values'
// original positions, small ranges sorted by position and summed), so s1 and
// s2 get the plain search's bits; decision(), goesLower(), commitLower() are
// those of the plain search.
//
// Cost: O((m + n) log(m + n)) for the gathering and sorting and for every
// iteration whose sign the bounds prove, and a few steps along the sorted
// sides for a pivot a bracket proves; the others cost what their plain sums
// cost: a walk along the binades of a chain on rising or falling data, a walk
// down the tree for other sorted and similar orders. Where most iterations
// would read the open positions, the caller's ReadRule stops the search and
// the fast search goes on.
//
// The gathering and sorting of the open values is in accelerated_gather.cpp,
// the sign proofs with their error-bounded sums in accelerated_proofs.cpp,
// the plain sums in set_order_sums.cpp; here is the loop.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "accelerated_gather.h"
#include "accelerated_proofs.h"
#include "accelerated_search.h"
#include "bit_cast.h"
#include "coupled_sums.h"
#include "fast_split.h"
#include "pair_sort.h"
#include "set_order_sums.h"
#include "sorted_side.h"

namespace drav::kernel {
namespace {

using namespace accelerated;

// Fills a side's arrays with its open values, sorted, and sets up its totals.
void build(SortedSide& side, const OpenInterval& open) {
    Sums totals;
    const Count k = gatherSorted(side, open, &totals);
    side.begin = 0;
    side.end = k;
    side.finiteBegin = partitionPoint(side.value, 0, k, [](double v) { return v == -kInf; });
    side.finiteEnd =
        partitionPoint(side.value, side.finiteBegin, k, [](double v) { return v != kInf; });
    side.totals = side.positions == Positions::indexed ? directSums(side, 0, k) : totals;
    side.next = 0;
    side.last = side.source.len;
}

// The original-order position of the next pivot from this side.
Count nextOpen(SortedSide& side, const OpenInterval& open) {
    while (!open.contains(side.source.at(side.next))) {
        ++side.next;
    }
    return side.next;
}

// Moves a side's last back past positions that are open no longer.
void trimLast(SortedSide& side, const OpenInterval& open) {
    while (side.last > side.next && !open.contains(side.source.at(side.last - 1))) {
        --side.last;
    }
}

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
    // A chain is walked once the tree's sums cost this many steps; whether
    // one was, and the sums derived since; an upper end of the open interval
    // the chains do not serve.
    Count coupleAfterWork = 64;
    bool walkedChain = false;
    Count derivedSinceWalk = 0;
    double uncoupled = std::numeric_limits<double>::quiet_NaN();
    bool avx2;  // reads may use AVX2
    bool kept = false;
    Count from = 0;
    Count end = 0;
    double sum = 0.0;
    // What the tree's last sum cost, and the reads since then: where the tree
    // costs more than reading the open positions, they are read instead, and
    // the tree is asked again now and then.
    Count treeWork = 0;
    Count treeWorkInAll = 0;
    Count treeSums = 0;
    Count readsSince = 0;
    Count reads = 0;  // in all
};

// How many sums read the open positions before the tree is asked again.
constexpr Count kReadsBetweenTries = 64;

// Both sides' plain sums around t read from their open positions in set
// order: the fast search's split, which writes nothing, the two sides' sums
// overlapping in one loop. A side of no length is not read.
fast_split::Tallies readAboveSums(const SortedSide& first, Count len1, const SortedSide& second,
                                  Count len2, const OpenInterval& open, double t, bool avx2) {
    // Unused: a split that writes nothing leaves its scratch and sq alone.
    const Scratch none{nullptr, nullptr, nullptr, nullptr};
    double sq = 0.0;
    return fast_split::split<fast_split::kLaterInPlace>(first.source.data + first.next, len1,
                                                        second.source.data + second.next, len2, t,
                                                        open, none, sq, avx2);
}

bool isKept(const SortedSide& side, const PlainSums& sums, Count x) {
    return sums.kept && sums.from == x && sums.end == side.end;
}

void keep(const SortedSide& side, PlainSums& sums, Count x, double sum) {
    sums.kept = true;
    sums.from = x;
    sums.end = side.end;
    sums.sum = sum;
}

// Whether the side's next plain sum reads its open positions rather than the
// tree: where the tree's last sum cost more than a quarter of such a read,
// except every kReadsBetweenTries-th time. The tree's first sum learns every
// node it meets, so the second tells what a sum costs.
bool reads(SortedSide& side, const PlainSums& sums, const OpenInterval& open) {
    trimLast(side, open);
    if (sums.coupled.keeps()) {
        return false;
    }
    // A side's first sum is read: building the tree and its first sum cost
    // more than a read, and many searches ask for one or two sums.
    if (sums.reads == 0 && !sums.blocks.started()) {
        return true;
    }
    return sums.treeSums >= 2 && sums.readsSince + 1 < kReadsBetweenTries &&
           4 * sums.treeWork > side.last - side.next;
}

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
        ++sums.derivedSinceWalk;
        return true;
    }
    if (sums.coupled.keeps() || sums.uncoupled == greatest) {
        return false;
    }
    if (sums.walkedChain &&
        sums.derivedSinceWalk < std::max(kDerivedPerWalk, sums.blocks.length() / 1024)) {
        // The last chain did not pay for itself: none again under this end.
        sums.uncoupled = greatest;
        return false;
    }
    if (sums.treeSums < kTreeSumsBeforeChains || sums.treeWork < sums.coupleAfterWork ||
        sums.treeWorkInAll < sums.coupleAfterWork * sums.blocks.length() / 32) {
        return false;
    }
    sums.derivedSinceWalk = 0;
    if (sums.coupled.walked(least, greatest, out)) {
        sums.walkedChain = true;
        return true;
    }
    sums.uncoupled = greatest;
    return false;
}

// A side's plain sum around the pivot t, over its open values in set order:
// the first side sums those at or above t (sorted positions from x on), the
// second (b = -q) those above it; mayRead false keeps it from reading the
// open positions (bracket ends, which the tree serves better).
double aboveSum(SortedSide& side, PlainSums& sums, Count x, const OpenInterval& open, double t,
                bool mayRead = true) {
    if (isKept(side, sums, x)) {
        return sums.sum;
    }
    double sum = 0.0;
    if ((!side.source.negated || t < kInf) &&
        coupledSum(sums, side.source.negated ? nextUp(t) : t, open.greatest, sum)) {
        keep(side, sums, x, sum);
        return sum;
    }
    if (mayRead && reads(side, sums, open)) {
        ++sums.readsSince;
        ++sums.reads;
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
        sums.treeWork = sums.blocks.lastWork();
        sums.treeWorkInAll += sums.treeWork;
        ++sums.treeSums;
        sums.readsSince = 0;
    }
    keep(side, sums, x, sum);
    return sum;
}

// The sequential sum, from +0.0, of value[from, to) in original order on a
// side whose values arrived rising (read forward) or falling (backward); an
// indexed side's range is taken in the order it holds.
double sumInOrder(const SortedSide& side, Count from, Count to) {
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

// Decisions whose plain sums hold at most this many values, on both sides
// together, take them directly: the top of a falling side, the pivots from
// the high end of zig-zag and organ-pipe input.
constexpr Count kDirectUpTo = 32;

// Whether a side's values can be read in original order: by their order, or
// through index[] until the tree of plain sums takes its storage.
bool positionsKnown(const SortedSide& side, const PlainSums& sums) {
    return side.positions != Positions::indexed || !sums.blocks.started();
}

// The plain sum, from +0.0 in original order, of the few values
// value[x, end) (at most kDirectUpTo; end the side's unless given), leaving
// the side as it is.
double fewInOriginalOrder(const SortedSide& side, Count x, Count end) {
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

double fewInOriginalOrder(const SortedSide& side, Count x) {
    return fewInOriginalOrder(side, x, side.end);
}

// The sums that a lower branch commits, in original order, as the plain split
// sums them: a range that is small against the side's span of original
// positions, sorted by position and summed, while the side still has its
// positions; else the plain sums around t.
double committedSum(SortedSide& side, PlainSums& sums, Count x, const OpenInterval& open,
                    double t) {
    trimLast(side, open);
    if (!sums.blocks.started() && side.end - x < (side.last - side.next) / 16) {
        return sumInOriginalOrder(side, x, side.end);
    }
    return aboveSum(side, sums, x, open, t);
}

// Where the pivot falls in a side: [begin, equalBegin) below it, [equalBegin,
// equalEnd) equal to it, [equalEnd, end) above it.
struct Cut {
    Count equalBegin;
    Count equalEnd;
};

Cut cutAt(const SortedSide& side, double t) {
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

// After an upper branch a side keeps the values above t: the part from x on,
// less the pivot's equals in [x, equalEnd).
void keepAbove(SortedSide& side, Cut cut, double t, const Parts& parts, Count x) {
    side.totals = parts.above;
    if (std::isfinite(t)) {
        side.totals.value = lessCopies(parts.above.value, t, cut.equalEnd - x);
        side.totals.magnitude = lessCopies(parts.above.magnitude, std::fabs(t), cut.equalEnd - x);
    }
    side.begin = cut.equalEnd;
}

// After a lower branch a side keeps the values below t: the part before x,
// less the pivot's equals in [equalBegin, x).
void keepBelow(SortedSide& side, Cut cut, double t, const Parts& parts, Count x) {
    side.totals = parts.below;
    if (std::isfinite(t)) {
        side.totals.value = lessCopies(parts.below.value, t, x - cut.equalBegin);
        side.totals.magnitude = lessCopies(parts.below.magnitude, std::fabs(t), x - cut.equalBegin);
    }
    side.end = cut.equalBegin;
}

// Where a double t falls in the sides: the first side's values from x1 on
// are at or above t, the second side's from x2 on above it.
struct Place {
    Count x1;
    Count x2;
};

Place placeOf(const SortedSide& first, const SortedSide& second, double t) {
    return {
        partitionPoint(first.value, first.begin, first.end, [t](double v) { return v < t; }),
        partitionPoint(second.value, second.begin, second.end, [t](double v) { return !(t < v); })};
}

// A run's end at a double t, whether or not a pivot, with the counts that
// multiply t in D as an iteration with pivot t would take them while nothing
// is committed (t lies at `at` in the sides); its sums are left to fill.
RunEnd countsAt(const SortedSide& first, const SortedSide& second, const Committed& c, Count n,
                double t, Place at) {
    return {t,
            static_cast<double>(c.k1 + (first.end - at.x1)),
            static_cast<double>(n - c.k2 - (second.end - at.x2)),
            {},
            {}};
}

// The same with D's plain sums there, the sides' plain sums around t
// (aboveSum).
RunEnd runEndAt(SortedSide& first, PlainSums& sums1, SortedSide& second, PlainSums& sums2,
                const OpenInterval& open, const Committed& c, Count n, double t, Place at) {
    RunEnd e = countsAt(first, second, c, n, t, at);
    const double u1 = at.x1 < first.end ? aboveSum(first, sums1, at.x1, open, t, false) : 0.0;
    const double u2 = at.x2 < second.end ? aboveSum(second, sums2, at.x2, open, t, false) : 0.0;
    e.u1 = {u1, u1};
    e.u2 = {u2, u2};
    return e;
}

// The same end guessed from the run's near end, at, which lies at from: its
// plain sums less the values in between (a guess only: rounded otherwise).
RunEnd guessedEndAt(const SortedSide& first, const SortedSide& second, const Committed& c, Count n,
                    double t, Place to, const RunEnd& at, Place from) {
    const auto between = [](const SortedSide& side, Count lo, Count hi) {
        double sum = 0.0;
        for (Count k = lo; k < hi; ++k) {
            sum += side.value[k];
        }
        return sum;
    };
    RunEnd e = countsAt(first, second, c, n, t, to);
    const double u1 = at.u1.lo - between(first, from.x1, to.x1);
    const double u2 = at.u2.lo - between(second, from.x2, to.x2);
    e.u1 = {u1, u1};
    e.u2 = {u2, u2};
    return e;
}

// Brackets that prove fewer pivots than this do not pay for the tries; the
// most upper branches the bounds prove between two tries of brackets that
// decided little.
constexpr Count kRunWorthBrackets = 4;
constexpr Count kMostBracketBackOff = 1024;

// Brackets over up to this many values are guessed before their plain sums
// are taken.
constexpr Count kGuessedUpTo = 1024;

bool allFinite(const SortedSide& side) {
    return side.finiteBegin <= side.begin && side.end <= side.finiteEnd;
}

// The pivots that a run of upper branches from the pivot t would take, one
// after another, as the iterations would find them: each the first open
// value, in input order, above the last, of the first side while it has one
// above it, then of the second. Walking to them costs the positions passed,
// which the caller bounds.
class RunPivots {
   public:
    RunPivots(const SortedSide& first, const SortedSide& second, const OpenInterval& open, double t)
        : first_(&first),
          second_(&second),
          greatest_(open.greatest),
          last_(t),
          onFirst_(first.size() > 0),
          at_(onFirst_ ? first.next : second.next) {}

    // Walks to the next pivot within budget positions (less those walked);
    // false where no value is open above the last, or the budget ran out. On
    // a side whose values arrived rising it goes up to ahead values at once
    // (to a value that may stand for fewer pivots where values are equal).
    bool next(Count& budget, Count ahead = 1) {
        for (;;) {
            const SortedSide& side = onFirst_ ? *first_ : *second_;
            if (!(side.size() > 0 && side.value[side.end - 1] > last_)) {
                if (!onFirst_) {
                    return false;
                }
                onFirst_ = false;
                at_ = second_->next;
                continue;
            }
            if (budget == 0) {
                return false;
            }
            if (side.positions == Positions::rising) {
                // Values that arrived rising: the first open one above the
                // last pivot is the least, the next in sorted order.
                --budget;
                Count& k = onFirst_ ? sorted1_ : sorted2_;
                k = std::max(k, side.begin);
                while (!(last_ < side.value[k])) {
                    ++k;
                }
                const Count to = std::min(k + std::max<Count>(ahead, 1) - 1, side.end - 1);
                count_ += to - k + 1;
                k = to;
                last_ = side.value[k];
                return true;
            }
            // Some open value of this side lies above the last pivot, at or
            // after at_: every position before it is closed.
            for (;; ++at_) {
                if (budget == 0) {
                    return false;
                }
                --budget;
                const double v = side.source.at(at_);
                if (last_ < v && v <= greatest_) {
                    last_ = v;
                    ++count_;
                    return true;
                }
            }
        }
    }

    double last() const { return last_; }
    Count count() const { return count_; }

   private:
    const SortedSide* first_;
    const SortedSide* second_;
    double greatest_;
    double last_;
    bool onFirst_;
    Count at_;
    Count sorted1_ = 0;  // on sides that arrived rising: where the next is looked for
    Count sorted2_ = 0;
    Count count_ = 0;
};

// Positions walked to find a run's pivots: at most this many a pivot, and
// this many more, before a bracket gives up (orders whose next pivots lie far
// apart in input order gain nothing from one).
constexpr Count kWalkPerPivot = 8;

// Whether a run of upper branches from t can be proved at once: the pivots
// are finite and no infinite value is open (accelerated_proofs.cpp).
bool runsFrom(const SortedSide& first, const SortedSide& second, double t) {
    return std::isfinite(t) && allFinite(first) && allFinite(second);
}

// Walks pivots until there are want of them; false where fewer are open
// within the walk's budget. A run from below 0 stops before 0
// (accelerated_proofs.cpp, step 3): a pivot above 0 counts as none.
bool walkTo(RunPivots& pivots, Count want, double t) {
    Count budget = kWalkPerPivot * (want - pivots.count()) + kWalkPerPivot;
    while (pivots.count() < want) {
        // On false the caller is done with the pivots.
        if (!pivots.next(budget, want - pivots.count()) || (t < 0.0 && pivots.last() > 0.0)) {
            return false;
        }
    }
    return true;
}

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
                       Place from, AcceleratedStats& stats) {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    const double t = at.t;
    if (!runsFrom(first, second, t)) {
        return kNone;
    }
    const auto decides = [&](double tb) {
        const Place to = placeOf(first, second, tb);
        // Where few values lie between, a guess at the far end's sums first:
        // a bracket the guess does not decide is not worth its plain sums (on
        // offset data, for one, the values between weigh as much as D).
        if ((to.x1 - from.x1) + (to.x2 - from.x2) <= kGuessedUpTo) {
            const RunEnd guess = guessedEndAt(first, second, r.committed, n, tb, to, at, from);
            if (signOverRun(r.sq, r.committed.s1, r.committed.s2, at, guess) != Sign::upper) {
                return false;
            }
        }
        ++stats.bracketEnds;
        const RunEnd far = runEndAt(first, sums1, second, sums2, open, r.committed, n, tb, to);
        return signOverRun(r.sq, r.committed.s1, r.committed.s2, at, far) == Sign::upper;
    };
    RunPivots pivots(first, second, open, t);
    double good = kNone;
    double bad = kNone;
    for (Count want = 1;; want *= 2) {
        if (!walkTo(pivots, want, t)) {
            break;
        }
        if (!decides(pivots.last())) {
            bad = pivots.last();
            break;
        }
        good = pivots.last();
    }
    if (std::isnan(good) || std::isnan(bad)) {
        return good;
    }
    // Between good and bad, on the side with the more values there.
    const auto within = [good, bad](const SortedSide& side) {
        return std::pair{
            partitionPoint(side.value, side.begin, side.end,
                           [good](double v) { return !(good < v); }),
            partitionPoint(side.value, side.begin, side.end, [bad](double v) { return v < bad; })};
    };
    const auto [lo1, hi1] = within(first);
    const auto [lo2, hi2] = within(second);
    const SortedSide& side = hi1 - lo1 >= hi2 - lo2 ? first : second;
    Count lo = &side == &first ? lo1 : lo2;  // values [lo, hi) lie strictly between
    Count hi = &side == &first ? hi1 : hi2;
    while (lo < hi) {
        const Count mid = lo + (hi - lo) / 2;
        if (decides(side.value[mid])) {
            good = side.value[mid];
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return good;
}

// A side's values from its begin on summed in sorted order, as directSums
// sums them, carried further with each call: the part below a cut at x for
// brackets that reach further and further.
struct BelowSums {
    Count at;
    double sum = 0.0;
    double magnitude = 0.0;

    explicit BelowSums(const SortedSide& side) : at(side.begin) {}

    // The part below x as partsAt gives it, where that part is the shorter.
    Sums upTo(const SortedSide& side, Count x) {
        for (; at < x; ++at) {
            sum += side.value[at];
            magnitude += std::fabs(side.value[at]);
        }
        return recursiveSums(sum, magnitude, x - side.begin);
    }
};

// Where the plain sums of a side above a cut at x lie, from the side's
// error-bounded sums (partsAt: the shorter part summed, the other the total
// less it): false where that cannot be told.
bool boundedAbove(const SortedSide& side, BelowSums& below, Count x, SumRange& out, Sums& sums) {
    const bool shortBelow = x != side.begin && x != side.end && x - side.begin <= side.end - x;
    const Known known{shortBelow ? difference(side.totals, below.upTo(side, x))
                                 : partsAt(side, x).above};
    sums = known.sums;
    return enclosure(known, partFacts(side, x), side.end - x, out);
}

// The same after an upper branch at t whose sign the bounds proved, from
// brackets whose ends enclose the plain sums with error bounds (the near
// end's as nearEnd gives them, once a bracket is worth trying; t lies at
// from in the sides), at the cost of summing the values between:
// brackets of 1, 2, 4, ... pivots until one decides nothing, and the last
// that decided is the run. Sorted data with no rounding at stake then costs
// a few additions a pivot instead of an iteration. A bracket over many more
// values than pivots is not tried: its sums would cost more than the
// iterations it saves.
template <class NearEnd>
double boundedUpperRunThrough(SortedSide& first, SortedSide& second, const OpenInterval& open,
                              const SearchResult& r, Count n, double t, Place from,
                              const NearEnd& nearEnd, AcceleratedStats& stats, Count& covered) {
    covered = 0;
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    if (!runsFrom(first, second, t)) {
        return kNone;
    }
    // Whether fewer than limit values of a side lie between t and tb: the
    // limit-th value from t on is not below tb.
    const auto fewBetween = [](const SortedSide& side, Count x, Count limit, double tb,
                               bool above) {
        return x + limit >= side.end ||
               (above ? tb < side.value[x + limit] : !(side.value[x + limit] < tb));
    };
    RunPivots pivots(first, second, open, t);
    BelowSums below1(first);
    BelowSums below2(second);
    RunEnd at;
    BoundedEnd nearSums{};
    double through = kNone;
    for (Count want = 1; walkTo(pivots, want, t); want *= 2) {
        const double tb = pivots.last();
        const Count limit = kWalkPerPivot * (want + 1);
        if (!fewBetween(first, from.x1, limit, tb, false) ||
            !fewBetween(second, from.x2, limit, tb, true)) {
            break;
        }
        if (want == 1 && !nearEnd(at, nearSums)) {
            break;
        }
        const Place to = placeOf(first, second, tb);
        RunEnd far = countsAt(first, second, r.committed, n, tb, to);
        BoundedEnd farSums{tb, far.c1, far.c2, {}, {}, first.end - to.x1, second.end - to.x2};
        ++stats.boundedEnds;
        if (!boundedAbove(first, below1, to.x1, far.u1, farSums.u1) ||
            !boundedAbove(second, below2, to.x2, far.u2, farSums.u2) ||
            (signOverRun(r.sq, r.committed.s1, r.committed.s2, at, far) != Sign::upper &&
             !upperByBounds(r.sq, r.committed.s1, r.committed.s2, nearSums, farSums))) {
            break;
        }
        through = tb;
        covered = pivots.count();
    }
    return through;
}

// Takes every pivot from here on up to through as an upper branch, as a
// proved run lets it (upperRunThrough), without the work of an iteration:
// each pivot is found as every iteration finds it, its split's counts come
// from where it falls in the sorted sides, and the sides' totals are taken
// once, at the end, for all the values the run dropped. Returns whether stop
// asked to stop, after the iteration it asked it after.
bool applyUpperRun(SortedSide& first, SortedSide& second, SearchProgress& progress, double through,
                   AcceleratedStats& stats, ReadRule* stop) {
    // Where each side's open values begin as the run drops them; the sides
    // take them, with their totals, at the end.
    Count begin1 = first.begin;
    Count begin2 = second.begin;
    // The open interval is (lo, hi) with lo the last pivot, finite inside a
    // run: a value is open when lo < v <= greatest.
    double lo = progress.lo;
    const double greatest = progress.greatest;
    bool stopped = false;
    // Past the values at or below t: two steps without a branch on the
    // values, for the one or two a pivot usually drops, then a step at a time,
    // then by search.
    const auto dropThrough = [](const SortedSide& side, Count& begin, double t) {
        for (int k = 0; k < 2; ++k) {
            const bool some = begin < side.end;
            begin += some && !(t < side.value[some ? begin : 0]) ? 1 : 0;
        }
        for (int k = 0; k < 8 && begin < side.end; ++k) {
            if (t < side.value[begin]) {
                return;
            }
            ++begin;
        }
        begin = partitionPoint(side.value, begin, side.end, [t](double v) { return !(t < v); });
    };
    if (first.positions == Positions::rising && begin1 < first.end) {
        // Pivots from a first side that arrived rising: its open values in
        // sorted order, merged with the second side's without a branch on
        // the values. Each pivot drops its copies and the second side's
        // values up to it before the next one is counted.
        const double* v1 = first.value;
        const double* v2 = second.value;
        const Count e1 = first.end;
        const Count e2 = second.end;
        const Count runEnd =
            partitionPoint(v1, begin1, e1, [through](double v) { return !(through < v); });
        const Count most = stop == nullptr ? ReadRule::kNoStop
                                           : stop->firstStopAfter(stats.iterations, stats.reads);
        const double none = kInf;  // read where the second side has no value left
        Count i = begin1;
        Count k = begin2;
        Count pivots = 0;
        Count scanned = 0;
        double last = lo;
        // Where the first side holds far more values than the second and no
        // two alike, the pivots come in groups between the second side's
        // values: each group's counts are one sum, and the second side's
        // values up to its last pivot drop at once.
        while (first.distinct && (e1 - i) >= 4 * (e2 - k) && i < runEnd && pivots < most) {
            // Pivots i..to each count the second side from k on: every
            // pivot before to lies below its value at k.
            const double bound = k < e2 ? v2[k] : kInf;
            Count to = partitionPoint(v1, i, runEnd, [bound](double v) { return v < bound; });
            to = std::min(to, runEnd - 1);
            if (to - i >= most - pivots) {
                to = i + (most - pivots) - 1;  // the rule stops after that one
            }
            const Count count = to - i + 1;
            scanned += count * (e1 + e2 - k) - (i + to) * count / 2;
            pivots += count;
            last = v1[to];
            i = to + 1;
            k = partitionPoint(v2, k, e2, [last](double v) { return !(last < v); });
        }
        while (i < runEnd && pivots < most) {
            // Each step one of three, as 0 or 1 in integer arithmetic: a copy
            // of the last pivot goes, or a value of the second side up to
            // it, or else here is the next pivot.
            const double here = v1[i];
            const double* at2 = k < e2 ? v2 + k : &none;
            const Count copy = static_cast<Count>(!(last < here));
            const Count drop = (1 - copy) & static_cast<Count>(!(last < *at2));
            const Count pivot = 1 - copy - drop;
            k += drop;
            scanned += pivot * ((e1 - i) + (e2 - k));
            pivots += pivot;
            const std::uint64_t take = 0 - static_cast<std::uint64_t>(pivot);
            last = bitCast<double>((bitCast<std::uint64_t>(here) & take) |
                                   (bitCast<std::uint64_t>(last) & ~take));
            i += 1 - drop;
        }
        dropThrough(first, i, last);
        dropThrough(second, k, last);
        begin1 = i;
        begin2 = k;
        lo = last;
        stats.iterations += pivots;
        stats.bracketed += pivots;
        progress.scanned += scanned;
        stopped = pivots == most && (e1 - begin1) + (e2 - begin2) > 0;
    }
    while (!stopped) {
        const Count open1 = first.end - begin1;
        const Count open2 = second.end - begin2;
        if (open1 + open2 == 0) {
            break;
        }
        SortedSide& side = open1 > 0 ? first : second;
        // On a side whose values arrived rising the pivot is its least open
        // value (its next stays behind: nextOpen catches up once).
        double t = side.value[open1 > 0 ? begin1 : begin2];
        if (side.positions != Positions::rising) {
            t = side.source.at(side.next);
            while (!(lo < t && t <= greatest)) {
                t = side.source.at(++side.next);
            }
        }
        if (!(t <= through)) {
            break;
        }
        ++stats.iterations;
        ++stats.bracketed;
        progress.scanned += open1 + open2;
        dropThrough(first, begin1, t);
        dropThrough(second, begin2, t);
        lo = t;
        if ((first.end - begin1) + (second.end - begin2) > 0 && stop != nullptr &&
            stop->stopsAfter(stats.iterations, stats.reads)) {
            stopped = true;
            break;
        }
    }
    if (lo != progress.lo) {
        progress.above(lo);
    }
    // The totals of what stays open: the side's totals less the values the
    // run dropped, or those that stay summed afresh, whichever is shorter.
    first.totals = partsAt(first, begin1).above;
    first.begin = begin1;
    second.totals = partsAt(second, begin2).above;
    second.begin = begin2;
    return stopped;
}

// The next pivot from the first side: the first open value in original
// order, which on a side whose values arrived falling is its greatest (its
// next stays behind: nextOpen catches up once).
double firstPivot(SortedSide& first, const OpenInterval& open) {
    return first.positions == Positions::falling ? first.value[first.end - 1]
                                                 : first.source.at(nextOpen(first, open));
}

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
                 AcceleratedStats& stats, ReadRule* stop) {
    Committed& c = r.committed;
    const Count most =
        stop == nullptr ? ReadRule::kNoStop : stop->firstStopAfter(stats.iterations, stats.reads);
    const bool finite = allFinite(first) && allFinite(second);
    Count taken = 0;
    bool afterLower = false;
    // The sides' totals cover their values up to these ends: the values a
    // lower branch commits are taken from them when next needed, all at once.
    Count totalsEnd1 = first.end;
    Count totalsEnd2 = second.end;
    const auto settle = [](SortedSide& side, Count& totalsEnd) {
        if (side.end != totalsEnd) {
            const Count end = side.end;
            side.end = totalsEnd;
            side.totals = partsAt(side, end).below;
            side.end = end;
            totalsEnd = end;
        }
    };
    while (first.size() > 0 && taken < most) {
        const double t = firstPivot(first, open);
        const Count scanned = first.size() + second.size();
        if (!(t < first.value[first.end - 1])) {
            // The greatest open value: its copies from x1 on, the second
            // side's values above it from x2 on, its copies there from equal2.
            Count x1 = first.end - 1;
            while (x1 > first.begin && !(first.value[x1 - 1] < t)) {
                --x1;
            }
            Count x2 = second.end;
            while (x2 > second.begin && t < second.value[x2 - 1] &&
                   (first.end - x1) + (second.end - x2) <= kDirectUpTo) {
                --x2;
            }
            if ((first.end - x1) + (second.end - x2) > kDirectUpTo ||
                !positionsKnown(second, sums2)) {
                break;
            }
            Count equal2 = x2;
            while (equal2 > second.begin && !(second.value[equal2 - 1] < t)) {
                --equal2;
            }
            Tally f;
            f.neither = first.end - x1;
            f.below = x1 - first.begin;
            // Copies of one value are one sequence, whatever their positions.
            f.aboveSum = sumOfCopies(t, f.neither);
            Tally g;
            g.above = second.end - x2;
            g.neither = x2 - equal2;
            g.below = equal2 - second.begin;
            g.aboveSum = fewInOriginalOrder(second, x2);
            const double w = f.aboveSum + c.s1;
            if (!goesLower(decision(r.sq, c, w, f, g, n, t))) {
                break;
            }
            g.neitherSum = sumOfCopies(t, g.neither);
            commitLower(c, w, f, g);
            r.lowerPivot = t;
            progress.below(t);
            first.end = x1;
            second.end = equal2;
            ++stats.direct;
            afterLower = true;
        } else if (afterLower && finite && !(first.value[first.begin] < t)) {
            // The least open value, right after a lower branch.
            settle(first, totalsEnd1);
            settle(second, totalsEnd2);
            const Cut cut1 = cutAt(first, t);
            const Count x2 = partitionPoint(second.value, second.begin, second.end,
                                            [t](double v) { return !(t < v); });
            const Parts parts1{Sums{}, first.totals};
            const Parts parts2 = partsAt(second, x2);
            const Count above1 = first.size();
            const Count above2 = second.end - x2;
            const Evidence e{r.sq,
                             c.s1,
                             c.s2,
                             t,
                             static_cast<double>(c.k1 + above1),
                             static_cast<double>(n - c.k2 - above2),
                             above1,
                             above2,
                             partFacts(first, first.begin),
                             partFacts(second, x2)};
            bool hopeless = false;
            if (provedSign(e, Known{parts1.above}, Known{parts2.above}, hopeless) != Sign::upper) {
                break;
            }
            keepAbove(first, cut1, t, parts1, first.begin);
            keepAbove(second, {x2, x2}, t, parts2, x2);
            progress.above(t);
            ++stats.proved;
            afterLower = false;
        } else {
            break;
        }
        progress.scanned += scanned;
        ++stats.iterations;
        ++taken;
    }
    settle(first, totalsEnd1);
    settle(second, totalsEnd2);
    return taken > 0 && taken == most && first.size() + second.size() > 0;
}

}  // namespace

AcceleratedEnd continueAccelerated(const double* p, const double* q, Count m, Count n,
                                   const Scratch& s, SearchResult sofar, SearchProgress& progress,
                                   bool avx2, AcceleratedStats* stats, ReadRule* stop,
                                   Count coupleAfterWork) {
    SearchResult r = sofar;
    const OpenInterval& open = progress;
    Committed& c = r.committed;
    SortedSide first;
    first.source = {p, m, false};
    // The sorted values go to the work arrays where there are some: the output
    // pass touches their pages anyway, while scratch pages are fresh.
    first.value = s.hasWork() ? s.firstWork : s.firstAbove;
    first.index = s.firstBelow;
    first.spare = s.hasWork() ? s.firstAbove : nullptr;
    SortedSide second;
    second.source = {q, n, true};
    second.value = s.hasWork() ? s.secondWork : s.secondAbove;
    second.index = s.secondBelow;
    second.spare = s.hasWork() ? s.secondAbove : nullptr;
    build(first, open);
    build(second, open);
    // The plain sums keep their tree where the sorted sides keep their values'
    // original positions, once they are first asked for: from then on the
    // committed sums come from them too.
    PlainSums sums1(first.source, first.index, m, avx2);
    PlainSums sums2(second.source, second.index, n, avx2);
    sums1.coupleAfterWork = coupleAfterWork;
    sums2.coupleAfterWork = coupleAfterWork;
    AcceleratedStats local;
    // Every pivot up to this one goes upper (NaN: no run proved).
    double upperThrough = std::numeric_limits<double>::quiet_NaN();
    // Bounded brackets are tried again after this many upper branches the
    // bounds prove, and after the next back-off once these fail.
    Count bracketsIn = 0;
    Count bracketBackOff = 1;

    while (first.size() + second.size() > 0) {
        if (first.size() > 0 && !(firstPivot(first, open) < first.value[first.end - 1])) {
            const Count before = local.iterations;
            if (applyEndRun(first, second, sums2, open, r, n, progress, local, stop)) {
                local.stopped = true;
                break;
            }
            if (local.iterations != before) {
                upperThrough = std::numeric_limits<double>::quiet_NaN();
                bracketsIn = 0;
                bracketBackOff = 1;
                continue;
            }
        }
        const Count readsBefore = sums1.reads + sums2.reads;
        const double t = first.size() > 0 ? first.source.at(nextOpen(first, open))
                                          : second.source.at(nextOpen(second, open));
        if (t <= upperThrough) {
            if (applyUpperRun(first, second, progress, upperThrough, local, stop)) {
                local.stopped = true;
                break;
            }
            continue;
        }
        ++local.iterations;
        progress.scanned += first.size() + second.size();
        const Cut cut1 = cutAt(first, t);
        const Cut cut2 = cutAt(second, t);
        Tally f;
        f.above = first.end - cut1.equalEnd;
        f.neither = cut1.equalEnd - cut1.equalBegin;
        f.below = cut1.equalBegin - first.begin;
        Tally g;
        g.above = second.end - cut2.equalEnd;
        g.neither = cut2.equalEnd - cut2.equalBegin;
        g.below = cut2.equalBegin - second.begin;

        // u1 sums the first side from its pivot's equals on, u2 the second
        // side above them: each side is cut there.
        const Count x1 = cut1.equalBegin;
        const Count x2 = cut2.equalEnd;
        Parts parts1 = partsAt(first, x1);
        Parts parts2 = partsAt(second, x2);
        // Few values at or above t: D the plain way, from their sums, with
        // none of the bounds' work.
        const bool direct = (first.end - x1) + (second.end - x2) <= kDirectUpTo &&
                            positionsKnown(first, sums1) && positionsKnown(second, sums2);
        const Evidence e{r.sq,
                         c.s1,
                         c.s2,
                         t,
                         static_cast<double>(c.k1 + f.neither + f.above),
                         static_cast<double>(n - c.k2 - g.above),
                         f.above + f.neither,
                         g.above,
                         partFacts(first, x1),
                         partFacts(second, x2)};
        Known known1{parts1.above};
        Known known2{parts2.above};
        bool hopeless = false;
        Sign sign = Sign::unknown;
        if (direct) {
            known1 = {{}, true, fewInOriginalOrder(first, x1)};
            known2 = {{}, true, fewInOriginalOrder(second, x2)};
            f.aboveSum = known1.value;
            g.aboveSum = known2.value;
            sign = goesLower(decision(r.sq, c, f.aboveSum + c.s1, f, g, n, t)) ? Sign::lower
                                                                               : Sign::upper;
        } else {
            sign = provedSign(e, known1, known2, hopeless);
        }
        if (sign == Sign::unknown && !hopeless &&
            (freshIsTighter(known1, e.terms1) || freshIsTighter(known2, e.terms2)) &&
            first.size() + second.size() < sums1.blocks.lastWork() + sums2.blocks.lastWork()) {
            // Summing the parts afresh drops the errors carried so far; it costs
            // time linear in the open values, and is tried only where the
            // plain sums cost more the last time.
            parts1 = freshPartsAt(first, x1);
            parts2 = freshPartsAt(second, x2);
            known1.sums = parts1.above;
            known2.sums = parts2.above;
            sign = provedSign(e, known1, known2, hopeless);
        }
        const bool fromPlainSums = sign == Sign::unknown;
        if (direct) {
            ++local.direct;
        } else if (fromPlainSums) {
            ++local.evaluated;
        } else {
            ++local.proved;
        }
        // Where no bound decides, the plain sums themselves: the side whose
        // sum is the less certain first, as with it known the other's bound
        // may decide; with both known, D is the plain D.
        if (sign == Sign::unknown && !isKept(first, sums1, x1) && !isKept(second, sums2, x2) &&
            reads(first, sums1, open) && reads(second, sums2, open)) {
            // Both sides read, in one pass.
            const fast_split::Tallies tallies =
                readAboveSums(first, first.last - first.next, second, second.last - second.next,
                              open, t, sums1.avx2);
            ++sums1.readsSince;
            ++sums2.readsSince;
            ++sums1.reads;
            known1 = {{}, true, tallies.first.aboveSum};
            known2 = {{}, true, tallies.second.aboveSum};
            keep(first, sums1, x1, known1.value);
            keep(second, sums2, x2, known2.value);
            f.aboveSum = known1.value;
            g.aboveSum = known2.value;
            const double w = f.aboveSum + c.s1;
            sign = goesLower(decision(r.sq, c, w, f, g, n, t)) ? Sign::lower : Sign::upper;
        }
        while (sign == Sign::unknown) {
            const bool firstNext =
                !known1.plain &&
                (known2.plain || uncertainty(known1, e.terms1) >= uncertainty(known2, e.terms2));
            if (firstNext) {
                known1.value = aboveSum(first, sums1, x1, open, t);
                known1.plain = true;
            } else {
                known2.value = aboveSum(second, sums2, x2, open, t);
                known2.plain = true;
            }
            if (known1.plain && known2.plain) {
                f.aboveSum = known1.value;
                g.aboveSum = known2.value;
                const double w = f.aboveSum + c.s1;
                sign = goesLower(decision(r.sq, c, w, f, g, n, t)) ? Sign::lower : Sign::upper;
            } else {
                sign = provedSign(e, known1, known2, hopeless);
            }
        }

        if (sign == Sign::lower) {
            // The sums it commits, in original order, as the plain split sums
            // them. The pivot's equals on the second side are bitwise equal
            // (or zeros, which sum to +0.0 either way), so their in-order sum
            // is t added e2 times.
            f.aboveSum = known1.plain ? known1.value : committedSum(first, sums1, x1, open, t);
            g.aboveSum = known2.plain ? known2.value : committedSum(second, sums2, x2, open, t);
            g.neitherSum = sumOfCopies(t, g.neither);
            commitLower(c, f.aboveSum + c.s1, f, g);
            keepBelow(first, cut1, t, parts1, x1);
            keepBelow(second, cut2, t, parts2, x2);
            r.lowerPivot = t;
            progress.below(t);
            // A run proved upper holds only while nothing is committed; the
            // runs after a lower branch are tried afresh.
            upperThrough = std::numeric_limits<double>::quiet_NaN();
            bracketsIn = 0;
            bracketBackOff = 1;
        } else {
            if (direct) {
                // Few values stay open: no run worth a bracket.
            } else if (!fromPlainSums && bracketsIn > 0) {
                --bracketsIn;  // backing off, below
            } else if (!fromPlainSums) {
                const auto nearEnd = [&](RunEnd& at, BoundedEnd& sums) {
                    at.t = t;
                    at.c1 = e.c1;
                    at.c2 = e.c2;
                    sums = {t, e.c1, e.c2, known1.sums, known2.sums, e.terms1, e.terms2};
                    return enclosure(known1, e.part1, e.terms1, at.u1) &&
                           enclosure(known2, e.part2, e.terms2, at.u2);
                };
                Count covered = 0;
                upperThrough = boundedUpperRunThrough(first, second, open, r, n, t, {x1, x2},
                                                      nearEnd, local, covered);
                // Where brackets decide little (data offset far from zero,
                // whose corners weigh the counts of one end against the sums
                // of the other), the next are tried after 1, 2, 4, ... of
                // these iterations.
                if (covered < kRunWorthBrackets) {
                    bracketsIn = bracketBackOff;
                    bracketBackOff = std::min(2 * bracketBackOff, kMostBracketBackOff);
                } else {
                    bracketBackOff = 1;
                }
            } else {
                // The pivots after this one may well rest on rounding too:
                // decide as many of them at once as the plain sums at the
                // ends of brackets prove.
                if (!known1.plain) {
                    known1.value = aboveSum(first, sums1, x1, open, t);
                }
                if (!known2.plain) {
                    known2.value = aboveSum(second, sums2, x2, open, t);
                }
                const RunEnd at{
                    t, e.c1, e.c2, {known1.value, known1.value}, {known2.value, known2.value}};
                upperThrough =
                    upperRunThrough(first, sums1, second, sums2, open, r, n, at, {x1, x2}, local);
            }
            keepAbove(first, cut1, t, parts1, x1);
            keepAbove(second, cut2, t, parts2, x2);
            progress.above(t);
        }
        local.reads += sums1.reads + sums2.reads > readsBefore ? 1 : 0;
        if (first.size() + second.size() > 0 && stop != nullptr &&
            stop->stopsAfter(local.iterations, local.reads)) {
            local.stopped = true;
            break;
        }
    }
    if (stats != nullptr) {
        stats->iterations += local.iterations;
        stats->proved += local.proved;
        stats->evaluated += local.evaluated;
        stats->reads += local.reads;
        stats->direct += local.direct;
        stats->bracketed += local.bracketed;
        stats->bracketEnds += local.bracketEnds;
        stats->boundedEnds += local.boundedEnds;
        stats->stopped = stats->stopped || local.stopped;
    }
    return {r, first.size(), second.size()};
}

}  // namespace drav::kernel
