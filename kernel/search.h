// The threshold search as the kernel runs it: the one place that picks a
// search and hands over between them. Small inputs go to the plain search,
// which needs no set-up per iteration; the others to the fast search, which
// hands its open values to the accelerated search once the input's order
// makes its iterations remove few values each (sorted inputs remove one).
// Whichever way it takes, the result has the plain search's bits.
#pragma once

#include "accelerated_search.h"
#include "fast_search.h"
#include "search_rule.h"

namespace drav::kernel {

inline constexpr Count kDefaultSwitchFactor = 10;
inline constexpr Count kNeverAccelerate = ~Count{0};

// How the search goes about its work; only its speed depends on these
// (bench/search_orders measures the choices).
struct SearchTuning {
    // Up to this many values (m + n) the plain search is quicker: it needs no
    // set-up per iteration. Above it the fast search's branch-free splits win,
    // as the comparisons of random values defeat the branch predictor (from a
    // pool of inputs too large to learn: 24 values 427 against 470 ns a call,
    // 32 values 549 against 526, 64 values 1008 against 685).
    Count plainUpTo = 28;
    FastSearchTuning fast = {};
    // The fast search's splits of both sides use AVX2 where the processor has
    // it (and the compiler can target it), those that write nothing and those
    // that write; off, every split uses SSE2.
    bool avx2 = true;
    // Once the iterations have scanned more than switchFactor * (m + n) values,
    // the accelerated search takes over from the open sets as they are. 0
    // takes over after the first iteration; kNeverAccelerate never does. Below
    // the default, random-order inputs would hand over, which only slows them
    // down; each step above costs sorted inputs another pass over their values.
    Count switchFactor = kDefaultSwitchFactor;
    // The accelerated search also takes over, before that, once fewRuns
    // iterations in a row have each removed less than a 1 / fewDivisor part of
    // the values they split while more than half of all values are still open:
    // sorted, zig-zag and similar orders show themselves that way from the
    // first iterations, and each plain pass over their values is wasted, while
    // random order almost never removes so few four times in a row. 0 runs
    // turn this off; so does a switchFactor of kNeverAccelerate.
    Count fewRuns = 4;
    Count fewDivisor = 256;
    // With fewer values open than this the fast search goes on to the end:
    // its iterations over so few values cost less than the accelerated
    // search's setting up (measured with near-equal values, where no bound
    // decides, from 200 values on).
    Count leastHandOver = 256;
    // The accelerated search hands back to the fast search once it has run
    // handBackAfter iterations and more than half of them read the open
    // positions to evaluate a decision, as the fast search reads them anyway
    // (near-equal values at a few hundred values, where no bound decides and
    // reading is cheaper than the accelerated search's sums). 0 hands back
    // after its first iteration, whatever it read; kNeverAccelerate never
    // hands back.
    Count handBackAfter = 8;
    // The accelerated search keeps a side's plain sums as a chain to derive
    // the next ones from (coupled_sums.h) once its tree's sums cost this many
    // steps each (0: from its second sum on, wherever the chain allows).
    Count coupleAfterWork = 64;
    // Scratch backed by huge pages (scratch_pages.h) costs little to touch
    // first, so the fast search copies its open values to it early instead of
    // reading the inputs in place again: it runs with fastOnHugePages in place
    // of fast. Without huge pages, copying that early is slower than reading
    // in place: first touching fresh 4 KiB pages costs more than the passes it
    // saves. thresholdClip sets hugePageScratch where its scratch got them.
    bool hugePageScratch = false;
    // copyAtOnce, stayDivisor, mostInputPasses: the copy in the second
    // iteration, which at 10^7 values measured ahead of copying in the first
    // or the third, if within the noise of a shared machine.
    FastSearchTuning fastOnHugePages = {Count{1} << 15, 8, 1};
};

// Runs the search on p (m values) and b = -q (n values). p and q are only read.
SearchResult thresholdSearch(const double* p, const double* q, Count m, Count n, const Scratch& s);

// The same search with other tuning, for tests that reach every path on small
// inputs; progress, when given, receives how far the search came (its bounds
// and the values scanned), which no tuning may change. With progress the
// search never hands small inputs to the plain one, which keeps no progress.
// stats, when given, receives what the accelerated search did, if it ran.
SearchResult thresholdSearch(const double* p, const double* q, Count m, Count n, const Scratch& s,
                             const SearchTuning& tuning, SearchProgress* progress = nullptr,
                             AcceleratedStats* stats = nullptr);

}  // namespace drav::kernel
