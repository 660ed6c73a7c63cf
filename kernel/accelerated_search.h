// The accelerated search: the rule of search_rule.h on value-sorted open sets,
// for inputs whose order makes the other searches slow (ascending, descending,
// organ-pipe, zig-zag, nearly sorted): the same pivots, branches and committed
// sums, bit for bit. How it works is in accelerated_search.cpp. It allocates
// nothing: the scratch arrays and the stack.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it, tests and fuzz targets too.
#include "strict_fp.h"
// clang-format on

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel {

// How an accelerated search went, for tests and measurements.
struct AcceleratedStats {
    Count iterations = 0;   // iterations run by the accelerated search
    Count proved = 0;       // decisions whose sign the bound proved
    Count evaluated = 0;    // decisions evaluated the plain way
    Count reads = 0;        // of those, evaluated by reading the open positions
    Count direct = 0;       // decisions evaluated the plain way from the few values above
                            // the pivot, summed directly (none of the above)
    Count bracketed = 0;    // decisions proved with a run of them (neither of the above)
    Count bracketEnds = 0;  // brackets tried, each with the plain sums at its far end
    Count boundedEnds = 0;  // brackets tried with bounded sums at their ends
    bool stopped = false;   // stopped with values open, by its caller's ReadRule
};

// Asked after every iteration with values still open: how many iterations the
// search has run, and in how many of them it read the open positions to
// evaluate a decision, as the fast search reads them every iteration. True
// stops the search there: the fast search then goes on more cheaply.
class ReadRule {
   public:
    virtual bool stopsAfter(Count iterations, Count reads) = 0;
    // The same for a run of iterations that read nothing: the least j >= 1
    // for which stopsAfter(iterations + j, reads) holds (kNoStop: none).
    virtual Count firstStopAfter(Count iterations, Count reads) = 0;
    static constexpr Count kNoStop = ~Count{0};

   protected:
    ~ReadRule() = default;
};

// Where the accelerated search ended: with no value open, or stopped with
// open1 values of p and open2 of b = -q open, the inputs' values inside the
// progress's interval.
struct AcceleratedEnd {
    SearchResult result;
    Count open1 = 0;
    Count open2 = 0;
};

// Continues a search after at least one iteration of another: from its
// state so far (sq, what is committed, the last lower pivot) and its progress,
// whose interval holds its open values. p and q are only read; the scratch
// arrays are overwritten. progress goes on as the other search would have
// taken it (the same bounds, the same values scanned); avx2 lets its reads of
// the inputs use AVX2 (the caller asks the processor); stats, when given,
// receives what this search did; stop, when given, may stop it early;
// coupleAfterWork is SearchTuning's (search.h); orderP and orderQ say what the
// caller already knows of p's and q's whole order.
AcceleratedEnd continueAccelerated(
    const double* p, const double* q, Count m, Count n, const Scratch& s, SearchResult sofar,
    SearchProgress& progress, bool avx2, AcceleratedStats* stats = nullptr,
    ReadRule* stop = nullptr, Count coupleAfterWork = 64,
    accelerated::KnownOrder orderP = accelerated::KnownOrder::unknown,
    accelerated::KnownOrder orderQ = accelerated::KnownOrder::unknown);

}  // namespace drav::kernel
