// Times the search on ordered inputs against the same values in random order:
// the cost of each input order, with how often the accelerated search had to
// evaluate a decision the plain way. Medians of repeated runs.
//
//   search_orders N [repeats] [switchFactor] [family | random-sweep]
//
// random-sweep: many different inputs in random order, each timed once with
// the plain search and with the switching search, to see what the switch
// point costs on the inputs it should leave alone.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "accelerated_search.h"
#include "plain_search.h"

namespace {

using drav::kernel::AcceleratedStats;
using drav::kernel::Count;
using drav::kernel::Scratch;
using Vec = std::vector<double>;

// Each value but random names a pattern laid over an ascending sort; random is the shuffled
// baseline that the others are compared with.
enum class Order { random, ascending, descending, organPipe, zigZag, nearlySorted };

// Permutes v in place and leaves its values unchanged, so timings of two orders of the same data
// differ by order alone. The random cases draw from rng and so move the sequence that later
// callers see.
void arrange(std::mt19937_64& rng, Vec& v, Order order) {
    if (order == Order::random) {
        std::shuffle(v.begin(), v.end(), rng);
        return;
    }
    // The cases below index into sorted data; ascending needs nothing more and falls to default.
    std::sort(v.begin(), v.end());
    switch (order) {
        case Order::descending:
            std::reverse(v.begin(), v.end());
            break;
        // Even positions rise, then odd positions fall: 1 2 3 4 5 6 becomes 1 3 5 6 4 2.
        case Order::organPipe: {
            Vec out;
            out.reserve(v.size());
            for (std::size_t i = 0; i < v.size(); i += 2)
                out.push_back(v[i]);
            // Starts at the largest odd index: 5 for six values, 3 for five. The index is
            // unsigned, so stepping below 1 wraps to a huge number and i < v.size() ends the loop;
            // sizes 0 and 1 wrap at once and add nothing.
            for (std::size_t i = v.size() - (v.size() % 2 == 0 ? 1 : 2); i < v.size(); i -= 2)
                out.push_back(v[i]);
            v = out;
            break;
        }
        // Takes the smallest and largest remaining values in turn: 1 2 3 4 5 becomes 1 5 2 4 3.
        case Order::zigZag: {
            Vec out;
            out.reserve(v.size());
            for (std::size_t i = 0, j = v.size(); i < j;) {
                out.push_back(v[i++]);
                if (i < j)
                    out.push_back(v[--j]);
            }
            v = out;
            break;
        }
        case Order::nearlySorted:
            // One value in a hundred swapped with a random other.
            for (std::size_t k = 0; k < v.size() / 100; ++k)
                std::swap(v[rng() % v.size()], v[rng() % v.size()]);
            break;
        default:
            break;
    }
}

struct Timing {
    double seconds;
    AcceleratedStats stats;
};

// Returns the median time of repeats runs over the same input, so repeats must be at least 1. An
// even count gives the upper of the two middle times: the third smallest of four.
Timing timeSearch(const Vec& p, const Vec& q, int repeats, Count factor, bool usePlain) {
    // Scratch is allocated and zeroed before the clock starts and reused by each run, so its
    // set-up stays out of the times.
    Vec a(p.size()), b(p.size()), c(q.size()), d(q.size());
    const Scratch s{a.data(), b.data(), c.data(), d.data()};
    std::vector<double> times;
    AcceleratedStats stats;
    for (int r = 0; r < repeats; ++r) {
        AcceleratedStats one;
        const auto start = std::chrono::steady_clock::now();
        const auto result =
            usePlain ? drav::kernel::plainSearch(p.data(), q.data(), p.size(), q.size(), s)
                     : drav::kernel::switchingSearch(p.data(), q.data(), p.size(), q.size(), s,
                                                     factor, &one);
        const auto stop = std::chrono::steady_clock::now();
        // Gives the result a use, so that the search cannot be dropped as dead code; it sits after
        // the second clock reading and is not timed.
        if (result.committed.k1 == Count(-1))
            std::puts("");
        times.push_back(std::chrono::duration<double>(stop - start).count());
        // The counts come from the last run, not from the median one. A plain run never fills them
        // in, so they keep their initial values.
        stats = one;
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], stats};
}

// The fixed seed gives the same inputs for the same arguments, so switch factors can be compared
// across program runs.
int randomSweep(std::size_t total, int inputs, Count factor) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    double plainSeconds = 0.0;
    double switchingSeconds = 0.0;
    int engaged = 0;
    for (int k = 0; k < inputs; ++k) {
        Vec p(total / 2), q(total - total / 2);
        // Even inputs are gaussian on both sides; odd ones draw p from [0, 1) and q from (-0.5,
        // 0].
        const bool useUniform = k % 2 == 1;
        for (double& v : p)
            v = useUniform ? uniform(rng) : gauss(rng);
        for (double& v : q)
            v = useUniform ? -0.5 * uniform(rng) : gauss(rng);
        plainSeconds += timeSearch(p, q, 1, factor, true).seconds;
        // Both searches get the same vectors, so the ratio of the summed times compares equal
        // work; above 1 the switching search was slower.
        const Timing t = timeSearch(p, q, 1, factor, false);
        switchingSeconds += t.seconds;
        engaged += t.stats.iterations > 0 ? 1 : 0;
    }
    std::printf("random order, m + n = %zu, %d inputs, switch factor %zu: plain %.4f s, "
                "switching %.4f s (ratio %.3f), accelerated search engaged on %d\n",
                total, inputs, factor, plainSeconds, switchingSeconds,
                switchingSeconds / plainSeconds, engaged);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    const Count factor =
        argc > 3 ? std::strtoull(argv[3], nullptr, 10) : drav::kernel::kDefaultSwitchFactor;
    const std::string only = argc > 4 ? argv[4] : "";
    // One generator serves all families in turn, and a skipped family draws nothing, so a family
    // run alone can get other values than in a full run.
    std::mt19937_64 rng(42);
    std::normal_distribution<double> gauss(0.0, 1.0);

    struct Family {
        const char* name;
        const char* values;  // gaussian, ties or clustered
        Order order;
    };
    // Here the repeats argument is the number of inputs, not of timings per input.
    if (only == "random-sweep") {
        return randomSweep(total, repeats, factor);
    }
    const Family families[] = {
        {"ascending", "gaussian", Order::ascending},
        {"descending", "gaussian", Order::descending},
        {"organ-pipe", "gaussian", Order::organPipe},
        {"zig-zag", "gaussian", Order::zigZag},
        {"nearly-sorted", "gaussian", Order::nearlySorted},
        {"ascending-ties", "ties", Order::ascending},
        {"descending-uniform", "uniform", Order::descending},
        {"ascending-clustered", "clustered", Order::ascending},
    };
    const std::size_t m = total / 2;
    const std::size_t n = total - m;
    std::printf("m + n = %zu, switch factor %zu, median of %d\n", total, factor, repeats);
    std::printf("%-20s %10s %10s %8s %12s %12s\n", "family", "random s", "ordered s", "ratio",
                "iterations", "evaluated");
    for (const Family& f : families) {
        // The clustered family takes minutes from 10^6 on: only when asked for.
        const bool slow = std::string(f.values) == "clustered";
        // Without a name the slow family is left out; with one, only the exact match runs, and an
        // unknown name leaves just the header.
        if (only.empty() ? slow : only != f.name)
            continue;
        Vec p(m), q(n);
        const std::string values = f.values;
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        auto draw = [&](bool second) {
            // The remainder 0 to 200 becomes int before 100 is subtracted, so the result runs from
            // -100 to 100 without unsigned wrap; so few distinct values repeat heavily in large
            // inputs.
            if (values == "ties")
                return static_cast<double>(static_cast<int>(rng() % 201) - 100);
            if (values == "uniform")
                return uniform(rng);
            // Doubles in [1, 2) are 2^-52 apart, so this picks exactly one of 2^20 neighbouring
            // values. Negating the second side puts -q in the same narrow cluster as p.
            if (values == "clustered") {
                const double v = 1.0 + static_cast<double>(rng() % (1u << 20)) * 0x1p-52;
                return second ? -v : v;
            }
            return gauss(rng);
        };
        for (double& v : p)
            v = draw(false);
        for (double& v : q)
            v = draw(true);
        // Copied before either order is applied, so the random and ordered runs time the same
        // values.
        Vec pr = p, qr = q;
        arrange(rng, pr, Order::random);
        arrange(rng, qr, Order::random);
        arrange(rng, p, f.order);
        arrange(rng, q, f.order);
        const Timing random = timeSearch(pr, qr, repeats, factor, false);
        // The clustered family's ordered run is timed once because it is slow; its random baseline
        // still gets all repeats.
        const Timing ordered = timeSearch(p, q, values == "clustered" ? 1 : repeats, factor, false);
        std::printf("%-20s %10.4f %10.4f %8.2f %12zu %12zu\n", f.name, random.seconds,
                    ordered.seconds, ordered.seconds / random.seconds, ordered.stats.iterations,
                    ordered.stats.evaluated);
        // Shows each row as soon as it is done, even when the output is buffered into a file or
        // pipe.
        std::fflush(stdout);
    }
    return 0;
}
