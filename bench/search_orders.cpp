// Times the kernel (thresholdClip: scratch, search, check and outputs) on
// ordered inputs against the same values in random order: the cost of each
// input order, with what the accelerated search did (iterations, decisions it
// proved, decisions it evaluated the plain way, calls whose accuracy check
// sent them to the exact threshold). Medians over several distinct inputs,
// each timed a few times. Built with the benchmarks (tools/bench, or
// -DDRAV_BUILD_BENCHMARKS=ON): build/bench/search_orders.
//
//   search_orders N [inputs]               every family but the slow ones
//   search_orders N [inputs] <family>      one family, slow or not, at N
//   search_orders N [inputs] slow [cap]    the slow ones alone, at m + n =
//                                          min(N, cap), cap 10^5 unless given
//                                          (seconds with 3 inputs)
//   search_orders N [inputs] random-sweep  random order only, for comparing builds
//   search_orders N [inputs] switch-point  values the search scans on random
//                                          order, as a multiple of m + n
//   search_orders N [inputs] hand-over     random order: the search as it is
//                                          against one that never hands over
//   search_orders N [inputs] against-fast  every family: the search as it is
//                                          against the fast search alone
//                                          (quadratic on ordered inputs: keep
//                                          N to a few 10^4)
//   search_orders N [inputs] peers [share] the kernel and its peers (sort,
//                                          Condat-kind, quickselect; peers.h)
//                                          side by side on the same inputs of
//                                          each order, in ns per value, m =
//                                          share N (0.5 unless given, e.g.
//                                          0.9), with each peer's threshold
//                                          checked against the sort-based one
//
// Families (m = n = N / 2; kFamilies and draw below give each one's values;
// an order applies to p and to q alike, as to a user's sorted data):
// ascending, descending, organ-pipe, zig-zag, nearly-sorted, ascending-ties,
// descending-ties, ascending-uniform, zig-zag-uniform, and user data in
// ascending order (or as said) with p ~ N(0, 1), q ~ N(-0.3, 1) and
//   ascending-masked-one-p, ascending-masked-1pc-p, ascending-masked-one-q,
//   ascending-masked-1pc-q, descending-masked-1pc-q, zig-zag-masked-1pc-q
//                           masked entries: one, or one in a hundred, set to
//                           -1e15 at random positions after sorting (in q a
//                           -1e15 makes the sums of a decision far larger
//                           than the decision, until a lower branch commits it)
//   ascending-offset-1e6    p + C and q - C, values like time stamps: the
//                           same projection with tau moved by C
//   ascending-near-converged  a feasible point (x >= 0, y >= 0,
//                           sum x = sum y, half of each side 0) plus
//                           1e-12 Gaussian noise
//   ascending-huge-1000, ascending-huge-1004  Gaussian values times 2^1000
//                           and 2^1004 (2^1004: the sums pass the top of the
//                           double range from about 3 10^6 values)
// The near-converged and huge ones rest on rounding near the answer, where no
// error bound decides; their runs of upper branches are proved at once from
// the plain sums at the ends of brackets.
//
// The slow ones, whose time grows faster than (m + n) log(m + n): values so
// nearly equal, against a value far larger than their spread, that neither a
// bound nor a bracket decides most decisions near the answer, and each takes
// the plain sums:
//   ascending-offset-1e9    p + 1e9 and q - 1e9
//   ascending-clustered     distinct values 1 + k 2^-52, k < 2^20
//   ascending-time-stamps   1.7e9 + 0.3 g, neighbours an ulp or two apart
//   ascending-every-double  every double from 1 on
//   ascending-above-2to52, ascending-below-2to53  integers near 2^52, 2^53
//   dense-q-against-p       1 + 1e-10 g, q in the order opposite to p's
//   ascending-time-stamps-masked-1pc-q  time stamps, one in a hundred of q
//                           masked

// What it measured for the defaults of SearchTuning (kernel/search.h). In
// random order the search scans a median 3.4 times m + n, more than 6 times in
// 1 of 50 inputs, more than 8 in about 1 of 2000 and more than 10 in about 1 of
// 100000 (m + n from 10^3 to 10^6, Gaussian, uniform and small integer values;
// switch-point). A random-order input that hands over still has large open
// sets, spread over all positions, and is 3 to 6 times slower for it
// (hand-over): below a switchFactor of 10 the accelerated search would take
// over on inputs it only slows down, and each step above costs sorted inputs
// another pass over their values (about a fifth of a random-order call). On
// random order 1 iteration in 50 to 100 removes less than 1/256 of the values
// it splits (m + n from 10^3 to 10^5), so four such iterations in a row
// (fewRuns) come about once in 10^7 calls, far fewer than the calls that reach
// switchFactor.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "clip_outcome.h"
#include "input_orders.h"
#include "peers.h"
#include "search.h"
#include "threshold_clip.h"
#include "value_families.h"

namespace {

using Vec = std::vector<double>;

using drav::test::Order;

// The input orders of tests/support/input_orders.h; nearly sorted swaps one
// value in a hundred with a random other.
void putInOrder(std::mt19937_64& rng, Vec& v, Order order) {
    if (order == Order::random) {
        std::shuffle(v.begin(), v.end(), rng);
        return;
    }
    std::sort(v.begin(), v.end());
    drav::test::shapeSorted(v, order);
    if (order == Order::nearlySorted)
        drav::test::swapSome(v, v.size() / 100, [&](std::size_t size) { return rng() % size; });
}

double seconds(const Vec& p, const Vec& q, Vec& x, Vec& y) {
    const auto start = std::chrono::steady_clock::now();
    thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Where a family masks entries: one entry, or one in a hundred, of p or of q
// set to -1e15, at random positions of the ordered data (a masked entry sits
// where the user's data had it, not sorted to an end).
enum class Mask { none, oneFirst, percentFirst, oneSecond, percentSecond };

struct Family {
    const char* name;
    const char* values;  // a kind of draw (below)
    Order order;
    Mask mask;
    bool slow;  // grows faster than (m + n) log(m + n): left out of the default run
};

const Family kFamilies[] = {
    {"ascending", "gaussian", Order::ascending, Mask::none, false},
    {"descending", "gaussian", Order::descending, Mask::none, false},
    {"organ-pipe", "gaussian", Order::organPipe, Mask::none, false},
    {"zig-zag", "gaussian", Order::zigZag, Mask::none, false},
    {"nearly-sorted", "gaussian", Order::nearlySorted, Mask::none, false},
    {"ascending-ties", "ties", Order::ascending, Mask::none, false},
    {"descending-ties", "ties", Order::descending, Mask::none, false},
    {"ascending-uniform", "uniform", Order::ascending, Mask::none, false},
    {"zig-zag-uniform", "uniform", Order::zigZag, Mask::none, false},
    {"ascending-masked-one-q", "shifted", Order::ascending, Mask::oneSecond, false},
    {"ascending-masked-1pc-q", "shifted", Order::ascending, Mask::percentSecond, false},
    {"descending-masked-1pc-q", "shifted", Order::descending, Mask::percentSecond, false},
    {"zig-zag-masked-1pc-q", "shifted", Order::zigZag, Mask::percentSecond, false},
    {"ascending-masked-one-p", "shifted", Order::ascending, Mask::oneFirst, false},
    {"ascending-masked-1pc-p", "shifted", Order::ascending, Mask::percentFirst, false},
    {"ascending-offset-1e6", "offset-1e6", Order::ascending, Mask::none, false},
    {"ascending-near-converged", "near-converged", Order::ascending, Mask::none, false},
    {"ascending-huge-1000", "huge-1000", Order::ascending, Mask::none, false},
    {"ascending-huge-1004", "huge-1004", Order::ascending, Mask::none, false},
    {"ascending-offset-1e9", "offset-1e9", Order::ascending, Mask::none, true},
    {"ascending-clustered", "clustered", Order::ascending, Mask::none, true},
    {"ascending-time-stamps", "time-stamps", Order::ascending, Mask::none, true},
    {"ascending-every-double", "every-double", Order::ascending, Mask::none, true},
    {"ascending-above-2to52", "above-2to52", Order::ascending, Mask::none, true},
    {"ascending-below-2to53", "below-2to53", Order::ascending, Mask::none, true},
    {"dense-q-against-p", "dense", Order::ascending, Mask::none, true},
    {"ascending-time-stamps-masked-1pc-q", "time-stamps", Order::ascending, Mask::percentSecond,
     true},
};

// The kinds of draw:
//   gaussian        p and q standard normal
//   uniform         p uniform on [0, 1), q on (-0.5, 0]
//   ties            integers -100..100
//   clustered       p = 1 + k 2^-52 and q = -(1 + k 2^-52), k < 2^20
//   shifted         p ~ N(0, 1), q ~ N(-0.3, 1)
//   offset-C        shifted, with p + C and q - C: the same projection, tau
//                   moved by C, every value of both sides of the search about C
//   near-converged  a feasible point (x >= 0, y >= 0, sum x = sum y, half of
//                   each side exactly 0) plus 1e-12 times a Gaussian on every
//                   entry
//   huge-E          shifted times 2^E
//   time-stamps     p = 1.7e9 + 0.3 g, q = -(1.7e9 + 0.3 g + 0.1), g Gaussian:
//                   neighbours an ulp or two apart once sorted
//   every-double    p = 1 + i 2^-52, q = -(1 + (j + m / 3) 2^-52): every
//                   double from 1 on
//   above-2to52     2^52 + integers below 4 (m + n), q = -(those + (m + n) / 4)
//   below-2to53     2^53 - integers from 1 to 4 (m + n), likewise
//   dense           1 + 1e-10 g, q = -(1 + 1e-10 g - 3e-11), q in the order
//                   opposite to p's
void draw(std::mt19937_64& rng, const std::string& values, Vec& p, Vec& q) {
    // The users' data of tests/support/value_families.h.
    using drav::test::Shape;
    const std::pair<const char*, Shape> shapes[] = {
        {"shifted", Shape::maskedOneQ},       {"offset-1e6", Shape::offset1e6},
        {"offset-1e9", Shape::offset1e9},     {"near-converged", Shape::nearConverged},
        {"huge-1000", Shape::huge1000},       {"huge-1004", Shape::huge1004},
        {"clustered", Shape::clustered},      {"time-stamps", Shape::timeStamps},
        {"every-double", Shape::everyDouble}, {"above-2to52", Shape::above2to52},
        {"below-2to53", Shape::below2to53},   {"dense", Shape::denseAgainst}};
    for (const auto& [kind, shape] : shapes) {
        if (values == kind) {
            drav::test::drawShape(rng, shape, p, q);
            return;
        }
    }
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    auto one = [&](bool second) {
        if (values == "ties")
            return static_cast<double>(static_cast<int>(rng() % 201) - 100);
        if (values == "uniform")
            return second ? -0.5 * uniform(rng) : uniform(rng);
        return gauss(rng);
    };
    for (double& v : p)
        v = one(false);
    for (double& v : q)
        v = one(true);
}

using drav::test::maskEntries;

int randomSweep(std::size_t total, int inputs) {
    std::mt19937_64 rng(7);
    std::vector<double> times;
    Vec p(total / 2), q(total - total / 2), x(p.size()), y(q.size());
    for (int k = 0; k < inputs; ++k) {
        draw(rng, k % 2 == 1 ? "uniform" : "gaussian", p, q);
        seconds(p, q, x, y);  // the first call pays for fresh pages
        std::vector<double> each;
        for (int r = 0; r < 3; ++r)
            each.push_back(seconds(p, q, x, y));
        times.push_back(median(each));
    }
    double sum = 0.0;
    for (const double t : times)
        sum += t;
    std::printf("random order, m + n = %zu, %d inputs: median %.6f s, total %.6f s\n", total,
                inputs, median(times), sum);
    return 0;
}

// The values the search scans on random order, as multiples of m + n, for
// Gaussian, uniform and small-integer values in turn: how far below the
// switch point random-order inputs stay. On the inputs that scan more than
// 6 (m + n), the search handing over there is timed against one that never
// hands over: what a random-order input that reaches the switch point pays.
int switchPoint(std::size_t total, int inputs) {
    std::mt19937_64 rng(11);
    const std::size_t m = total / 2;
    const std::size_t n = total - m;
    Vec p(m), q(n), a(m), b(m), c(n), d(n);
    const drav::kernel::Scratch s{a.data(), b.data(), c.data(), d.data()};
    const drav::kernel::SearchTuning never{.switchFactor = drav::kernel::kNeverAccelerate};
    const char* kinds[] = {"gaussian", "uniform", "ties"};
    const drav::kernel::SearchTuning atSix{.switchFactor = 6};
    const auto best = [&](const drav::kernel::SearchTuning& tuning) {
        double fastest = 1e300;
        for (int r = 0; r < 5; ++r) {
            const auto start = std::chrono::steady_clock::now();
            drav::kernel::thresholdSearch(p.data(), q.data(), m, n, s, tuning);
            const auto stop = std::chrono::steady_clock::now();
            fastest = std::min(fastest, std::chrono::duration<double>(stop - start).count());
        }
        return fastest;
    };
    std::vector<double> ratios;
    std::vector<double> slowdowns;
    for (int k = 0; k < inputs; ++k) {
        draw(rng, kinds[k % 3], p, q);
        drav::kernel::SearchProgress progress;
        drav::kernel::thresholdSearch(p.data(), q.data(), m, n, s, never, &progress);
        ratios.push_back(static_cast<double>(progress.scanned) / static_cast<double>(total));
        if (ratios.back() > 6.0 && slowdowns.size() < 20) {
            slowdowns.push_back(best(atSix) / best(never));
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const auto quantile = [&](double f) {
        return ratios[std::min(ratios.size() - 1, static_cast<std::size_t>(f * ratios.size()))];
    };
    const auto above = [&](double x) {
        return static_cast<std::size_t>(ratios.end() -
                                        std::upper_bound(ratios.begin(), ratios.end(), x));
    };
    std::printf(
        "m + n = %zu, %d inputs: scanned / (m + n) median %.2f, 99%% %.2f, 99.9%% %.2f, "
        "max %.2f; above 6: %zu, above 8: %zu, above 10: %zu\n",
        total, inputs, quantile(0.5), quantile(0.99), quantile(0.999), ratios.back(), above(6.0),
        above(8.0), above(10.0));
    if (!slowdowns.empty()) {
        std::printf(
            "  handing over at 6 (m + n) on %zu of those above 6: median %.2f times the time "
            "of never handing over\n",
            slowdowns.size(), median(slowdowns));
    }
    return 0;
}

// The search alone timed on p and q with a tuning, in batches for small
// inputs so that each time is well above the clock's resolution.
struct SearchTimer {
    SearchTimer(std::size_t total, std::size_t perBatch)
        : m(total / 2),
          n(total - m),
          p(m),
          q(n),
          a(m),
          b(m),
          c(n),
          d(n),
          batch(static_cast<int>(std::max<std::size_t>(1, perBatch / total))) {}

    double operator()(const drav::kernel::SearchTuning& tuning) {
        const drav::kernel::Scratch s{a.data(), b.data(), c.data(), d.data()};
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < batch; ++k)
            drav::kernel::thresholdSearch(p.data(), q.data(), m, n, s, tuning);
        const auto stop = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(stop - start).count() / batch;
    }

    std::size_t m, n;
    Vec p, q, a, b, c, d;
    int batch;
};

// The search alone on random order, as it is and with a tuning that never
// hands over, timed in turn on the same inputs: what the hand-over costs inputs
// that never need it. Gaussian, uniform and small-integer values.
int handOver(std::size_t total, int inputs) {
    std::mt19937_64 rng(13);
    const drav::kernel::SearchTuning never{.switchFactor = drav::kernel::kNeverAccelerate};
    SearchTimer time(total, 1000000);
    Vec& p = time.p;
    Vec& q = time.q;
    for (const char* kind : {"gaussian", "uniform", "ties"}) {
        std::vector<double> ratios;
        double asIs = 0.0, without = 0.0;
        for (int k = 0; k < inputs; ++k) {
            draw(rng, kind, p, q);
            time(never);  // fresh pages
            for (int r = 0; r < 5; ++r) {
                const double t1 = time(drav::kernel::SearchTuning{});
                const double t2 = time(never);
                asIs += t1;
                without += t2;
                ratios.push_back(t1 / t2);
            }
        }
        std::printf(
            "%-9s m + n = %zu: as is %.3g s, never handing over %.3g s, median ratio %.4f, "
            "ratio of totals %.4f\n",
            kind, total, asIs / ratios.size(), without / ratios.size(), median(ratios),
            asIs / without);
    }
    return 0;
}

// One input of the family: its values in its order, with its masked entries.
void orderedInput(const Family& f, std::mt19937_64& rng, Vec& p, Vec& q) {
    draw(rng, f.values, p, q);
    putInOrder(rng, p, f.order);
    putInOrder(rng, q, f.order);
    if (std::string(f.values) == "dense")
        std::reverse(q.begin(), q.end());
    if (f.mask != Mask::none) {
        const bool first = f.mask == Mask::oneFirst || f.mask == Mask::percentFirst;
        maskEntries(rng, first ? p : q, f.mask == Mask::oneFirst || f.mask == Mask::oneSecond);
    }
}

// The search alone on every family's ordered inputs, as it is and with a
// tuning that never hands over (the fast search alone), timed in turn on the
// same inputs: the accelerated search must never cost more than it saves.
int againstFast(std::size_t total, int inputs) {
    std::mt19937_64 rng(29);
    const drav::kernel::SearchTuning never{.switchFactor = drav::kernel::kNeverAccelerate};
    SearchTimer time(total, 100000);
    std::printf(
        "m + n = %zu, medians over %d inputs, 3 calls each: the search as it is and the "
        "fast search alone\n",
        total, inputs);
    std::printf("%-26s %12s %12s %7s\n", "family", "as is s", "fast alone s", "ratio");
    for (const Family& f : kFamilies) {
        std::vector<double> ratios, asIs, alone;
        for (int k = 0; k < inputs; ++k) {
            orderedInput(f, rng, time.p, time.q);
            time(never);  // fresh pages
            for (int r = 0; r < 3; ++r) {
                asIs.push_back(time(drav::kernel::SearchTuning{}));
                alone.push_back(time(never));
                ratios.push_back(asIs.back() / alone.back());
            }
        }
        std::printf("%-26s %12.6f %12.6f %7.3f\n", f.name, median(asIs), median(alone),
                    median(ratios));
        std::fflush(stdout);
    }
    return 0;
}

const Family* findFamily(const std::string& name) {
    for (const Family& f : kFamilies) {
        if (name == f.name)
            return &f;
    }
    return nullptr;
}

// Times one family at m + n = total and prints its row.
void timeFamily(const Family& f, std::size_t total, int inputs, std::mt19937_64& rng) {
    const std::size_t m = total / 2;
    const std::size_t n = total - m;
    std::vector<double> randomTimes, orderedTimes;
    std::size_t iterations = 0, proved = 0, evaluated = 0, bracketed = 0, bracketEnds = 0,
                fallback = 0;
    Vec p(m), q(n), x(m), y(n);
    for (int k = 0; k < inputs; ++k) {
        orderedInput(f, rng, p, q);
        // The same values in random order, masked entries included.
        Vec pr = p, qr = q;
        putInOrder(rng, pr, Order::random);
        putInOrder(rng, qr, Order::random);
        const int calls = f.slow ? 1 : 3;
        seconds(pr, qr, x, y);
        for (int r = 0; r < calls; ++r) {
            randomTimes.push_back(seconds(pr, qr, x, y));
            // The kernel's call, with which of its paths wrote the outputs:
            // calls whose accuracy check sent them to the exact threshold count
            // as fallbacks.
            const auto start = std::chrono::steady_clock::now();
            const auto outcome =
                drav::kernel::clipWithOutcome(p.data(), q.data(), x.data(), y.data(), m, n);
            const auto stop = std::chrono::steady_clock::now();
            orderedTimes.push_back(std::chrono::duration<double>(stop - start).count());
            if (r == 0)
                fallback += outcome.path != drav::kernel::ThresholdPath::fastCheck ? 1 : 0;
        }
        Vec a(m), b(m), c(n), d(n);
        const drav::kernel::Scratch s{a.data(), b.data(), c.data(), d.data()};
        drav::kernel::AcceleratedStats stats;
        drav::kernel::thresholdSearch(p.data(), q.data(), m, n, s, drav::kernel::SearchTuning{},
                                      nullptr, &stats);
        iterations += stats.iterations;
        proved += stats.proved;
        evaluated += stats.evaluated;
        bracketed += stats.bracketed;
        bracketEnds += stats.bracketEnds;
    }
    const double random = median(randomTimes);
    const double ordered = median(orderedTimes);
    std::printf("%-26s %10.4f %10.4f %7.2f %10zu %10zu %10zu %10zu %8zu %6zu/%-2d\n", f.name,
                random, ordered, ordered / random, iterations / inputs, proved / inputs,
                evaluated / inputs, bracketed / inputs, bracketEnds / inputs, fallback, inputs);
    std::fflush(stdout);
}

// The orders of the peers' table: an order for p and one for q (applied to
// q's values, as to a user's data), with the values and masked entries of
// the families above.
struct PeerOrder {
    const char* name;
    const char* values;
    Order first;
    Order second;
    Mask mask;
};

const PeerOrder kPeerOrders[] = {
    {"ascending", "gaussian", Order::ascending, Order::ascending, Mask::none},
    {"descending", "gaussian", Order::descending, Order::descending, Mask::none},
    {"organ-pipe", "gaussian", Order::organPipe, Order::organPipe, Mask::none},
    {"zig-zag", "gaussian", Order::zigZag, Order::zigZag, Mask::none},
    {"nearly-sorted", "gaussian", Order::nearlySorted, Order::nearlySorted, Mask::none},
    {"p-ascending-q-random", "gaussian", Order::ascending, Order::random, Mask::none},
    {"ascending-masked-one-q", "shifted", Order::ascending, Order::ascending, Mask::oneSecond},
    {"ascending-masked-1pc-q", "shifted", Order::ascending, Order::ascending, Mask::percentSecond},
    {"random", "gaussian", Order::random, Order::random, Mask::none},
};

struct PeerMethod {
    const char* label;
    drav::bench::Method run;
};

// The kernel first; the peers after it.
const PeerMethod kPeerMethods[] = {
    {"kernel", drav::bench::kernel},
    {"sort", drav::bench::sortProjection},
    {"condat", drav::bench::condatProjection},
    {"quickselect", drav::bench::quickselectProjection},
};
constexpr std::size_t kPeerCount = sizeof kPeerMethods / sizeof kPeerMethods[0];

// |u - v| / |v|, and |u - v| where v is 0.
double relativeDifference(double u, double v) {
    const double d = std::fabs(u - v);
    return v == 0.0 ? d : d / std::fabs(v);
}

// The largest |output - sort-based output|.
double outputDifference(const Vec& u, const Vec& v) {
    double worst = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i)
        worst = std::max(worst, std::fabs(u[i] - v[i]));
    return worst;
}

// Every method on the same inputs of each order, calls taken in turn so that a
// drift of the machine's speed reaches them all alike. Before it is timed, each
// input is solved by every method, the kernel by clipWithOutcome for its
// threshold: each threshold's largest relative difference from the sort's is
// printed, and the run stops where any method's outputs are farther from the
// sort's than the bound below.
int peers(std::size_t total, int inputs, double share) {
    // As drav_bench does: glibc would otherwise raise its mmap threshold after
    // the first free of a large block and hand the next call warm pages; fixed,
    // every call's scratch (the kernel's and each peer's) is fresh from the
    // system, as in a host.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const std::size_t m =
        std::min(total, static_cast<std::size_t>(std::llround(share * static_cast<double>(total))));
    const std::size_t n = total - m;
    std::mt19937_64 rng(31);
    std::printf(
        "m = %zu, n = %zu, medians over %d inputs, 3 calls each, ns per value (m + n); "
        "tau: largest |tau - sort's tau| / |sort's tau|\n",
        m, n, inputs);
    std::printf("%-24s", "order");
    for (const PeerMethod& method : kPeerMethods)
        std::printf(" %11s", method.label);
    std::printf(" %8s %9s %9s %9s %9s\n", "k/peer", "fastest", "tau k", "tau cond", "tau qs");
    Vec p(m), q(n), x(m), y(n), xs(m), ys(n);
    for (const PeerOrder& order : kPeerOrders) {
        std::vector<double> times[kPeerCount];
        double worstTau[kPeerCount] = {};
        for (int k = 0; k < inputs; ++k) {
            draw(rng, order.values, p, q);
            putInOrder(rng, p, order.first);
            putInOrder(rng, q, order.second);
            if (order.mask != Mask::none)
                maskEntries(rng, q, order.mask == Mask::oneSecond);
            const drav::bench::Call call{p.data(), q.data(), m, n, 0.0};
            const double sortTau = drav::bench::sortProjection(call, xs.data(), ys.data());
            // Every output may be off by 32 (m + n + 2) eps M, M the largest of
            // |tau| and the magnitudes of the values whose output is positive:
            // twice the kernel's bound (threshold_clip.h) with every output
            // positive, room for the sort's own rounding.
            double largest = std::fabs(sortTau);
            for (std::size_t i = 0; i < m; ++i)
                largest = xs[i] > 0.0 ? std::max(largest, std::fabs(p[i])) : largest;
            for (std::size_t j = 0; j < n; ++j)
                largest = ys[j] > 0.0 ? std::max(largest, std::fabs(q[j])) : largest;
            const double bound = 32.0 * static_cast<double>(total + 2) * 0x1p-52 * largest;
            for (std::size_t j = 0; j < kPeerCount; ++j) {
                const double tau = j == 0 ? drav::kernel::clipWithOutcome(p.data(), q.data(),
                                                                          x.data(), y.data(), m, n)
                                                .tau
                                          : kPeerMethods[j].run(call, x.data(), y.data());
                const double apart = relativeDifference(tau, sortTau);
                worstTau[j] = std::max(worstTau[j], apart);
                const double outputs = std::max(outputDifference(x, xs), outputDifference(y, ys));
                if (!(outputs <= bound)) {
                    std::fprintf(stderr,
                                 "search_orders: %s on %s, input %d: tau %.17g, the sort's "
                                 "%.17g (relative difference %.3g); outputs off by %.3g, "
                                 "more than %.3g\n",
                                 kPeerMethods[j].label, order.name, k, tau, sortTau, apart, outputs,
                                 bound);
                    return 1;
                }
            }
            for (int r = 0; r < 3; ++r) {
                for (std::size_t j = 0; j < kPeerCount; ++j) {
                    const auto start = std::chrono::steady_clock::now();
                    kPeerMethods[j].run(call, x.data(), y.data());
                    const auto stop = std::chrono::steady_clock::now();
                    times[j].push_back(std::chrono::duration<double>(stop - start).count());
                }
            }
        }
        std::printf("%-24s", order.name);
        double ns[kPeerCount];
        for (std::size_t j = 0; j < kPeerCount; ++j) {
            ns[j] = median(times[j]) * 1e9 / static_cast<double>(total);
            std::printf(" %11.2f", ns[j]);
        }
        std::size_t fastest = 1;
        for (std::size_t j = 2; j < kPeerCount; ++j)
            fastest = ns[j] < ns[fastest] ? j : fastest;
        std::printf(" %8.3f %9s %9.2g %9.2g %9.2g\n", ns[0] / ns[fastest],
                    kPeerMethods[fastest].label, worstTau[0], worstTau[2], worstTau[3]);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int inputs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    if (only == "random-sweep") {
        return randomSweep(total, inputs);
    }
    if (only == "switch-point") {
        return switchPoint(total, inputs);
    }
    if (only == "hand-over") {
        return handOver(total, inputs);
    }
    if (only == "against-fast") {
        return againstFast(total, inputs);
    }
    if (only == "peers") {
        return peers(total, inputs, argc > 4 ? std::strtod(argv[4], nullptr) : 0.5);
    }
    const bool slowOnes = only == "slow";
    if (!only.empty() && !slowOnes && findFamily(only) == nullptr) {
        std::fprintf(stderr, "search_orders: no family %s; the families:\n", only.c_str());
        for (const Family& f : kFamilies)
            std::fprintf(stderr, "  %s%s\n", f.name, f.slow ? " (slow)" : "");
        return 2;
    }
    // The slow families run at most at the cap (the fourth argument), so that
    // a run of them all ends within minutes.
    const std::size_t cap = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 100000;
    const std::size_t size = slowOnes ? std::min(total, cap) : total;
    std::printf("m + n = %zu, medians over %d inputs, 3 calls each (1 for slow families)\n", size,
                inputs);
    std::printf("%-26s %10s %10s %7s %10s %10s %10s %10s %8s %9s\n", "family", "random s",
                "ordered s", "ratio", "iterations", "proved", "evaluated", "in runs", "brackets",
                "fallback");
    std::mt19937_64 rng(42);
    for (const Family& f : kFamilies) {
        if (slowOnes ? !f.slow : only.empty() ? f.slow : only != f.name)
            continue;
        timeFamily(f, size, inputs, rng);
    }
    return 0;
}
