// Picks the search and hands over: the switch policy and the choice of
// instruction set, in one place.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>

#include "accelerated_search.h"
#include "fast_search.h"
#include "plain_search.h"
#include "processor.h"
#include "search.h"
#include "sorted_side.h"

namespace drav::kernel {
namespace {

// Whether a side rises or falls throughout: asked once, for the hand-over and
// for the accelerated search's gathering.
accelerated::KnownOrder orderOf(const double* v, Count len) {
    return accelerated::risesOrFalls(v, len) ? accelerated::KnownOrder::risesOrFalls
                                             : accelerated::KnownOrder::neither;
}

// Whether a side of that order rises or falls throughout, or is two such runs:
// orders whose first iteration that removes few values shows the next ones
// would too.
bool inRuns(accelerated::KnownOrder order, const double* v, Count len) {
    return order == accelerated::KnownOrder::risesOrFalls || accelerated::twoRuns(v, len);
}

// When the fast search stops and the accelerated search takes over: once the
// values scanned pass switchFactor (m + n), or once fewRuns iterations in a
// row have each removed less than a 1 / fewDivisor part of the values they
// split while more than half of all values are open (one such iteration
// where both inputs rise or fall throughout, or are two such runs: the next
// ones would be the same); in either case only while at least leastHandOver
// values are open.
class HandOver final : public StopRule {
   public:
    HandOver(Count total, const SearchTuning& tuning, bool bothInRuns)
        : tuning_(tuning),
          total_(total),
          switchAfter_(tuning.switchFactor > kNeverAccelerate / std::max<Count>(total, 1)
                           ? kNeverAccelerate
                           : tuning.switchFactor * total),
          fewRuns_(bothInRuns ? std::min<Count>(tuning.fewRuns, 1) : tuning.fewRuns) {}

    bool stopsAfter(Count before, Count open, Count scanned) override {
        fewInARow_ =
            before - open < before / std::max<Count>(tuning_.fewDivisor, 1) ? fewInARow_ + 1 : 0;
        const bool fewEach = fewRuns_ > 0 && fewInARow_ >= fewRuns_ && open > total_ / 2 &&
                             switchAfter_ != kNeverAccelerate;
        due_ = (scanned > switchAfter_ || fewEach) && open >= tuning_.leastHandOver;
        return due_;
    }

    bool due() const { return due_; }

   private:
    const SearchTuning& tuning_;
    Count total_;
    Count switchAfter_;
    Count fewRuns_;
    Count fewInARow_ = 0;  // iterations in a row that removed few of the values they split
    bool due_ = false;
};

// When the accelerated search hands back to the fast search: once it has run
// handBackAfter iterations and more than half of them read the open positions
// (0: after its first iteration, whatever it read).
class HandBack final : public ReadRule {
   public:
    explicit HandBack(Count after) : after_(after) {}

    bool stopsAfter(Count iterations, Count reads) override {
        return after_ == 0 ||
               (after_ != kNeverAccelerate && iterations >= after_ && 2 * reads > iterations);
    }

    Count firstStopAfter(Count iterations, Count reads) override {
        if (after_ == 0) {
            return 1;
        }
        if (after_ == kNeverAccelerate) {
            return kNoStop;
        }
        // The reads stay: the rule holds from after_ on while 2 reads > iterations.
        const Count j = after_ > iterations ? after_ - iterations : 1;
        return 2 * reads > iterations + j ? j : kNoStop;
    }

   private:
    Count after_;
};

}  // namespace

SearchResult thresholdSearch(const double* p, const double* q, Count m, Count n, const Scratch& s) {
    return thresholdSearch(p, q, m, n, s, SearchTuning{});
}

SearchResult thresholdSearch(const double* p, const double* q, Count m, Count n, const Scratch& s,
                             const SearchTuning& tuning, SearchProgress* progressOut,
                             AcceleratedStats* stats) {
    if (m + n <= tuning.plainUpTo && progressOut == nullptr) {
        return plainSearch(p, q, m, n, s.withArrays());
    }
    SearchProgress progress;
    accelerated::KnownOrder orderP = accelerated::KnownOrder::unknown;
    accelerated::KnownOrder orderQ = accelerated::KnownOrder::unknown;
    bool bothInRuns = false;
    // Below leastHandOver values no hand-over can fall due: the order is not read.
    if (tuning.fewRuns > 1 && m + n >= tuning.leastHandOver) {
        orderP = orderOf(p, m);
        if (inRuns(orderP, p, m)) {
            orderQ = orderOf(q, n);
            bothInRuns = inRuns(orderQ, q, n);
        }
    }
    HandOver handOver(m + n, tuning, bothInRuns);
    const bool avx2 = tuning.avx2 && processorHasAvx2();
    const FastSearchTuning& fast = tuning.hugePageScratch ? tuning.fastOnHugePages : tuning.fast;
    SearchResult r = fastSearch(p, q, m, n, s, fast, avx2, progress, &handOver);
    // The fast search stopped with values open: its state is r (sq, the
    // committed values, the last lower pivot) and progress, whose interval
    // holds the open values, which is all the accelerated search needs.
    if (handOver.due()) {
        // The accelerated search keeps its sorted copies in the scratch.
        const Scratch taken = s.withArrays();
        HandBack handBack(tuning.handBackAfter);
        const AcceleratedEnd end =
            continueAccelerated(p, q, m, n, taken, r, progress, avx2, stats, &handBack,
                                tuning.coupleAfterWork, orderP, orderQ);
        r = end.result;
        if (end.open1 + end.open2 > 0) {
            r = resumeFastSearch(p, q, m, n, taken, fast, avx2, progress, r, end.open1, end.open2);
        }
    }
    if (progressOut != nullptr) {
        *progressOut = progress;
    }
    return r;
}

}  // namespace drav::kernel
