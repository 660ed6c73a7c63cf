// Fuzzes thresholdClip: any m, n and values, checked against the plain search
// to the bit wherever the accuracy check keeps the search's threshold and, for
// finite inputs, against an exact projection within the accuracy bound; the
// inputs must keep their bits and the scratch memory must be the four takes,
// released in order (none for a call of at most 512 values, which keeps its
// scratch on the stack).
//
// The kernel runs the fast search, so every input also holds the fast search to
// the plain one, all of SearchResult to the bit: with the kernel's own tuning
// and with tunings that force each of its paths (copy at once, read in place
// for one, two or every iteration, AVX2 or SSE2 only), which small inputs
// otherwise never reach. Every tuning must also take the same path.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "bit_cast.h"
#include "clip_judge.h"
#include "clip_outcome.h"
#include "fast_check.h"
#include "fuzz_values.h"
#include "output_pass.h"
#include "plain_reference.h"
#include "plain_search.h"
#include "same_search.h"
#include "scratch.h"
#include "search.h"
#include "search_rule.h"
#include "standalone_allocator.h"
#include "threshold_clip.h"

namespace {

using drav::fuzz::Vec;
using drav::standalone::AllocatorEvent;
using drav::standalone::AllocatorRecorder;
using drav::test::bits;

struct Case {
    Vec p;
    Vec q;
};

[[noreturn]] void fail(const Case& c, const char* what, std::size_t index = 0) {
    std::fprintf(stderr, "kernel fuzzer: %s (index %zu)\n", what, index);
    drav::fuzz::printVector("p", c.p);
    drav::fuzz::printVector("q", c.q);
    std::abort();
}

using drav::kernel::Count;
using drav::kernel::SearchProgress;
using drav::kernel::SearchResult;
using drav::kernel::SearchTuning;
using drav::test::GarbageScratch;
using drav::test::sameSearchResult;

void printResult(const char* name, const SearchResult& r) {
    std::fprintf(stderr, "%s: sq %a, k1 %zu, s1 %a, k2 %zu, s2 %a, last lower pivot %a\n", name,
                 r.sq, r.committed.k1, r.committed.s1, r.committed.k2, r.committed.s2,
                 r.lowerPivot);
}

constexpr Count kAll = std::numeric_limits<Count>::max();

struct Tuning {
    const char* name;
    SearchTuning tuning;
    bool work = false;  // the scratch has work arrays, as thresholdClip's has
};

// The first copies every input at once and reads nothing twice; the others
// reach the in-place iterations and the copy after them on any size.
const Tuning kTunings[] = {
    {"copied at once",
     {.plainUpTo = 0, .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4}}},
    {"default", {}},
    {"in place once",
     {.plainUpTo = 0, .fast = {.copyAtOnce = 0, .stayDivisor = 1, .mostInputPasses = kAll}}},
    {"in place twice",
     {.plainUpTo = 0, .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = 2}}},
    {"in place throughout",
     {.plainUpTo = 0, .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll}}},
    {"copied at once, SSE2 only",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = false}},
    {"in place throughout, SSE2 only",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = false}},
    {"in place twice, SSE2 only",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = 2},
      .avx2 = false}},
    {"copied at 8 values, in place for a third",
     {.plainUpTo = 0, .fast = {.copyAtOnce = 8, .stayDivisor = 3, .mostInputPasses = kAll}}},
    // Scratch with huge pages: the early copy the kernel then makes, from any size.
    {"huge-page scratch, copied after one pass",
     {.plainUpTo = 0,
      .hugePageScratch = true,
      .fastOnHugePages = {.copyAtOnce = 0, .stayDivisor = 8, .mostInputPasses = 1}}},
    {"huge-page scratch, copied after one pass, SSE2 only",
     {.plainUpTo = 0,
      .avx2 = false,
      .hugePageScratch = true,
      .fastOnHugePages = {.copyAtOnce = 0, .stayDivisor = 8, .mostInputPasses = 1}}},
    {"huge-page scratch as the kernel tunes it", {.plainUpTo = 0, .hugePageScratch = true}},
    // Work arrays, kept from the second iteration on, from any size.
    {"work arrays from the second iteration",
     {.plainUpTo = 0, .fast = drav::test::kWorkFromSecondIteration},
     true},
    {"work arrays from the second iteration, SSE2 only",
     {.plainUpTo = 0, .fast = drav::test::kWorkFromSecondIteration, .avx2 = false},
     true},
};

// The plain search's result, after holding the fast search to it as the kernel
// runs it and under every tuning, and every tuning to the same path.
SearchResult plainSearchChecked(const Case& c) {
    const Count m = c.p.size();
    const Count n = c.q.size();
    GarbageScratch plainScratch(m, n);
    const SearchResult plain =
        drav::kernel::plainSearch(c.p.data(), c.q.data(), m, n, plainScratch.view());
    {
        GarbageScratch s(m, n);
        const SearchResult fast =
            drav::kernel::thresholdSearch(c.p.data(), c.q.data(), m, n, s.view());
        if (!sameSearchResult(plain, fast)) {
            printResult("plain", plain);
            printResult("fast", fast);
            fail(c, "the kernel's fast search differs from the plain search");
        }
    }
    SearchProgress first;
    for (const Tuning& t : kTunings) {
        GarbageScratch s(m, n);
        SearchProgress progress;
        const SearchResult fast = drav::kernel::thresholdSearch(
            c.p.data(), c.q.data(), m, n, s.view(t.work), t.tuning, &progress);
        if (!sameSearchResult(plain, fast)) {
            std::fprintf(stderr, "tuning: %s\n", t.name);
            printResult("plain", plain);
            printResult("fast", fast);
            fail(c, "the fast search differs from the plain search");
        }
        if (&t == &kTunings[0]) {
            first = progress;
        } else if (bits(first.lo) != bits(progress.lo) || bits(first.hi) != bits(progress.hi) ||
                   first.scanned != progress.scanned) {
            std::fprintf(stderr, "tuning: %s: lo %a / %a, hi %a / %a, scanned %zu / %zu\n", t.name,
                         first.lo, progress.lo, first.hi, progress.hi, first.scanned,
                         progress.scanned);
            fail(c, "a tuning changed the fast search's path");
        }
    }
    return plain;
}

// The fast accuracy check decides the same with its bound from the balance
// first as with the outputs summed again, at tau and just beside it (the close
// calls, where the bound leaves the decision to the sum).
void checkBalanceBound(const Case& c, double tau) {
    const Count m = c.p.size();
    const Count n = c.q.size();
    for (const double t : {tau, drav::kernel::nextUp(tau), drav::kernel::nextDown(tau),
                           tau + std::ldexp(std::fabs(tau), -30)}) {
        Vec x(m), y(n);
        const auto first = drav::kernel::clipFirstVectorized(c.p.data(), x.data(), m, t);
        const auto second = drav::kernel::clipSecondVectorized(c.q.data(), y.data(), n, t);
        using drav::kernel::MovedSum;
        if (drav::kernel::fastCheckCertifies(t, x.data(), m, first, y.data(), n, second,
                                             MovedSum::boundFirst) !=
            drav::kernel::fastCheckCertifies(t, x.data(), m, first, y.data(), n, second,
                                             MovedSum::sequential)) {
            std::fprintf(stderr, "tau %a\n", t);
            fail(c, "the accuracy check's bound decides otherwise than its sum");
        }
    }
}

void checkScratch(const Case& c, const AllocatorRecorder& recorder) {
    const auto& ev = recorder.events();
    if (c.p.size() + c.q.size() <= drav::kernel::kLocalScratchValues) {
        if (!ev.empty()) {
            fail(c, "a call of few values took scratch instead of using the stack", ev.size());
        }
        return;
    }
    if (ev.size() != 8 || recorder.outstandingBlocks() != 0) {
        fail(c, "scratch is not four takes, each released", ev.size());
    }
    const std::size_t sizes[] = {c.p.size() * 8, c.p.size() * 8, c.q.size() * 8, c.q.size() * 8};
    for (std::size_t k = 0; k < 4; ++k) {
        if (ev[k].kind != AllocatorEvent::Kind::take || ev[k].bytes != sizes[k]) {
            fail(c, "scratch take out of order or of the wrong size", k);
        }
        if (ev[4 + k].kind != AllocatorEvent::Kind::release || ev[4 + k].ptr != ev[k].ptr) {
            fail(c, "scratch not released in the order taken", k);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [p0, q0] = drav::fuzz::drawKernelInput(data, size);
    const Case c{std::move(p0), std::move(q0)};
    const std::size_t m = c.p.size();
    const std::size_t n = c.q.size();
    const drav::test::ClipJudge judge("kernel fuzzer", c.p, c.q, [&c] {
        drav::fuzz::printVector("p", c.p);
        drav::fuzz::printVector("q", c.q);
    });

    // The kernel works on copies, so that c keeps the caller's bits to compare.
    Vec p = c.p;
    Vec q = c.q;
    // Signalling-NaN garbage shows an output the kernel forgets to write.
    const double garbage = drav::kernel::bitCast<double>(std::uint64_t{0x7ff4000000000bad});
    drav::test::Clipped r{Vec(m, garbage), Vec(n, garbage)};
    drav::kernel::ClipOutcome outcome;
    {
        AllocatorRecorder recorder;
        outcome = drav::kernel::clipWithOutcome(p.data(), q.data(), r.x.data(), r.y.data(), m, n);
        checkScratch(c, recorder);
    }
    judge.sameBits(c.p, p, "p changed");
    judge.sameBits(c.q, q, "q changed");

    // In place, x written over p and y over q (or one of them), the same bits.
    for (int overlap = 1; overlap <= 3; ++overlap) {
        Vec pi = c.p;
        Vec qi = c.q;
        Vec xo(m, garbage);
        Vec yo(n, garbage);
        double* x = overlap & 1 ? pi.data() : xo.data();
        double* y = overlap & 2 ? qi.data() : yo.data();
        thresholdClip(pi.data(), qi.data(), x, y, m, n);
        judge.sameBits(r.x, Vec(x, x + m), "x differs when written in place");
        judge.sameBits(r.y, Vec(y, y + n), "y differs when written in place");
    }

    // The fast search is the plain one to the bit, on every input.
    const SearchResult plain = plainSearchChecked(c);
    const double plainTau = drav::kernel::threshold(plain, n);
    checkBalanceBound(c, plainTau);

    // The outputs: the rule's as written apart from the kernel (a fault in the
    // rule's functions, which the plain search shares, shows there), or the
    // exact threshold's, within the bound.
    judge.judge(r, outcome, drav::test::thresholdAsWritten(c.p, c.q));
    return 0;
}
