// Runs of the accelerated search: many pivots decided at once (brackets of
// upper branches proved from the plain sums or from bounded sums at both
// ends), taken one after another without an iteration's work, and the
// iterations at the ends of the first side (accelerated_runs.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <limits>

#include "accelerated_runs.h"

namespace drav::kernel::accelerated {
namespace {

// A run's end at a double t, whether or not a pivot, with the counts that
// multiply t in D as an iteration with pivot t would take them while nothing
// is committed (t lies at `at` in the sides); its sums are left to fill.
RunEnd countsAt(const SortedSide& first, const SortedSide& second, const Committed& c, Count n,
                double t, Place at) {
    return {t,
            static_cast<double>(c.k1 + (first.end - at.u1From)),
            static_cast<double>(n - c.k2 - (second.end - at.u2From)),
            {},
            {}};
}

// The same with D's plain sums there, the sides' plain sums around t
// (aboveSum).
RunEnd runEndAt(SortedSide& first, PlainSums& sums1, SortedSide& second, PlainSums& sums2,
                const OpenInterval& open, const Committed& c, Count n, double t, Place at) {
    RunEnd e = countsAt(first, second, c, n, t, at);
    const double u1 =
        at.u1From < first.end ? aboveSum(first, sums1, at.u1From, open, t, false) : 0.0;
    const double u2 =
        at.u2From < second.end ? aboveSum(second, sums2, at.u2From, open, t, false) : 0.0;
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
    const double u1 = at.u1.lo - between(first, from.u1From, to.u1From);
    const double u2 = at.u2.lo - between(second, from.u2From, to.u2From);
    e.u1 = {u1, u1};
    e.u2 = {u2, u2};
    return e;
}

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

}  // namespace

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
        if ((to.u1From - from.u1From) + (to.u2From - from.u2From) <= kGuessedUpTo) {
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

namespace {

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

}  // namespace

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
        if (!fewBetween(first, from.u1From, limit, tb, false) ||
            !fewBetween(second, from.u2From, limit, tb, true)) {
            break;
        }
        if (want == 1 && !nearEnd.enclose(at, nearSums)) {
            break;
        }
        const Place to = placeOf(first, second, tb);
        RunEnd far = countsAt(first, second, r.committed, n, tb, to);
        BoundedEnd farSums{
            tb, far.c1, far.c2, {}, {}, first.end - to.u1From, second.end - to.u2From};
        ++stats.boundedEnds;
        if (!boundedAbove(first, below1, to.u1From, far.u1, farSums.u1) ||
            !boundedAbove(second, below2, to.u2From, far.u2, farSums.u2) ||
            (signOverRun(r.sq, r.committed.s1, r.committed.s2, at, far) != Sign::upper &&
             !upperByBounds(r.sq, r.committed.s1, r.committed.s2, nearSums, farSums))) {
            break;
        }
        through = tb;
        covered = pivots.count();
    }
    return through;
}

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
            // The greatest open value: its copies from u1From on, the second
            // side's values above it from u2From on, its copies there from equal2.
            Count u1From = first.end - 1;
            while (u1From > first.begin && !(first.value[u1From - 1] < t)) {
                --u1From;
            }
            Count u2From = second.end;
            while (u2From > second.begin && t < second.value[u2From - 1] &&
                   (first.end - u1From) + (second.end - u2From) <= kDirectUpTo) {
                --u2From;
            }
            if ((first.end - u1From) + (second.end - u2From) > kDirectUpTo ||
                !positionsKnown(second, sums2)) {
                break;
            }
            Count equal2 = u2From;
            while (equal2 > second.begin && !(second.value[equal2 - 1] < t)) {
                --equal2;
            }
            Tally f;
            f.neither = first.end - u1From;
            f.below = u1From - first.begin;
            // Copies of one value are one sequence, whatever their positions.
            f.aboveSum = sumOfCopies(t, f.neither);
            Tally g;
            g.above = second.end - u2From;
            g.neither = u2From - equal2;
            g.below = equal2 - second.begin;
            g.aboveSum = fewInOriginalOrder(second, u2From);
            const double w = f.aboveSum + c.s1;
            if (!goesLower(decision(r.sq, c, w, f, g, n, t))) {
                break;
            }
            g.neitherSum = sumOfCopies(t, g.neither);
            commitLower(c, w, f, g);
            r.lowerPivot = t;
            progress.below(t);
            first.end = u1From;
            second.end = equal2;
            ++stats.direct;
            afterLower = true;
        } else if (afterLower && finite && !(first.value[first.begin] < t)) {
            // The least open value, right after a lower branch.
            settle(first, totalsEnd1);
            settle(second, totalsEnd2);
            const Cut cut1 = cutAt(first, t);
            const Count u2From = partitionPoint(second.value, second.begin, second.end,
                                                [t](double v) { return !(t < v); });
            const Parts parts1{Sums{}, first.totals};
            const Parts parts2 = partsAt(second, u2From);
            const Count above1 = first.size();
            const Count above2 = second.end - u2From;
            const Evidence e{r.sq,
                             c.s1,
                             c.s2,
                             t,
                             static_cast<double>(c.k1 + above1),
                             static_cast<double>(n - c.k2 - above2),
                             above1,
                             above2,
                             partFacts(first, first.begin),
                             partFacts(second, u2From)};
            bool hopeless = false;
            if (provedSign(e, Known{parts1.above}, Known{parts2.above}, hopeless) != Sign::upper) {
                break;
            }
            keepAbove(first, cut1, t, parts1, first.begin);
            keepAbove(second, {u2From, u2From}, t, parts2, u2From);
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

}  // namespace drav::kernel::accelerated
