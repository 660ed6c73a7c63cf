// Tests of the accelerated search: it must give the plain search's results bit
// for bit (sq, what is committed, tau and every output), on random inputs and
// on the orders it exists for, whether it takes over after the first iteration
// or at the real switch point.

#include "accelerated_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "accelerated_proofs.h"
#include "plain_reference.h"
#include "search_harness.h"

namespace {

using drav::kernel::AcceleratedStats;
using drav::kernel::Count;

using drav::kernel::SearchProgress;
using drav::kernel::SearchResult;
using drav::kernel::SearchTuning;
using drav::test::caseName;
using drav::test::family;
using drav::test::kAll;
using drav::test::kAllOrders;
using drav::test::kAllValues;
using drav::test::name;
using drav::test::Order;
using drav::test::sameBits;
using drav::test::sameProgress;
using drav::test::sameValue;
using drav::test::ShapeCase;
using drav::test::Values;
using Vec = std::vector<double>;

using drav::test::kInf;
using drav::test::kNaN;

// A search's results, with tau and the outputs as the kernel forms them.
struct Run {
    SearchResult r;
    double tau;
    Vec x, y;
    SearchProgress progress;
};

// The plain reference (plain_reference.h).
Run plain(const Vec& p, const Vec& q) {
    const drav::test::PlainReference ref = drav::test::plainReference(p, q);
    return {ref.search, ref.tau, ref.out.x, ref.out.y, {}};
}

// The kernel's search with the given tuning, never handing small inputs to the
// plain search.
Run fast(const Vec& p, const Vec& q, SearchTuning tuning, AcceleratedStats* stats = nullptr) {
    tuning.plainUpTo = 0;
    const drav::test::Searched s = drav::test::searchWith(p, q, tuning, false, stats);
    const double tau = drav::kernel::threshold(s.r, q.size());
    drav::test::Clipped out = drav::test::clipAt(p, q, tau);
    return {s.r, tau, std::move(out.x), std::move(out.y), s.progress};
}

// Handing over at factor, and never back.
SearchTuning switchingAt(Count factor) {
    return {.switchFactor = factor,
            .leastHandOver = 0,
            .handBackAfter = drav::kernel::kNeverAccelerate};
}

// The same, keeping sums as chains from the second on wherever they can.
SearchTuning couplingAt(Count factor) {
    SearchTuning t = switchingAt(factor);
    t.coupleAfterWork = 0;
    return t;
}

::testing::AssertionResult sameRun(const Run& expected, const Run& actual) {
    if (auto r = drav::test::sameSearch(expected.r, actual.r); !r)
        return r;
    if (!sameValue(expected.tau, actual.tau))
        return ::testing::AssertionFailure() << "tau " << expected.tau << " / " << actual.tau;
    if (auto r = sameBits(expected.x, actual.x); !r)
        return r << " (x)";
    if (auto r = sameBits(expected.y, actual.y); !r)
        return r << " (y)";
    return ::testing::AssertionSuccess();
}

// The kernel's search switching to the accelerated one once factor * (m + n)
// values are scanned, held to the plain search bit for bit. The hand-over is
// tried from open sets in scratch (the inputs copied by the first iteration)
// and from open sets still in the inputs; either way the search must also take
// the path of the fast search alone: the same bounds and values scanned.
::testing::AssertionResult switchedMatchesPlain(const Vec& p, const Vec& q, Count factor,
                                                AcceleratedStats* stats = nullptr) {
    const Run expected = plain(p, q);
    const SearchTuning fastAlone{.switchFactor = drav::kernel::kNeverAccelerate};
    const Run alone = fast(p, q, fastAlone);
    const SearchTuning inPlace{
        .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
        .switchFactor = factor,
        .leastHandOver = 0,
        .handBackAfter = drav::kernel::kNeverAccelerate};
    // Back to the fast search after one accelerated iteration, which then
    // goes on from the accelerated search's state.
    const SearchTuning handingBack{.switchFactor = factor, .leastHandOver = 0, .handBackAfter = 0};
    const std::pair<const char*, SearchTuning> tunings[] = {{"copied", switchingAt(factor)},
                                                            {"in place", inPlace},
                                                            {"handing back", handingBack},
                                                            {"chains early", couplingAt(factor)}};
    for (const auto& [label, tuning] : tunings) {
        const Run actual = fast(p, q, tuning, &tuning == &tunings[0].second ? stats : nullptr);
        if (auto r = sameRun(expected, actual); !r)
            return r << " (" << label << ")";
        if (auto r = sameProgress(alone.progress, actual.progress); !r)
            return r << " (" << label << ")";
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// Shapes; the value families and orders are those of value_families.h.

// (m, n): balanced, m << n, m >> n, and one side empty.
const std::pair<std::size_t, std::size_t> kShapes[] = {{40, 40}, {3, 200}, {200, 3},
                                                       {0, 60},  {60, 0},  {1, 1}};

// ---------------------------------------------------------------------------
// Switching after the first iteration: every decision after it is the
// accelerated search's.

TEST(AcceleratedSearch, HandWorkedCasesMatchThePlainSearch) {
    const std::pair<Vec, Vec> cases[] = {
        {{3}, {-1}},
        {{4}, {-1, -3}},
        {{1, 2, 3, 4}, {-0.5}},
        {{4, 3, 2, 1}, {-0.5}},
        {Vec(6, 0.2), {}},
        {{5, kNaN}, {-1}},
        {{0}, {-1, 0}},
        {{}, {-1, -3}},
        {{kNaN, 1, 5}, {-1, -2}},
        {{1, 7, -2}, {-1, kNaN}},
        {{kInf}, {-1}},
        {{1, kInf, -kInf, 2}, {-1, kInf, -kInf}},
        {{0.1, 0.2, 0.2, 0.2}, {-0.2}},
        {{-0.40888611257544855}, {-0.32563977986216786, 0.12876451272380335, -1.0596175148197045}},
        {{-0.0, 0.0, -0.0}, {0.0, -0.0}},
        {{1e308, 1e308, 1e308, -1e308}, {-1e308, -1e308}},
        {{1e-320, 2e-320, 3e-320}, {-1e-320}},
    };
    for (const auto& [p, q] : cases) {
        SCOPED_TRACE("p = " + drav::test::show(p) + ", q = " + drav::test::show(q));
        EXPECT_TRUE(switchedMatchesPlain(p, q, 0));
    }
}

TEST(AcceleratedSearch, RandomCorpusMatchesThePlainSearch) {
    std::mt19937_64 rng(20261222);
    for (const Values kind : {Values::gaussian, Values::smallIntegers, Values::mixedMagnitudes}) {
        for (int trial = 0; trial < 400; ++trial) {
            const auto size = [&] {
                const std::size_t bound = rng() % 8 == 0 ? 2000 : (rng() % 2 ? 60 : 6);
                return rng() % (bound + 1);
            };
            const Vec p = family(rng, kind, Order::random, size(), false);
            const Vec q = family(rng, kind, Order::random, size(), true);
            SCOPED_TRACE(std::string(name(kind)) + ", trial " + std::to_string(trial));
            ASSERT_TRUE(switchedMatchesPlain(p, q, 0));
        }
    }
}

TEST(AcceleratedSearch, AdversarialFamiliesMatchThePlainSearch) {
    std::mt19937_64 rng(8);
    for (const Values kind : kAllValues) {
        for (const Order order1 : kAllOrders) {
            for (const Order order2 : {Order::ascending, Order::descending, order1}) {
                for (const auto& [m, n] : kShapes) {
                    for (int trial = 0; trial < 3; ++trial) {
                        const Vec p = family(rng, kind, order1, m, false);
                        const Vec q = family(rng, kind, order2, n, true);
                        SCOPED_TRACE(std::string(name(kind)) + ", p " + name(order1) + ", q " +
                                     name(order2) + ", m = " + std::to_string(m) +
                                     ", n = " + std::to_string(n));
                        ASSERT_TRUE(switchedMatchesPlain(p, q, 0));
                    }
                }
            }
        }
    }
}

TEST(AcceleratedSearch, TwoRunOrdersMatchThePlainSearch) {
    // Open values that arrive as two runs, each rising or falling, either
    // interleaved at even and odd positions or one after the other, are merged
    // into value order straight from the input. The runs here share values
    // (ties across them, +0.0 against -0.0) and hold infinities, and their
    // lengths differ.
    std::mt19937_64 rng(31);
    const double pool[] = {-kInf, -3, -1, -0.0, 0.0, 0.5, 1, 2, 2, 4, kInf};
    const auto run = [&](std::size_t len, bool rising) {
        Vec v(len);
        for (double& x : v)
            x = pool[rng() % std::size(pool)];
        std::stable_sort(v.begin(), v.end());
        if (!rising)
            std::reverse(v.begin(), v.end());
        return v;
    };
    const auto twoRuns = [&](bool interleaved, bool firstRises, bool secondRises) {
        const std::size_t a = rng() % 40;
        const std::size_t b = interleaved ? a - (a > 0 ? rng() % 2 : 0) : rng() % 40;
        const Vec first = run(a, firstRises);
        const Vec second = run(b, secondRises);
        Vec v;
        if (interleaved) {
            for (std::size_t i = 0; i < a; ++i) {
                v.push_back(first[i]);
                if (i < b)
                    v.push_back(second[i]);
            }
        } else {
            v = first;
            v.insert(v.end(), second.begin(), second.end());
        }
        return v;
    };
    for (const bool interleaved : {true, false}) {
        for (const bool firstRises : {true, false}) {
            for (const bool secondRises : {true, false}) {
                for (int trial = 0; trial < 40; ++trial) {
                    const Vec p = twoRuns(interleaved, firstRises, secondRises);
                    Vec q = twoRuns(interleaved, !firstRises, secondRises);
                    for (double& x : q)
                        x = -x;
                    SCOPED_TRACE("p = " + drav::test::show(p) + ", q = " + drav::test::show(q));
                    ASSERT_TRUE(switchedMatchesPlain(p, q, 0));
                }
            }
        }
    }
}

TEST(AcceleratedSearch, RunsThatBreakLateAreSortedAnyway) {
    // The gathering trusts two runs once their first values show them (zig-zag
    // order in 16 values, organ-pipe order at its turn) and checks the rest as
    // it merges: a run that breaks its order later sends the side to the
    // general sort. Each input here breaks one run near its end.
    std::mt19937_64 rng(37);
    for (const Order order : {Order::zigZag, Order::organPipe}) {
        for (int trial = 0; trial < 20; ++trial) {
            Vec p = family(rng, Values::gaussian, order, 200, false);
            Vec q = family(rng, Values::gaussian, order, 150, true);
            const std::size_t at = p.size() - 2 - rng() % 20;
            std::swap(p[at], p[at + 1 + rng() % (p.size() - at - 1)]);
            std::swap(q[q.size() - 1], q[q.size() - 3]);
            SCOPED_TRACE(std::string(name(order)) + ", trial " + std::to_string(trial));
            EXPECT_TRUE(switchedMatchesPlain(p, q, 0));
        }
    }
}

TEST(AcceleratedSearch, HandsBackWhereItsRuleSays) {
    // Asked to hand back after its first iteration, the accelerated search
    // runs exactly one, however many more a proved run or a run of lower
    // branches would take at once, and the fast search finishes.
    std::mt19937_64 rng(29);
    for (const Order order :
         {Order::ascending, Order::descending, Order::organPipe, Order::zigZag}) {
        const Vec p = family(rng, Values::gaussian, order, 3000, false);
        const Vec q = family(rng, Values::gaussian, order, 3000, true);
        AcceleratedStats stats;
        const SearchTuning handingBack{.switchFactor = 0, .leastHandOver = 0, .handBackAfter = 0};
        const auto actual = fast(p, q, handingBack, &stats);
        EXPECT_TRUE(sameRun(plain(p, q), actual)) << name(order);
        EXPECT_EQ(stats.iterations, 1u) << name(order);
        EXPECT_TRUE(stats.stopped) << name(order);
    }
}

// A read rule that stops the search after a given iteration.
class StopAfter final : public drav::kernel::ReadRule {
   public:
    explicit StopAfter(Count at) : at_(at) {}
    bool stopsAfter(Count iterations, Count) override { return iterations >= at_; }
    Count firstStopAfter(Count iterations, Count) override {
        return iterations >= at_ ? 1 : at_ - iterations;
    }

   private:
    Count at_;
};

TEST(AcceleratedSearch, StopsInsideARunWhereItsRuleSays) {
    // From the first iteration on, ascending input is one proved run of
    // upper branches and descending input one run of lower branches: a rule
    // that stops after iteration 50 stops them there, not at the run's end.
    std::mt19937_64 rng(31);
    const std::tuple<Order, std::size_t, std::size_t> cases[] = {
        {Order::ascending, 3000, 3000},
        {Order::descending, 3000, 3000},
        {Order::ascending, 9000, 1000},  // the run's pivots in groups between q's values
    };
    for (const auto& [order, m, n] : cases) {
        const Vec p = family(rng, Values::gaussian, order, m, false);
        const Vec q = family(rng, Values::gaussian, order, n, true);
        drav::test::GarbageScratch scratch(p.size(), q.size());
        drav::kernel::SearchResult start;
        for (const double v : q)
            start.sq = start.sq + (-0.0 - v);
        drav::kernel::SearchProgress progress;
        AcceleratedStats stats;
        StopAfter rule(50);
        const drav::kernel::AcceleratedEnd end = drav::kernel::continueAccelerated(
            p.data(), q.data(), p.size(), q.size(), scratch.view(), start, progress, false, &stats,
            &rule);
        EXPECT_EQ(stats.iterations, 50u) << name(order);
        EXPECT_TRUE(stats.stopped) << name(order);
        EXPECT_GT(stats.bracketed + stats.direct, 40u) << name(order);
        EXPECT_GT(end.open1 + end.open2, 0u) << name(order);
    }
}

TEST(AcceleratedSearch, RunsOfManyPivotsMeetEqualValuesOfTheOtherSide) {
    // Far more distinct values in p than in q, both sorted: the pivots of a
    // run pass q's values in groups, and a value of b = -q equal to a pivot
    // must leave with it (it is not above the pivot), while one just above
    // stays.
    Vec p;
    for (int k = 0; k < 9000; ++k)
        p.push_back(k - 4000.0);
    for (const double offset : {0.0, 0.5, 0x1p-40}) {
        Vec q;
        for (int k = 0; k < 1000; ++k)
            q.push_back(-(9.0 * k - 4500.0 + offset));
        std::sort(q.begin(), q.end());
        for (const Count factor : {Count{0}, drav::kernel::kDefaultSwitchFactor}) {
            EXPECT_TRUE(switchedMatchesPlain(p, q, factor)) << "offset " << offset;
        }
    }
}

TEST(AcceleratedSearch, ProvesMostSignsOnSortedInputs) {
    // A search that evaluated every D the plain way would match the plain
    // search trivially: on ordinary sorted values the bound must decide.
    std::mt19937_64 rng(3);
    for (const Order order :
         {Order::ascending, Order::descending, Order::organPipe, Order::zigZag}) {
        const Vec p = family(rng, Values::gaussian, order, 3000, false);
        const Vec q = family(rng, Values::gaussian, order, 3000, true);
        AcceleratedStats stats;
        EXPECT_TRUE(switchedMatchesPlain(p, q, 0, &stats)) << name(order);
        EXPECT_GT(stats.iterations, 500u) << name(order);
        EXPECT_LT(stats.evaluated * 100, stats.iterations) << name(order);
    }
}

TEST(AcceleratedSearch, ClusteredValuesFallBackToThePlainEvaluation) {
    // Distinct values within a few ulps of each other: rounding can flip D's
    // sign, so the bound cannot decide and D is evaluated in set order.
    Vec p;
    Vec q;
    for (int k = 0; k < 300; ++k) {
        p.push_back(1.0 + k * 0x1p-52);
        q.push_back(-(1.0 + (k % 17) * 0x1p-52));
    }
    AcceleratedStats stats;
    EXPECT_TRUE(switchedMatchesPlain(p, q, 0, &stats));
    EXPECT_GT(stats.evaluated, 0u);
}

TEST(AcceleratedSearch, InfinitePivotsHandOverExactly) {
    // A first pivot of -inf takes the upper branch (D is NaN): the open values
    // are then those above -inf, the -inf values no longer among them, though
    // the fast search's progress shows -inf as its lower bound, as it does
    // before any pivot. The accelerated search, taking over right after, must
    // leave them out: the values it scans and every result show it.
    const std::pair<Vec, Vec> cases[] = {
        {{-kInf, 3, 1, -kInf, 2, 0.5}, {-1, -2, -0.25}},
        {{-kInf, 3, kInf, 1, -kInf, 2}, {-1, kInf, -2}},
        {{}, {kInf, -1, kInf, -3, -2}},  // b = -q: the first pivot is -inf
        {{}, {kInf, -1, -kInf, -3, -2}},
        {{kInf, 1, 2}, {-1, -kInf}},  // +inf first: D is NaN, nothing stays open
        {{-kInf, -kInf}, {kInf}},
    };
    for (const auto& [p, q] : cases) {
        SCOPED_TRACE("p = " + drav::test::show(p) + ", q = " + drav::test::show(q));
        AcceleratedStats stats;
        EXPECT_TRUE(switchedMatchesPlain(p, q, 0, &stats));
    }
    // Sorted, with infinities at both ends: many iterations after the -inf one.
    std::mt19937_64 rng(17);
    Vec p = family(rng, Values::gaussian, Order::ascending, 300, false);
    Vec q = family(rng, Values::gaussian, Order::descending, 200, true);
    p.insert(p.begin(), 3, -kInf);
    p.push_back(kInf);
    q.insert(q.begin(), kInf);
    AcceleratedStats stats;
    EXPECT_TRUE(switchedMatchesPlain(p, q, 0, &stats));
    EXPECT_GT(stats.iterations, 100u);
}

TEST(AcceleratedSearch, SentinelsAreEvaluatedThePlainWay) {
    // A -1e15 sentinel in q makes the rounding of u2, the sum that holds it
    // until a lower branch commits it, larger than D itself: no bound can
    // prove the sign, and the search must evaluate it as the plain search does,
    // with the same bits. In descending order the sentinels are committed
    // early and the sums that remain are bounded tightly enough.
    std::mt19937_64 rng(23);
    for (const Order order : {Order::ascending, Order::descending, Order::zigZag}) {
        Vec p = family(rng, Values::gaussian, order, 800, false);
        Vec q = family(rng, Values::sentinels, order, 600, true);
        AcceleratedStats stats;
        EXPECT_TRUE(switchedMatchesPlain(p, q, 0, &stats)) << name(order);
        if (order != Order::descending) {
            EXPECT_GT(stats.evaluated, 0u) << name(order);
        }
    }
}

TEST(AcceleratedSearch, RunsThatRestOnRoundingAreProvedAtOnce) {
    // Sorted inputs whose decisions near the answer the error bounds cannot
    // prove: a near-converged iterate, a masked entry of q, and values whose
    // sums pass the top of the double range. Their long runs of upper
    // branches must be proved from brackets with a few dozen plain sums, not
    // evaluated pivot by pivot, and still give the plain search's bits.
    std::mt19937_64 rng(41);
    std::normal_distribution<double> gauss(0.0, 1.0);
    Vec hugeP(3000), hugeQ(3000);
    for (double& v : hugeP)
        v = gauss(rng) * 0x1p1014;
    for (double& v : hugeQ)
        v = (gauss(rng) - 0.3) * 0x1p1014;
    std::sort(hugeP.begin(), hugeP.end());
    std::sort(hugeQ.begin(), hugeQ.end());
    const std::pair<const char*, drav::test::ShapedInput> cases[] = {
        {"near-converged", drav::test::shapedInput(rng, drav::test::Shape::nearConverged,
                                                   Order::ascending, 4000, 4000)},
        {"masked one q", drav::test::shapedInput(rng, drav::test::Shape::maskedOneQ,
                                                 Order::ascending, 10000, 10000)},
        {"overflowing sums", {hugeP, hugeQ}},
    };
    for (const auto& [label, in] : cases) {
        AcceleratedStats stats;
        EXPECT_TRUE(switchedMatchesPlain(in.p, in.q, drav::kernel::kDefaultSwitchFactor, &stats))
            << label;
        EXPECT_GT(stats.bracketed, 0u) << label;
        EXPECT_LT(stats.evaluated, 50u) << label;
        EXPECT_LT(stats.bracketEnds, 400u) << label;
    }
}

// The proof of a run's sign on hand-worked ends: sq, s1 = s2 = 0, and the
// counts and plain sums at the pivots 1 and 2 (or as given). D's range has
// its lower end (sq - u2(1)) + u1(2) - 3 * 2 - 3 * 2 and its upper end
// (sq - u2(2)) + u1(1) - 2 * 1 - 2 * 1.
TEST(RunProofs, DecideOnlyWhereEveryPivotOfTheRunAgrees) {
    using drav::kernel::accelerated::RunEnd;
    using drav::kernel::accelerated::Sign;
    using drav::kernel::accelerated::signOverRun;
    struct Case {
        const char* what;
        double sq;
        double u1a, u2a, u1b, u2b;
        Sign sign;
    };
    const Case cases[] = {
        {"finite, lower end 10 - 2 + 5 - 12 = 1", 10, 6, 2, 5, 1, Sign::upper},
        {"finite, -4 to 6", 5, 6, 2, 5, 1, Sign::unknown},
        {"finite, upper end -20 - 1 + 6 - 4 = -19", -20, 6, 2, 5, 1, Sign::lower},
        {"u2 overflowed at both ends against sq = inf: NaN at every pivot", kInf, 6, kInf, 5, kInf,
         Sign::upper},
        {"u2 overflowed at one end only: inf - inf at a corner", kInf, 6, kInf, 5, 1,
         Sign::unknown},
        {"u1 overflowed at both ends: +inf at every pivot", 10, kInf, 2, kInf, 1, Sign::upper},
        {"u1 at -inf at both ends: -inf at every pivot", 10, -kInf, 2, -kInf, 1, Sign::lower},
        {"u1 from -inf and u2 from -inf: a pivot may meet inf - inf", 1, 4, 3, -kInf, -kInf,
         Sign::unknown},
    };
    for (const Case& c : cases) {
        const RunEnd a{1.0, 3.0, 2.0, {c.u1a, c.u1a}, {c.u2a, c.u2a}};
        const RunEnd b{2.0, 2.0, 3.0, {c.u1b, c.u1b}, {c.u2b, c.u2b}};
        EXPECT_EQ(c.sign, signOverRun(c.sq, 0.0, 0.0, a, b)) << c.what;
    }
}

TEST(RunProofs, BoundsDecideARunOnlyBeyondEveryRounding) {
    // Far end: t = 2, c1 = 2, c2 = 3, u1 = 5 and u2 = 1 known exactly, so D
    // there is sq - 1 + 5 - 4 - 6 = sq - 6. The near end (t = 1) holds the
    // run's largest parts: their terms and magnitudes bound the plain sums'
    // own rounding at every pivot, which the far end's D must exceed.
    using drav::kernel::accelerated::BoundedEnd;
    using drav::kernel::accelerated::Sums;
    using drav::kernel::accelerated::upperByBounds;
    const auto exact = [](double v) { return Sums{{v, 0.0}, {std::fabs(v), 0.0}}; };
    struct Case {
        const char* what;
        double sq;
        double m1;  // the near end's first-side magnitudes
        Count terms1;
        bool upper;
    };
    const Case cases[] = {
        {"D = 1e-3 far above a few terms' rounding", 6.001, 6.0, 3, true},
        {"D = 0: no margin left", 6.0, 6.0, 3, false},
        {"D = -1e-3", 5.999, 6.0, 3, false},
        {"D = 1e-10 within 2^20 terms' rounding (about 7e-10)", 6.0 + 1e-10, 6.0, Count{1} << 20,
         false},
        {"D = 1e-8 beyond it", 6.0 + 1e-8, 6.0, Count{1} << 20, true},
        {"magnitudes past 2^1000 decide nothing", 100.0, 0x1p1001, 3, false},
        {"infinite magnitudes decide nothing", 100.0, kInf, 3, false},
        {"NaN sq decides nothing", kNaN, 6.0, 3, false},
    };
    for (const Case& c : cases) {
        const BoundedEnd a{1.0, 3.0, 2.0, {{6.0, 0.0}, {c.m1, 0.0}}, exact(2.0), c.terms1, 2};
        const BoundedEnd b{2.0, 2.0, 3.0, exact(5.0), exact(1.0), 1, 1};
        EXPECT_EQ(c.upper, upperByBounds(c.sq, 0.0, 0.0, a, b)) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The real switch point, at sizes where the plain search takes a good fraction
// of a second on sorted orders.

TEST(AcceleratedSearch, RealSwitchPointMatchesThePlainSearch) {
    std::mt19937_64 rng(11);
    for (const Values kind :
         {Values::gaussian, Values::smallIntegers, Values::nonFinite, Values::sentinels}) {
        for (const Order order : {Order::ascending, Order::descending, Order::organPipe,
                                  Order::zigZag, Order::nearlySorted, Order::random}) {
            const Vec p = family(rng, kind, order, 6000, false);
            const Vec q = family(rng, kind, order, 4000, true);
            AcceleratedStats stats;
            SCOPED_TRACE(std::string(name(kind)) + ", " + name(order));
            EXPECT_TRUE(switchedMatchesPlain(p, q, drav::kernel::kDefaultSwitchFactor, &stats));
            if (order == Order::random) {
                EXPECT_EQ(0u, stats.iterations) << "took over on random order";
            }
        }
    }
}

TEST(AcceleratedSearch, FewValuesRemovedHandOverBeforeTheSwitchPoint) {
    // Orders whose iterations each remove a value or two hand over after a few
    // iterations, long before the values scanned reach a large switch factor;
    // with that rule off they do not hand over at all. Either way the results
    // and the path are the plain search's.
    std::mt19937_64 rng(31);
    constexpr Count kLate = 100000;
    for (const Order order : {Order::ascending, Order::descending, Order::organPipe, Order::zigZag,
                              Order::nearlySorted}) {
        const Vec p = family(rng, Values::gaussian, order, 3000, false);
        const Vec q = family(rng, Values::gaussian, order, 2000, true);
        SCOPED_TRACE(name(order));
        AcceleratedStats stats;
        EXPECT_TRUE(switchedMatchesPlain(p, q, kLate, &stats));
        EXPECT_GT(stats.iterations, 0u);
        const SearchTuning off{.switchFactor = kLate, .fewRuns = 0};
        AcceleratedStats none;
        EXPECT_TRUE(sameRun(plain(p, q), fast(p, q, off, &none)));
        EXPECT_EQ(0u, none.iterations);
    }
}

TEST(AcceleratedSearch, LongSortedInputsThroughTheRealSwitchPoint) {
    // Sizes where the plain search needs about half a second: the accelerated
    // search runs a long way, through all of the error bounds' growth.
    std::mt19937_64 rng(29);
    // Gaussians, and Gaussians rounded to multiples of 1/64: many ties.
    const std::tuple<bool, Order, Order> cases[] = {
        {false, Order::ascending, Order::ascending},
        {true, Order::zigZag, Order::descending},
    };
    for (const auto& [ties, order1, order2] : cases) {
        Vec p = family(rng, Values::gaussian, order1, 20000, false);
        Vec q = family(rng, Values::gaussian, order2, 15000, true);
        if (ties) {
            // Rounding keeps every order.
            for (Vec* v : {&p, &q})
                for (double& e : *v)
                    e = std::round(e * 64.0) / 64.0;
        }
        AcceleratedStats stats;
        SCOPED_TRACE(std::string(ties ? "ties, " : "gaussian, ") + name(order1) + ", " +
                     name(order2));
        EXPECT_TRUE(switchedMatchesPlain(p, q, drav::kernel::kDefaultSwitchFactor, &stats));
        EXPECT_GT(stats.iterations, 0u);
    }
}

// ---------------------------------------------------------------------------
// Users' sorted data that the bound proves few decisions of (value_families.h:
// masked entries at random positions, offsets, a near-converged iterate, huge
// and clustered values), at sizes the plain search still checks quickly,
// through the real switch point. Each must reach the accelerated search.

using drav::test::Shape;

const ShapeCase kShapeCases[] = {
    {Shape::maskedOneQ, Order::ascending, 10000, 10000},
    {Shape::maskedOneQ, Order::zigZag, 6000, 4000},
    {Shape::maskedPercentQ, Order::ascending, 4000, 4000},
    {Shape::maskedPercentQ, Order::descending, 10000, 10000},
    {Shape::maskedPercentQ, Order::zigZag, 4000, 4000},
    {Shape::maskedOneP, Order::ascending, 10000, 10000},
    {Shape::maskedPercentP, Order::ascending, 10000, 10000},
    {Shape::maskedPercentP, Order::descending, 5000, 3000},
    {Shape::offset1e6, Order::ascending, 10000, 10000},
    {Shape::offset1e9, Order::ascending, 10000, 10000},
    {Shape::offset1e9, Order::organPipe, 5000, 5000},
    {Shape::nearConverged, Order::ascending, 4000, 4000},
    {Shape::nearConverged, Order::descending, 4000, 4000},
    {Shape::huge1000, Order::ascending, 10000, 10000},
    {Shape::huge1004, Order::ascending, 10000, 10000},
    {Shape::huge1004, Order::zigZag, 4000, 4000},
    {Shape::huge1008, Order::ascending, 5000, 5000},
    {Shape::clustered, Order::ascending, 5000, 5000},
    {Shape::timeStamps, Order::ascending, 8000, 8000},
    {Shape::everyDouble, Order::ascending, 6000, 6000},
    {Shape::above2to52, Order::ascending, 6000, 6000},
    {Shape::below2to53, Order::ascending, 6000, 6000},
    {Shape::denseAgainst, Order::ascending, 6000, 6000},
    {Shape::denseMasked, Order::ascending, 8000, 8000},
    {Shape::denseMasked, Order::organPipe, 5000, 5000},
};

class SortedUserData : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SortedUserData, MatchesThePlainSearch) {
    const ShapeCase& c = GetParam();
    std::mt19937_64 rng(1000 + static_cast<unsigned>(c.shape) * 16 +
                        static_cast<unsigned>(c.order));
    for (int trial = 0; trial < 2; ++trial) {
        const auto [p, q] = drav::test::shapedInput(rng, c.shape, c.order, c.m, c.n);
        AcceleratedStats stats;
        SCOPED_TRACE("trial " + std::to_string(trial));
        EXPECT_TRUE(switchedMatchesPlain(p, q, drav::kernel::kDefaultSwitchFactor, &stats));
        EXPECT_GT(stats.iterations, 0u) << "never reached the accelerated search";
    }
}

INSTANTIATE_TEST_SUITE_P(AcceleratedSearch, SortedUserData, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
