// The threshold search as the kernel runs it: the rule of search_rule.h with
// branch-free splits of both sides in one loop, and the first iterations read
// the inputs in place instead of copying them. Its results equal the plain
// search's bit for bit on every input.
#pragma once

#include "accelerated_search.h"
#include "search_rule.h"

namespace drav::kernel {

inline constexpr Count kDefaultSwitchFactor = 10;
inline constexpr Count kNeverAccelerate = ~Count{0};

// Runs the search on p (m values) and b = -q (n values). p and q are only read;
// the scratch arrays receive the open sets once they are small enough to be
// worth copying.
SearchResult fastSearch(const double* p, const double* q, Count m, Count n, const Scratch& s);

// How the search goes about its work; only its speed depends on these. Inputs of
// up to copyAtOnce values (m + n) are copied to scratch by the first iteration:
// their scratch is small, and often memory the allocator hands out again. Larger
// ones are read in place, without writing scratch, while more than a
// 1 / stayDivisor part of their values is open, for at most mostInputPasses
// iterations: a pass over the inputs costs about as much as first touching an
// eighth of them in fresh scratch, and the bound keeps sorted inputs, whose open
// sets shrink by one value an iteration, from being read over and over.
struct FastSearchTuning {
    // Up to this many values (m + n) the plain search is quicker: it needs no
    // set-up per iteration.
    Count plainUpTo = 64;
    Count copyAtOnce = Count{1} << 15;
    Count stayDivisor = 8;
    Count mostInputPasses = 4;
    // Iterations that write nothing use AVX2 where the processor has it (and the
    // compiler can target it); off, they use SSE2 as the others do.
    bool wideVectors = true;
    // Once the iterations have scanned more than switchFactor * (m + n) values,
    // the accelerated search takes over from the open sets as they are: the
    // input's order is making the search remove few values per iteration
    // (sorted inputs remove one). 0 takes over after the first iteration;
    // kNeverAccelerate never does. In random order the search scans a median
    // 3.4 times m + n, more than 6 times in 1 of 50 inputs, more than 8 in
    // about 1 of 2000 and more than 10 in about 1 of 100000 (m + n from 10^3
    // to 10^6, Gaussian, uniform and small integer values). A random-order
    // input that hands over still has large open sets, spread over all
    // positions, and is 3 to 6 times slower for it: below 10 the accelerated
    // search would take over on inputs it only slows down, and each step
    // above costs sorted inputs another pass over their values (about a fifth
    // of a random-order call).
    Count switchFactor = kDefaultSwitchFactor;
    // The accelerated search also takes over, before that, once fewRuns
    // iterations in a row have each removed less than a 1 / fewDivisor part of
    // the values they split while more than half of all values are still open:
    // sorted, zig-zag and similar orders show themselves that way from the
    // first iterations, and each plain pass over their values is wasted. On
    // random order 1 iteration in 50 to 100 removes so few (m + n from 10^3 to
    // 10^5, Gaussian, uniform and small integer values), so four in a row come
    // about once in 10^7 calls, far fewer than the calls that reach
    // switchFactor. 0 runs turn this off; so does a switchFactor of
    // kNeverAccelerate.
    Count fewRuns = 4;
    Count fewDivisor = 256;
};

// The same search with other tuning, for tests that reach every path on small
// inputs; progress, when given, receives how far the search came (its bounds
// and the values it scanned), which no tuning may change. With progress the
// search never hands small inputs to the plain one, which keeps no progress.
// stats, when given, receives what the accelerated search did, if it ran.
SearchResult fastSearch(const double* p, const double* q, Count m, Count n, const Scratch& s,
                        const FastSearchTuning& tuning, SearchProgress* progress = nullptr,
                        AcceleratedStats* stats = nullptr);

}  // namespace drav::kernel
