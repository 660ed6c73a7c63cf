// Writes the order table to standard output: cases of every order, unit and
// kind (see tests/order_table.h) with sizes from a few hundred to a few
// thousand, and the outputs of the kernel as this build computes them. Run it
// on a strict build (-ffp-contract=off) only; the committed table is what
// every other build is held to.
//
//   make_order_table > tests/data/order_table.txt
//
// Only cases whose outputs are the search's own (its tau, certified by the
// accuracy check) go into the table, so that it holds the searches' bits and
// not those of the exact fallback. On standard error: how many cases the
// accelerated search took over, and how many of its decisions it evaluated
// the plain way (those whose sign no bound proves, as at a tied tau).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bits.h"
#include "order_table.h"
#include "plain_reference.h"
#include "search.h"
#include "search_rule.h"
#include "splitmix.h"
#include "threshold_clip.h"

namespace {

using drav::test::InputOrder;
using drav::test::OrderCase;
using Vec = std::vector<double>;

struct Searched {
    drav::kernel::AcceleratedStats stats;
    Vec x, y;  // the outputs from the search's own tau
};

// The kernel's search as the kernel runs it, with what the accelerated search did.
Searched search(const Vec& p, const Vec& q) {
    const std::size_t m = p.size();
    const std::size_t n = q.size();
    Vec firstAbove(m), firstBelow(m), secondAbove(n), secondBelow(n);
    const drav::kernel::Scratch s{firstAbove.data(), firstBelow.data(), secondAbove.data(),
                                  secondBelow.data()};
    Searched out;
    const drav::kernel::SearchResult r = drav::kernel::thresholdSearch(
        p.data(), q.data(), m, n, s, drav::kernel::SearchTuning{}, nullptr, &out.stats);
    const drav::test::Clipped clipped = drav::test::clipAt(p, q, drav::kernel::threshold(r, n));
    out.x = clipped.x;
    out.y = clipped.y;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Each order and unit: this many tied cases, and a quarter as many free.
    const int tiedCases = argc > 1 ? std::stoi(argv[1]) : 80;
    drav::test::SplitMix64 g{20260111};  // the same cases on every platform
    std::printf("# order unit kind m n seed ; positives in x, in y ; digest ; i x[i] j y[j]\n");
    std::printf("# (see tests/order_table.h; written by tests/make_order_table.cpp)\n");
    for (const InputOrder order : {InputOrder::ascending, InputOrder::descending,
                                   InputOrder::organPipe, InputOrder::zigZag, InputOrder::random}) {
        int cases = 0, accelerated = 0, skipped = 0;
        unsigned long long iterations = 0, evaluated = 0;
        for (const int unit : {10, 100}) {
            for (const bool tied : {true, false}) {
                for (int k = 0; k < (tied ? tiedCases : tiedCases / 4); ++k) {
                    OrderCase c;
                    c.order = order;
                    c.unit = unit;
                    c.tied = tied;
                    c.m = g.between(200, 3000);
                    c.n = g.between(200, 3000);
                    c.seed = g.next();
                    Vec p, q;
                    drav::test::makeInputs(c, p, q);
                    Vec x(p.size()), y(q.size());
                    thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
                    const Searched own = search(p, q);
                    if (!drav::test::equalBits(own.x, x) || !drav::test::equalBits(own.y, y)) {
                        ++skipped;  // the check sent it to the exact threshold
                        continue;
                    }
                    ++cases;
                    accelerated += own.stats.iterations > 0;
                    iterations += own.stats.iterations;
                    evaluated += own.stats.evaluated;
                    c.expected = drav::test::digestOutputs(x, y);
                    std::printf("%s\n", drav::test::formatCase(c).c_str());
                }
            }
        }
        std::fprintf(stderr,
                     "%-10s %3d cases (%d left out): %3d accelerated, %llu of its iterations, "
                     "%llu evaluated the plain way\n",
                     drav::test::orderName(order), cases, skipped, accelerated, iterations,
                     evaluated);
    }
    return 0;
}
