// Fuzzes the accelerated search forced on from its earliest switch point: on
// every input it must commit exactly what the plain search commits, to the
// bit, and so give the same threshold; at the default switch point as well.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "accelerated_search.h"
#include "fuzz_values.h"
#include "plain_search.h"
#include "search_rule.h"

namespace {

using drav::fuzz::bits;
using drav::fuzz::Vec;
using namespace drav::kernel;

// Scratch of exactly the four sizes, so that the sanitizers see any overrun.
struct OwnScratch {
    Vec firstAbove, firstBelow, secondAbove, secondBelow;
    OwnScratch(Count m, Count n) : firstAbove(m), firstBelow(m), secondAbove(n), secondBelow(n) {}
    Scratch view() {
        return {firstAbove.data(), firstBelow.data(), secondAbove.data(), secondBelow.data()};
    }
};

// The same double to the bit; NaNs match any NaN (which NaN a sum of NaNs is
// follows the order of its dependency chains, and a NaN tau makes every output
// +0.0 whatever its bits).
bool sameValue(double a, double b) {
    return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

bool sameResult(const SearchResult& a, const SearchResult& b) {
    return sameValue(a.sq, b.sq) && a.committed.k1 == b.committed.k1 &&
           sameValue(a.committed.s1, b.committed.s1) && a.committed.k2 == b.committed.k2 &&
           sameValue(a.committed.s2, b.committed.s2) && bits(a.lowerPivot) == bits(b.lowerPivot);
}

void print(const char* name, const SearchResult& r) {
    std::fprintf(stderr, "%s: sq %a, k1 %zu, s1 %a, k2 %zu, s2 %a, last lower pivot %a\n", name,
                 r.sq, r.committed.k1, r.committed.s1, r.committed.k2, r.committed.s2,
                 r.lowerPivot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [p0, q0] = drav::fuzz::drawKernelInput(data, size);
    const Count m = p0.size();
    const Count n = q0.size();
    Vec p = p0;
    Vec q = q0;

    OwnScratch plainScratch(m, n);
    const SearchResult plain = plainSearch(p.data(), q.data(), m, n, plainScratch.view());
    for (const Count switchFactor : {Count{0}, kDefaultSwitchFactor}) {
        OwnScratch s(m, n);
        const SearchResult fast = switchingSearch(p.data(), q.data(), m, n, s.view(), switchFactor);
        if (!sameResult(plain, fast)) {
            std::fprintf(stderr,
                         "accelerated fuzzer: switch factor %zu differs from the plain search\n",
                         switchFactor);
            print("plain", plain);
            print("accelerated", fast);
            drav::fuzz::printVector("p", p0);
            drav::fuzz::printVector("q", q0);
            std::abort();
        }
    }
    for (Count i = 0; i < m; ++i) {
        if (bits(p[i]) != bits(p0[i])) {
            std::fprintf(stderr, "accelerated fuzzer: p changed\n");
            std::abort();
        }
    }
    for (Count j = 0; j < n; ++j) {
        if (bits(q[j]) != bits(q0[j])) {
            std::fprintf(stderr, "accelerated fuzzer: q changed\n");
            std::abort();
        }
    }
    return 0;
}
