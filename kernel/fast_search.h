// The fast search: the rule of search_rule.h with branch-free splits of both
// sides in one loop, and the first iterations read the inputs in place instead
// of copying them. Its results equal the plain search's bit for bit on every
// input. It knows nothing of the other searches: a caller that wants it to
// stop early, with values still open, says so through a StopRule, and goes on
// from the progress it returns (search.h picks the searches and hands over).
#pragma once

#include "search_rule.h"

namespace drav::kernel {

// How the search goes about its work; only its speed depends on these. Inputs of
// up to copyAtOnce values (m + n) are copied to scratch by the first iteration:
// their scratch is small, and often memory the allocator hands out again. Larger
// ones are read in place, without writing scratch, while more than a
// 1 / stayDivisor part of their values is open, for at most mostInputPasses
// iterations: a pass over the inputs costs about as much as first touching an
// eighth of them in fresh scratch, and the bound keeps sorted inputs, whose open
// sets shrink by one value an iteration, from being read over and over.
//
// Where the scratch has work arrays, the open values of larger inputs are kept
// there from the second iteration on, which writes no fresh memory; inputs of
// up to copyAtOnceBesideWork values are still copied at once, since their
// scratch is small enough to be warm more often than not. Above about 9,000
// values it is not: the C library gives blocks of that size back to the system
// when they are freed (its trim threshold is 128 KiB), so each call's scratch
// comes on fresh pages (one core, a call each time from malloc's scratch,
// ns a value, copied / in the work arrays: 9,000 values 3.40 / 3.84; 10,000
// 4.25 / 4.00; 12,000 5.07 / 3.75; 16,000 6.26 / 3.74).
struct FastSearchTuning {
    Count copyAtOnce = Count{1} << 15;
    Count stayDivisor = 8;
    Count mostInputPasses = 4;
    Count copyAtOnceBesideWork = 9216;

    Count copiedAtOnce(const Scratch& s) const {
        return s.hasWork() ? copyAtOnceBesideWork : copyAtOnce;
    }
};

// Asked after every iteration with values still open: before, how many the
// iteration split, open, how many are open after it, and scanned, how many
// the iterations so far have split. True stops the search there.
class StopRule {
   public:
    virtual bool stopsAfter(Count before, Count open, Count scanned) = 0;

   protected:
    ~StopRule() = default;
};

// Runs the search on p (m values) and b = -q (n values) until no value is
// open, or until stop says so. p and q are only read; the scratch arrays
// receive the open sets once they are small enough to be worth copying.
// progress receives how far the search came: its interval then holds every
// value still open, which no tuning may change. The splits use AVX2 when avx2
// is set (the caller asks the processor) and the compiler can target it, and
// SSE2 otherwise.
SearchResult fastSearch(const double* p, const double* q, Count m, Count n, const Scratch& s,
                        const FastSearchTuning& tuning, bool avx2, SearchProgress& progress,
                        StopRule* stop = nullptr);

// Goes on from another search's state, as the fast search would have gone on
// had it run from the start: sofar (sq, what is committed, the last lower
// pivot) and progress, whose interval holds the open values, open1 of p and
// open2 of b = -q (the inputs' values inside it). It runs to the end.
SearchResult resumeFastSearch(const double* p, const double* q, Count m, Count n, const Scratch& s,
                              const FastSearchTuning& tuning, bool avx2, SearchProgress& progress,
                              const SearchResult& sofar, Count open1, Count open2);

}  // namespace drav::kernel
