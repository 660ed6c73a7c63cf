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
// the plain sums in accelerated_sums.cpp (their tree in set_order_sums.cpp),
// the runs in accelerated_runs.cpp; here is the loop.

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
#include "accelerated_runs.h"
#include "accelerated_search.h"
#include "accelerated_sums.h"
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

// How an iteration's sign was found: D the plain way over few values, proved
// by the bounds, or from the plain sums where no bound decided.
enum class DecidedBy { few, bounds, plainSums };

// An iteration's decision, with what it knew of u1 and u2 when it was made:
// the plain sums themselves where `plain`, else their error-bounded sums.
struct Decision {
    Sign sign;
    DecidedBy by;
    Known known1;
    Known known2;
};

// The sign of D at the pivot t (e), whose cut leaves u1 the first side's sum
// from at.u1From on and u2 the second side's above at.u2From (f and g their counts).
// Few values at or above t: D the plain way, from their sums in original
// order, with none of the bounds' work. Otherwise the bounds, from each
// part's sums as the side keeps them, or taken afresh (parts1, parts2) where
// that drops enough of the errors carried so far and costs less than the
// plain sums did last time. Where no bound decides, the plain sums
// themselves: both read in one pass where both sides would read, else the
// side whose sum is the less certain first, as with it known the other's
// bound may decide; with both known, D is the plain D.
Decision decide(SortedSide& first, PlainSums& sums1, SortedSide& second, PlainSums& sums2,
                const OpenInterval& open, const SearchResult& r, Count n, const Evidence& e,
                Tally f, Tally g, Place at, Parts& parts1, Parts& parts2) {
    const Committed& c = r.committed;
    const double t = e.t;
    const auto plainSign = [&](const Known& known1, const Known& known2) {
        f.aboveSum = known1.value;
        g.aboveSum = known2.value;
        return goesLower(decision(r.sq, c, f.aboveSum + c.s1, f, g, n, t)) ? Sign::lower
                                                                           : Sign::upper;
    };
    Decision d{Sign::unknown, DecidedBy::bounds, Known{parts1.above}, Known{parts2.above}};
    Known& known1 = d.known1;
    Known& known2 = d.known2;
    if ((first.end - at.u1From) + (second.end - at.u2From) <= kDirectUpTo &&
        positionsKnown(first, sums1) && positionsKnown(second, sums2)) {
        known1 = {{}, true, fewInOriginalOrder(first, at.u1From)};
        known2 = {{}, true, fewInOriginalOrder(second, at.u2From)};
        d.sign = plainSign(known1, known2);
        d.by = DecidedBy::few;
        return d;
    }
    bool hopeless = false;
    d.sign = provedSign(e, known1, known2, hopeless);
    if (d.sign == Sign::unknown && !hopeless &&
        (freshIsTighter(known1, e.terms1) || freshIsTighter(known2, e.terms2)) &&
        first.size() + second.size() < sums1.blocks.lastWork() + sums2.blocks.lastWork()) {
        parts1 = freshPartsAt(first, at.u1From);
        parts2 = freshPartsAt(second, at.u2From);
        known1.sums = parts1.above;
        known2.sums = parts2.above;
        d.sign = provedSign(e, known1, known2, hopeless);
    }
    if (d.sign != Sign::unknown) {
        return d;
    }
    d.by = DecidedBy::plainSums;
    if (!isKept(first, sums1, at.u1From) && !isKept(second, sums2, at.u2From) &&
        reads(first, sums1, open) && reads(second, sums2, open)) {
        const fast_split::Tallies tallies = readAboveSums(
            first, first.last - first.next, second, second.last - second.next, open, t, sums1.avx2);
        ++sums1.costs.readsSince;
        ++sums2.costs.readsSince;
        ++sums1.costs.reads;
        known1 = {{}, true, tallies.first.aboveSum};
        known2 = {{}, true, tallies.second.aboveSum};
        keepSum(first, sums1, at.u1From, known1.value);
        keepSum(second, sums2, at.u2From, known2.value);
        d.sign = plainSign(known1, known2);
        return d;
    }
    while (d.sign == Sign::unknown) {
        const bool firstNext = !known1.plain && (known2.plain || uncertainty(known1, e.terms1) >=
                                                                     uncertainty(known2, e.terms2));
        if (firstNext) {
            known1.value = aboveSum(first, sums1, at.u1From, open, t);
            known1.plain = true;
        } else {
            known2.value = aboveSum(second, sums2, at.u2From, open, t);
            known2.plain = true;
        }
        d.sign = known1.plain && known2.plain ? plainSign(known1, known2)
                                              : provedSign(e, known1, known2, hopeless);
    }
    return d;
}

}  // namespace

AcceleratedEnd continueAccelerated(const double* p, const double* q, Count m, Count n,
                                   const Scratch& s, SearchResult sofar, SearchProgress& progress,
                                   bool avx2, AcceleratedStats* stats, ReadRule* stop,
                                   Count coupleAfterWork, KnownOrder orderP, KnownOrder orderQ) {
    SearchResult r = sofar;
    const OpenInterval& open = progress;
    Committed& c = r.committed;
    SortedSide first;
    first.source = {p, m, false};
    first.order = orderP;
    // The sorted values go to the work arrays where there are some: the output
    // pass touches their pages anyway, while scratch pages are fresh.
    first.value = s.hasWork() ? s.firstWork : s.firstAbove;
    first.index = s.firstBelow;
    first.spare = s.hasWork() ? s.firstAbove : nullptr;
    SortedSide second;
    second.source = {q, n, true};
    second.order = orderQ;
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
    sums1.chains.after = coupleAfterWork;
    sums2.chains.after = coupleAfterWork;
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
        const Count readsBefore = sums1.costs.reads + sums2.costs.reads;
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
        const Count u1From = cut1.equalBegin;
        const Count u2From = cut2.equalEnd;
        Parts parts1 = partsAt(first, u1From);
        Parts parts2 = partsAt(second, u2From);
        const Evidence e{r.sq,
                         c.s1,
                         c.s2,
                         t,
                         static_cast<double>(c.k1 + f.neither + f.above),
                         static_cast<double>(n - c.k2 - g.above),
                         f.above + f.neither,
                         g.above,
                         partFacts(first, u1From),
                         partFacts(second, u2From)};
        Decision d = decide(first, sums1, second, sums2, open, r, n, e, f, g, {u1From, u2From},
                            parts1, parts2);
        Known& known1 = d.known1;
        Known& known2 = d.known2;
        switch (d.by) {
            case DecidedBy::few:
                ++local.direct;
                break;
            case DecidedBy::bounds:
                ++local.proved;
                break;
            case DecidedBy::plainSums:
                ++local.evaluated;
                break;
        }

        if (d.sign == Sign::lower) {
            // The sums it commits, in original order, as the plain split sums
            // them. The pivot's equals on the second side are bitwise equal
            // (or zeros, which sum to +0.0 either way), so their in-order sum
            // is t added e2 times.
            f.aboveSum = known1.plain ? known1.value : committedSum(first, sums1, u1From, open, t);
            g.aboveSum = known2.plain ? known2.value : committedSum(second, sums2, u2From, open, t);
            g.neitherSum = sumOfCopies(t, g.neither);
            commitLower(c, f.aboveSum + c.s1, f, g);
            keepBelow(first, cut1, t, parts1, u1From);
            keepBelow(second, cut2, t, parts2, u2From);
            r.lowerPivot = t;
            progress.below(t);
            // A run proved upper holds only while nothing is committed; the
            // runs after a lower branch are tried afresh.
            upperThrough = std::numeric_limits<double>::quiet_NaN();
            bracketsIn = 0;
            bracketBackOff = 1;
        } else {
            if (d.by == DecidedBy::few) {
                // Few values stay open: no run worth a bracket.
            } else if (d.by == DecidedBy::bounds && bracketsIn > 0) {
                --bracketsIn;  // backing off, below
            } else if (d.by == DecidedBy::bounds) {
                Count covered = 0;
                upperThrough =
                    boundedUpperRunThrough(first, second, open, r, n, t, {u1From, u2From},
                                           NearEnd{e, known1, known2}, local, covered);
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
                    known1.value = aboveSum(first, sums1, u1From, open, t);
                }
                if (!known2.plain) {
                    known2.value = aboveSum(second, sums2, u2From, open, t);
                }
                const RunEnd at{
                    t, e.c1, e.c2, {known1.value, known1.value}, {known2.value, known2.value}};
                upperThrough = upperRunThrough(first, sums1, second, sums2, open, r, n, at,
                                               {u1From, u2From}, local);
            }
            keepAbove(first, cut1, t, parts1, u1From);
            keepAbove(second, cut2, t, parts2, u2From);
            progress.above(t);
        }
        local.reads += sums1.costs.reads + sums2.costs.reads > readsBefore ? 1 : 0;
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
