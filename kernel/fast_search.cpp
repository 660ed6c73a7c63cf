// The fast search. Each iteration finds the same pivot, tallies, sums and branch
// as the plain search; what differs is how it gets them:
//
// - Each split is one of fast_split.h, branch-free, both sides in one loop.
// - After the first iteration the open values of a side are exactly its input
//   values strictly between the earlier pivots, in input order: every split keeps
//   the order, and the first iteration removes every NaN. So on large inputs the
//   first iterations read p and q in place and write nothing, and the open values
//   are copied to scratch only once they are few. Scratch from the host is fresh
//   memory, and its first touch of each page costs more than reading the inputs
//   again.
// - Where the caller gives work arrays (its outputs), the second iteration
//   keeps its open values there instead, in order, and later ones read them
//   there: nothing is written to fresh scratch, and the output pass writes
//   those pages anyway. Where an array has room beside the values still to be
//   read, an iteration keeps the values below its pivot in place and those
//   above it from the other end of the array, running backward from there, so
//   that the next iteration reads exactly its open values, whichever branch
//   was taken. Without the room it keeps every open value in place, and the
//   next iteration finds the open ones among them in the moved window; where
//   the values it read were exactly the open ones, it writes nothing.
// - Where a sum is NaN, which NaN it is may differ from the plain search's (the
//   negation flips a NaN's sign bit, and compilers may swap the operands of an
//   addition); NaN compares the same whatever its bits, and a NaN threshold
//   makes every output +0.0.
// - Where the caller's StopRule says so, the search stops after an iteration
//   with values still open, which its progress's interval then holds.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <limits>

#include "fast_search.h"
#include "fast_split.h"

namespace drav::kernel {
namespace {

using namespace fast_split;

// The first open value at or after position from: of p, read forward or
// backward from p, or of b = -q.
template <bool back = false>
Count firstOpen(const double* p, Count from, const OpenInterval& window) {
    while (!window.contains(*slot<back>(p, from))) {
        ++from;
    }
    return from;
}

Count firstOpenNegated(const double* q, Count from, const OpenInterval& window) {
    while (!window.contains(negated(q[from]))) {
        ++from;
    }
    return from;
}

// Where the open sets are, and what the next iteration reads: the inputs, the
// work arrays or the scratch arrays (the iteration writes what it keeps to the
// latter two).
enum class OpenSetPlace { inputsOnly, inputsToScratch, inputsToWork, work, scratch };

// The open sets while they are in the inputs: the open values of p and of
// b = -q, in input order, are those inside the window, none before positions
// from1 and from2.
struct InputSets {
    const double* p;
    Count m;
    const double* q;
    Count n;
    const OpenInterval& window;  // the search's progress
    Count from1 = 0;
    Count from2 = 0;
    Count passes = 0;  // iterations that have read them
};

// Where the work arrays hold each side's values: len1 of the first side and
// len2 of b = -q, in order, from the front of the side's array forward or from
// its last position backward. Exact: they are the open values; otherwise they
// are the values open before the last iteration, and the open ones among them
// are those inside the window.
struct WorkRegion {
    Count len1 = 0;
    Count len2 = 0;
    bool backward = false;
    bool exact = false;
};

// How an iteration that fills the work arrays keeps the values it splits:
// - twoEnded: those below the pivot in place (from the region's start, in its
//   direction), those above it from the other end of the array, running the
//   other way, so that the next iteration reads exactly its open values;
// - compacted: every open value in place, in order (the values below and
//   above the pivot stay together; the next iteration filters them);
// - tallied: nothing written, the region is already the open values.
// Two-ended needs room at the other end for every open value, beside the
// region still to be read, and a packed store's reach; a side with no open
// value is neither read nor written, whatever its array (an empty side's
// few doubles of the stack).
enum class WorkPass { twoEnded, compacted, tallied };

constexpr Count kStoreReach = 4;

bool fitsBeside(Count open, Count region, Count size) {
    return open == 0 || (region <= size && open + kStoreReach <= size - region);
}

// The last position of an array of size doubles (the first if it is empty).
double* lastOf(double* p, Count size) { return size > 0 ? p + (size - 1) : p; }

// The work arrays as a split into them sees them: each side's values from
// their first on (the front of its array, or its last position backward),
// the values below the pivot kept there in place, and those above it from the
// other end, running the other way.
Scratch workEnds(const Scratch& s, Count m, Count n, bool back) {
    Scratch view = s;
    view.firstWork = back ? lastOf(s.firstWork, m) : s.firstWork;
    view.secondWork = back ? lastOf(s.secondWork, n) : s.secondWork;
    view.firstBelow = view.firstWork;
    view.secondBelow = view.secondWork;
    view.firstAbove = back ? s.firstWork : lastOf(s.firstWork, m);
    view.secondAbove = back ? s.secondWork : lastOf(s.secondWork, n);
    return view;
}

// What the work arrays hold after an iteration that kept its values as pass
// says, its branch lower or not.
void keepInRegion(WorkRegion& region, WorkPass pass, const Tallies& tl, bool lower) {
    switch (pass) {
        case WorkPass::twoEnded:
            region.len1 = lower ? tl.first.below : tl.first.above;
            region.len2 = lower ? tl.second.below : tl.second.above;
            region.backward = lower ? region.backward : !region.backward;
            region.exact = true;
            break;
        case WorkPass::compacted:
            region.len1 = tl.first.above + tl.first.below + tl.first.neither;
            region.len2 = tl.second.above + tl.second.below + tl.second.neither;
            region.exact = false;
            break;
        case WorkPass::tallied:
            region.exact = false;
            break;
    }
}

// A filtering split of kind. Where one end of the window is infinite, every
// value is inside it at that end, and the other end alone filters.
template <SplitKind kind>
Tallies splitAtEnds(const double* a, Count len1, const double* b, Count len2, double t,
                    const OpenInterval& w, const Scratch& s, double& sq, bool avx2) {
    if (w.greatest == std::numeric_limits<double>::infinity()) {
        return split<kind | kLowEnd>(a, len1, b, len2, t, w, s, sq, avx2);
    }
    if (w.least == -std::numeric_limits<double>::infinity()) {
        return split<kind | kHighEnd>(a, len1, b, len2, t, w, s, sq, avx2);
    }
    return split<kind>(a, len1, b, len2, t, w, s, sq, avx2);
}

// An iteration that reads the inputs: it finds the pivot t (the first open
// value, of the first side while it has one) and splits both sides, copying the
// open values to scratch or to the work arrays as source says. A side without
// open values is not read.
Tallies splitInputs(InputSets& in, Count len1, Count len2, OpenSetPlace source, const Scratch& s,
                    double& sq, bool avx2, double& t, WorkPass& pass) {
    const bool pivotFirst = len1 > 0;
    if (in.passes > 0) {
        if (pivotFirst) {
            in.from1 = firstOpen(in.p, in.from1, in.window);
        } else {
            in.from2 = firstOpenNegated(in.q, in.from2, in.window);
        }
    }
    t = pivotFirst ? in.p[in.from1] : negated(in.q[in.from2]);
    const double* a = in.p + in.from1;
    const double* b = in.q + in.from2;
    const Count read1 = len1 > 0 ? in.m - in.from1 : 0;
    const Count read2 = len2 > 0 ? in.n - in.from2 : 0;
    const OpenInterval& w = in.window;
    const bool copies = source == OpenSetPlace::inputsToScratch;
    Tallies tl;
    if (in.passes == 0) {
        tl = copies ? split<kFirstCopied>(a, read1, b, read2, t, w, s, sq, avx2)
                    : split<kFirstInPlace>(a, read1, b, read2, t, w, s, sq, avx2);
    } else if (source == OpenSetPlace::inputsToWork) {
        if (fitsBeside(len1, 0, in.m) && fitsBeside(len2, 0, in.n)) {
            pass = WorkPass::twoEnded;
            tl = splitAtEnds<kFromInputs | kFiltered | kWrites | kTwoEnded>(
                a, read1, b, read2, t, w, workEnds(s, in.m, in.n, false), sq, avx2);
        } else {
            pass = WorkPass::compacted;
            tl = splitAtEnds<kInputsToWork>(a, read1, b, read2, t, w, s, sq, avx2);
        }
    } else {
        tl = copies ? split<kLaterCopied>(a, read1, b, read2, t, w, s, sq, avx2)
                    : split<kLaterInPlace>(a, read1, b, read2, t, w, s, sq, avx2);
    }
    // The pivot is open no longer, and nothing before it is open.
    if (pivotFirst) {
        in.from1 += 1;
    } else {
        in.from2 += 1;
    }
    ++in.passes;
    return tl;
}

// The split of a work region's values from positions from1 and from2 on, in
// the direction kind says. In a region that is not exact, every value was
// inside the window before the last branch moved one of its ends: that end
// alone filters.
template <SplitKind kind>
Tallies splitRegion(Count from1, Count read1, Count from2, Count read2, double t,
                    const OpenInterval& window, bool lastLower, const Scratch& view, double& sq,
                    bool avx2) {
    constexpr bool back = has(kind, kBackward);
    const double* a = slot<back>(view.firstWork, from1);
    const double* b = slot<back>(view.secondWork, from2);
    if constexpr (!has(kind, kFiltered)) {
        return split<kind>(a, read1, b, read2, t, window, view, sq, avx2);
    } else if (lastLower) {
        return split<kind | kHighEnd>(a, read1, b, read2, t, window, view, sq, avx2);
    } else {
        return split<kind | kLowEnd>(a, read1, b, read2, t, window, view, sq, avx2);
    }
}

// An iteration over the work arrays' region, which runs as direction says: it
// finds the pivot there, splits the open values (all of the region's where it
// is exact, those inside the window otherwise) and keeps them as pass then
// says, two-ended where both arrays have the room.
template <SplitKind direction>
Tallies splitWork(const WorkRegion& region, Count len1, Count len2, const OpenInterval& window,
                  bool lastLower, Count m, Count n, const Scratch& s, double& sq, bool avx2,
                  double& t, WorkPass& pass) {
    constexpr bool back = has(direction, kBackward);
    const Scratch view = workEnds(s, m, n, back);

    const bool pivotFirst = len1 > 0;
    Count from1 = 0;
    Count from2 = 0;
    if (!region.exact) {
        // Nothing before the pivot is open.
        if (pivotFirst) {
            from1 = firstOpen<back>(view.firstWork, 0, window);
        } else {
            from2 = firstOpen<back>(view.secondWork, 0, window);
        }
    }
    t = pivotFirst ? *slot<back>(view.firstWork, from1) : *slot<back>(view.secondWork, from2);
    const Count read1 = len1 > 0 ? region.len1 - from1 : 0;
    const Count read2 = len2 > 0 ? region.len2 - from2 : 0;
    const bool twoEnded = fitsBeside(len1, region.len1, m) && fitsBeside(len2, region.len2, n);
    if (region.exact) {
        pass = twoEnded ? WorkPass::twoEnded : WorkPass::tallied;
        return twoEnded ? splitRegion<direction | kWrites | kTwoEnded>(
                              from1, read1, from2, read2, t, window, lastLower, view, sq, avx2)
                        : splitRegion<direction>(from1, read1, from2, read2, t, window, lastLower,
                                                 view, sq, avx2);
    }
    pass = twoEnded ? WorkPass::twoEnded : WorkPass::compacted;
    return twoEnded ? splitRegion<direction | kFiltered | kWrites | kTwoEnded>(
                          from1, read1, from2, read2, t, window, lastLower, view, sq, avx2)
                    : splitRegion<direction | kWork>(from1, read1, from2, read2, t, window,
                                                     lastLower, view, sq, avx2);
}

// What the iteration after one that read the inputs reads.
OpenSetPlace nextSource(OpenSetPlace source, const InputSets& in, Count len1, Count len2,
                        const Scratch& s, const FastSearchTuning& tuning) {
    if (source == OpenSetPlace::inputsToWork) {
        return OpenSetPlace::work;
    }
    if (source != OpenSetPlace::inputsOnly) {
        return OpenSetPlace::scratch;
    }
    if (s.hasWork()) {
        return OpenSetPlace::inputsToWork;
    }
    const bool stay =
        len1 + len2 > (in.m + in.n) / tuning.stayDivisor && in.passes < tuning.mostInputPasses;
    return stay ? OpenSetPlace::inputsOnly : OpenSetPlace::inputsToScratch;
}

// The fast search's open sets: how many values of each side are open, where
// they are (the inputs, the work arrays or the scratch arrays) and so what the
// next iteration reads. After every iteration they are exactly the input
// values inside the progress's interval, in input order, which is all another
// search needs to go on.
class FastOpenSets {
   public:
    // open's lengths while the sets are in the inputs, which in describes.
    FastOpenSets(OpenSets open, InputSets& in, OpenSetPlace place)
        : open_(open), in_(in), place_(place) {}

    Count size() const { return open_.size(); }
    const InputSets& inputs() const { return in_; }

    // One iteration's split: its pivot t, the first open value (of the first
    // side while it has one), and both sides' tallies around it.
    Tallies split(const Scratch& s, const OpenInterval& window, double& sq, bool avx2, double& t) {
        switch (place_) {
            case OpenSetPlace::scratch:
                t = open_.pivot();
                return fast_split::split<kScratch>(open_.set1, open_.len1, open_.set2, open_.len2,
                                                   t, window, s, sq, avx2);
            case OpenSetPlace::work:
                return region_.backward
                           ? splitWork<kBackward>(region_, open_.len1, open_.len2, window,
                                                  lastLower_, in_.m, in_.n, s, sq, avx2, t, pass_)
                           : splitWork<0>(region_, open_.len1, open_.len2, window, lastLower_,
                                          in_.m, in_.n, s, sq, avx2, t, pass_);
            default:
                return splitInputs(in_, open_.len1, open_.len2, place_, s, sq, avx2, t, pass_);
        }
    }

    // After the branch: the values it leaves open, where the split kept them,
    // and where the next iteration finds them.
    void keep(bool lower, const Tallies& tl, const Scratch& s, const FastSearchTuning& tuning) {
        if (place_ == OpenSetPlace::work || place_ == OpenSetPlace::inputsToWork) {
            keepInRegion(region_, pass_, tl, lower);
        }
        lastLower_ = lower;
        open_ = keptAfter(lower, tl.first, tl.second, s);
        if (place_ != OpenSetPlace::scratch && place_ != OpenSetPlace::work) {
            place_ = nextSource(place_, in_, open_.len1, open_.len2, s, tuning);
        }
    }

   private:
    OpenSets open_;  // once in scratch, its values; in the work arrays, its lengths
    InputSets& in_;
    OpenSetPlace place_;
    WorkRegion region_;
    WorkPass pass_ = WorkPass::tallied;
    bool lastLower_ = false;
};

// The scratch as a search from source reads and writes it: with work arrays,
// one that starts in the inputs keeps every open value in those from its
// second iteration on and never touches the four scratch arrays, which may
// stay untaken; any other takes them.
Scratch arraysFor(OpenSetPlace source, const Scratch& s) {
    return source == OpenSetPlace::inputsOnly && s.hasWork() ? s : s.withArrays();
}

// The search from a state: r (sq, the committed values, the last lower pivot),
// its open sets and progress.
SearchResult iterate(SearchResult r, FastOpenSets open, const Scratch& s,
                     const FastSearchTuning& tuning, bool avx2, SearchProgress& progress,
                     StopRule* stop) {
    Committed& c = r.committed;
    const Count n = open.inputs().n;
    // Each iteration removes at least its pivot, which is "neither" on its own side.
    while (open.size() > 0) {
        const Count before = open.size();
        double t;
        Tallies tl = open.split(s, progress, r.sq, avx2, t);
        progress.scanned += before;

        Tally& first = tl.first;
        Tally& second = tl.second;
        const double w = first.aboveSum + c.s1;
        const bool lower = goesLower(decision(r.sq, c, w, first, second, n, t));
        if (lower) {
            if (second.neither > 0) {
                second.neitherSum = sumOfCopies(t, second.neither);
            }
            commitLower(c, w, first, second);
            r.lowerPivot = t;
            progress.below(t);
        } else {
            progress.above(t);
        }
        open.keep(lower, tl, s, tuning);
        if (open.size() > 0 && stop != nullptr &&
            stop->stopsAfter(before, open.size(), progress.scanned)) {
            break;
        }
    }
    return r;
}

}  // namespace

SearchResult fastSearch(const double* p, const double* q, Count m, Count n, const Scratch& s,
                        const FastSearchTuning& tuning, bool avx2, SearchProgress& progress,
                        StopRule* stop) {
    progress = SearchProgress{};
    // The open sets: open.len1 and open.len2 values, in the inputs until they
    // are copied, then in scratch at open.set1 and open.set2.
    InputSets in{p, m, q, n, progress};
    const OpenSetPlace source =
        m + n <= tuning.copiedAtOnce(s) ? OpenSetPlace::inputsToScratch : OpenSetPlace::inputsOnly;
    return iterate(SearchResult{}, FastOpenSets(OpenSets{nullptr, m, nullptr, n}, in, source),
                   arraysFor(source, s), tuning, avx2, progress, stop);
}

SearchResult resumeFastSearch(const double* p, const double* q, Count m, Count n, const Scratch& s,
                              const FastSearchTuning& tuning, bool avx2, SearchProgress& progress,
                              const SearchResult& sofar, Count open1, Count open2) {
    // The open values are the inputs' values inside progress's interval; the
    // first iteration, which sums sq and removes every NaN, is behind.
    InputSets in{p, m, q, n, progress};
    in.passes = 1;
    const OpenSetPlace source = open1 + open2 <= tuning.copiedAtOnce(s)
                                    ? OpenSetPlace::inputsToScratch
                                    : OpenSetPlace::inputsOnly;
    return iterate(sofar, FastOpenSets(OpenSets{nullptr, open1, nullptr, open2}, in, source),
                   arraysFor(source, s), tuning, avx2, progress, nullptr);
}

}  // namespace drav::kernel
