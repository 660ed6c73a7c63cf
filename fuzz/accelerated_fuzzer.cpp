// Fuzzes the accelerated search forced on from the first iteration it can take
// (the kernel's search with switch factor 0, no small input handed to the plain
// search), from open sets copied to scratch and from open sets still in the
// inputs, and at the kernel's own switch point: on every input it must commit
// exactly what the plain search commits, to the bit, and take the path of the
// fast search alone (the same bounds, the same number of values scanned).
// Forced on, it must run whenever the first iteration leaves a value open.
// The kernel's outputs on each input are held to the plain search and the
// accuracy bound as the kernel target holds them (tests/support/clip_judge.h).
// Its inputs are the kernel target's and users' sorted data that the bound
// proves few decisions of (fuzz_values.h: masked entries at random positions,
// offsets, near-converged iterates, huge and clustered values).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "accelerated_search.h"
#include "bit_cast.h"
#include "bits.h"
#include "clip_judge.h"
#include "clip_outcome.h"
#include "fuzz_values.h"
#include "plain_reference.h"
#include "plain_search.h"
#include "same_search.h"
#include "search.h"
#include "search_rule.h"

namespace {

using drav::fuzz::Vec;
using drav::test::bits;
using namespace drav::kernel;
using drav::test::GarbageScratch;
using drav::test::sameSearchResult;

constexpr Count kAll = std::numeric_limits<Count>::max();

struct Tuning {
    const char* name;
    SearchTuning tuning;
    bool forced;        // hands over after the first iteration
    bool work = false;  // the scratch has work arrays, as thresholdClip's has
};

// The first never hands over: the path every other tuning must take.
const Tuning kTunings[] = {
    {"fast search alone",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = kNeverAccelerate},
     false},
    {"accelerated from the first iteration, copied",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .coupleAfterWork = 0},
     true},
    {"accelerated from the first iteration, in place",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0},
     true},
    {"accelerated from the first iteration, in place once",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = 1, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0},
     true},
    {"accelerated throughout, never handing back",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .handBackAfter = kNeverAccelerate},
     true},
    {"accelerated for one iteration, then the fast search in place",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .handBackAfter = 0},
     true},
    {"default switch point",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = kDefaultSwitchFactor},
     false},
    {"default switch point, in place",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = kDefaultSwitchFactor},
     false},
    {"default switch point, in the work arrays",
     {.plainUpTo = 0,
      .fast = drav::test::kWorkFromSecondIteration,
      .avx2 = true,
      .switchFactor = kDefaultSwitchFactor},
     false,
     true},
    {"accelerated for one iteration, then the fast search in the work arrays",
     {.plainUpTo = 0,
      .fast = drav::test::kWorkFromSecondIteration,
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .handBackAfter = 0},
     true,
     true},
};

bool sameProgress(const SearchProgress& a, const SearchProgress& b) {
    return bits(a.lo) == bits(b.lo) && bits(a.hi) == bits(b.hi) && a.scanned == b.scanned;
}

void print(const char* name, const SearchResult& r) {
    std::fprintf(stderr, "%s: sq %a, k1 %zu, s1 %a, k2 %zu, s2 %a, last lower pivot %a\n", name,
                 r.sq, r.committed.k1, r.committed.s1, r.committed.k2, r.committed.s2,
                 r.lowerPivot);
}

void print(const char* name, const SearchProgress& g) {
    std::fprintf(stderr, "%s: lo %a, hi %a, scanned %zu\n", name, g.lo, g.hi, g.scanned);
}

[[noreturn]] void fail(const char* what, const char* tuning, const Vec& p, const Vec& q) {
    std::fprintf(stderr, "accelerated fuzzer: %s (%s)\n", what, tuning);
    drav::fuzz::printVector("p", p);
    drav::fuzz::printVector("q", q);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [p0, q0] = drav::fuzz::drawKernelInput(data, size, true);
    const Count m = p0.size();
    const Count n = q0.size();
    Vec p = p0;
    Vec q = q0;

    GarbageScratch plainScratch(m, n);
    const SearchResult plain = plainSearch(p.data(), q.data(), m, n, plainScratch.view());

    SearchProgress alone;
    for (const Tuning& t : kTunings) {
        GarbageScratch s(m, n);
        SearchProgress progress;
        AcceleratedStats stats;
        const SearchResult r =
            thresholdSearch(p.data(), q.data(), m, n, s.view(t.work), t.tuning, &progress, &stats);
        if (!sameSearchResult(plain, r)) {
            print("plain", plain);
            print(t.name, r);
            fail("differs from the plain search", t.name, p0, q0);
        }
        if (&t == &kTunings[0]) {
            alone = progress;
            if (stats.iterations != 0) {
                fail("handed over although told never to", t.name, p0, q0);
            }
            continue;
        }
        if (!sameProgress(alone, progress)) {
            print(kTunings[0].name, alone);
            print(t.name, progress);
            fail("took another path than the fast search alone", t.name, p0, q0);
        }
        // The first iteration scans all m + n values; the search goes on (and,
        // forced, the accelerated search with it) exactly when it left one open.
        if (t.forced && (stats.iterations > 0) != (alone.scanned > m + n)) {
            std::fprintf(stderr, "accelerated iterations %zu, values scanned %zu\n",
                         stats.iterations, alone.scanned);
            fail("did not take over after the first iteration", t.name, p0, q0);
        }
    }
    // The kernel's own search, as it runs it.
    {
        GarbageScratch s(m, n);
        const SearchResult r = thresholdSearch(p.data(), q.data(), m, n, s.view());
        if (!sameSearchResult(plain, r)) {
            print("plain", plain);
            print("kernel", r);
            fail("differs from the plain search", "kernel's tuning", p0, q0);
        }
    }
    if (!drav::test::equalBits(p, p0)) {
        fail("p changed", "any", p0, q0);
    }
    if (!drav::test::equalBits(q, q0)) {
        fail("q changed", "any", p0, q0);
    }
    // The kernel's outputs on the input: the plain search's, or the exact
    // threshold's, within the accuracy bound.
    // p and q still hold p0's and q0's bits (a lambda cannot name p0 and q0).
    const drav::test::ClipJudge judge("accelerated fuzzer", p0, q0, [&p, &q] {
        drav::fuzz::printVector("p", p);
        drav::fuzz::printVector("q", q);
    });
    drav::test::Clipped out{Vec(m), Vec(n)};
    const ClipOutcome outcome =
        clipWithOutcome(p.data(), q.data(), out.x.data(), out.y.data(), m, n);
    // Held to the rule as written apart from the kernel, so that a fault in the
    // rule's functions, which the plain search shares, shows too.
    judge.judge(out, outcome, drav::test::thresholdAsWritten(p0, q0));
    return 0;
}
