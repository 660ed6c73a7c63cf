// The fast search against the plain one, which reads as the rule does: the same
// sq, k1, s1, k2, s2 and last lower pivot to the bit on every input, and the
// same threshold in the kernel, which runs the fast search. Every input goes through the fast
// search with its own tuning and with tunings that force each of its paths
// (copy at once, read in place for one or for every iteration, hand over to
// the accelerated search at once; AVX2 splits where the processor has them, and
// SSE2 only), so that small inputs reach the paths large ones take.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "accelerated_search.h"
#include "bit_cast.h"
#include "clip_outcome.h"
#include "plain_reference.h"
#include "plain_search.h"
#include "search_harness.h"
#include "threshold_clip.h"

namespace {

using drav::kernel::ClipOutcome;
using drav::kernel::Count;

using drav::kernel::SearchProgress;
using drav::kernel::SearchResult;
using drav::kernel::SearchTuning;
using drav::kernel::ThresholdPath;
using drav::test::bits;
using drav::test::caseName;
using drav::test::GarbageScratch;
using drav::test::kAll;
using drav::test::NamedTuning;
using drav::test::sameBits;
using drav::test::sameProgress;
using drav::test::sameSearch;
using drav::test::sameValue;
using drav::test::ShapeCase;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr Count kNever = drav::kernel::kNeverAccelerate;

// The first copies every input at once, reads nothing twice and never hands
// over to the accelerated search; the last five hand over after the first
// iteration, from scratch and from the inputs, and the last two hand back to
// the fast search after one accelerated iteration.
// Apart from the default, none hands over early on iterations that remove few
// values, so that sorted inputs run the same iterations as ever through them.
constexpr Count kAt = drav::kernel::kDefaultSwitchFactor;
const NamedTuning kTunings[] = {
    {"copied at once",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = kNever}},
    {"default", {}},
    {"in place once",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = 1, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0}},
    {"in place twice",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = 2},
      .avx2 = true,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0}},
    {"in place throughout",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0}},
    // Every split with SSE2 where the processor also has AVX2: copied by the
    // first iteration, in place throughout, and in place twice before the copy.
    {"copied at once, SSE2 only",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = false,
      .switchFactor = kNever}},
    {"in place throughout, SSE2 only",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = false,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0}},
    {"in place twice, SSE2 only",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = 2},
      .avx2 = false,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0}},
    {"accelerated from the first iteration",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0}},
    {"accelerated from the first iteration, in place",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0}},
    {"accelerated throughout",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .handBackAfter = kNever}},
    {"accelerated for one iteration, then fast in place",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0, .stayDivisor = kAll, .mostInputPasses = kAll},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .handBackAfter = 0}},
    {"accelerated for one iteration, then fast, copied",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = kAll, .stayDivisor = 8, .mostInputPasses = 4},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .handBackAfter = 0}},
    // Scratch with huge pages: the fast search copies after its first pass
    // over the inputs, at any size, with AVX2 where there is one and without.
    {"huge-page scratch, copied after one pass",
     {.plainUpTo = 0,
      .avx2 = true,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0,
      .hugePageScratch = true,
      .fastOnHugePages = {.copyAtOnce = 0, .stayDivisor = 8, .mostInputPasses = 1}}},
    {"huge-page scratch, copied after one pass, SSE2 only",
     {.plainUpTo = 0,
      .avx2 = false,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0,
      .hugePageScratch = true,
      .fastOnHugePages = {.copyAtOnce = 0, .stayDivisor = 8, .mostInputPasses = 1}}},
    {"huge-page scratch as the kernel tunes it", {.plainUpTo = 0, .hugePageScratch = true}},
    // Work arrays: the open values kept there from the second iteration on, at
    // any size, with AVX2 where there is one and without; as the kernel tunes
    // it; and after the accelerated search hands back.
    {"work arrays from the second iteration",
     {.plainUpTo = 0,
      .fast = drav::test::kWorkFromSecondIteration,
      .avx2 = true,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0},
     true},
    {"work arrays from the second iteration, SSE2 only",
     {.plainUpTo = 0,
      .fast = drav::test::kWorkFromSecondIteration,
      .avx2 = false,
      .switchFactor = kAt,
      .fewRuns = 0,
      .leastHandOver = 0},
     true},
    {"work arrays as the kernel tunes it", {.plainUpTo = 0}, true},
    {"accelerated for one iteration, then fast in the work arrays",
     {.plainUpTo = 0,
      .fast = {.copyAtOnce = 0,
               .stayDivisor = kAll,
               .mostInputPasses = kAll,
               .copyAtOnceBesideWork = 0},
      .avx2 = true,
      .switchFactor = 0,
      .leastHandOver = 0,
      .handBackAfter = 0},
     true},
};

// Holds the fast search to the plain one on (p, q) under every tuning, and
// thresholdClip's outputs to those the plain search's tau gives.
void expectSameSearch(const Vec& p, const Vec& q) {
    const Count m = p.size();
    const Count n = q.size();
    const drav::test::PlainReference plain = drav::test::plainReference(p, q);
    // Every tuning also takes the same path: the same bounds, the same number of
    // values scanned. The search would correct a value it wrongly kept open (it
    // lies outside the answer's piece) at the cost of more iterations, so only
    // the path shows such a fault.
    SearchProgress copied;
    for (const NamedTuning& t : kTunings) {
        const drav::test::Searched fast = drav::test::searchWith(p, q, t.tuning, t.work);
        EXPECT_TRUE(sameSearch(plain.search, fast.r)) << "tuning: " << t.name;
        if (&t == &kTunings[0]) {
            copied = fast.progress;
        } else {
            EXPECT_TRUE(sameProgress(copied, fast.progress)) << "tuning: " << t.name;
        }
    }

    // The kernel's outputs: where its check certifies the search's own tau,
    // that tau is the plain search's, and x and y are clipped with it.
    Vec xc(m, -123.0);
    Vec yc(n, -123.0);
    const ClipOutcome outcome =
        drav::kernel::clipWithOutcome(p.data(), q.data(), xc.data(), yc.data(), m, n);
    if (outcome.path != ThresholdPath::exactThreshold) {
        EXPECT_TRUE(sameValue(plain.tau, outcome.tau))
            << "tau " << outcome.tau << " (plain " << plain.tau << ")";
    }
    const drav::test::Clipped expected = drav::test::clipAt(p, q, outcome.tau);
    EXPECT_TRUE(sameBits(expected.x, xc)) << "x";
    EXPECT_TRUE(sameBits(expected.y, yc)) << "y";

    // Written in place, over the inputs, the same bits.
    Vec xi = p;
    Vec yi = q;
    thresholdClip(xi.data(), yi.data(), xi.data(), yi.data(), m, n);
    EXPECT_TRUE(sameBits(xc, xi)) << "x in place";
    EXPECT_TRUE(sameBits(yc, yi)) << "y in place";
}

// ---------------------------------------------------------------------------
// Hand-picked inputs where a shortcut could plausibly go wrong.

struct Corner {
    const char* name;
    Vec p, q;
};

void PrintTo(const Corner& c, std::ostream* os) { *os << c.name; }

const Corner kCorners[] = {
    {"both_empty", {}, {}},
    {"p_empty", {}, {-1, -3, 2}},
    {"q_empty", {1, 2, 0.5}, {}},
    {"q_empty_rounding_commits", Vec(6, 0.2), {}},
    // Sums that start at +0.0 and take -0.0 values: they must stay +0.0.
    {"negative_zeros", {-0.0, -0.0, -0.0}, {0.0, 0.0}},
    {"mixed_zeros", {0.0, -0.0, 0.0, -0.0}, {-0.0, 0.0, -0.0}},
    {"negative_zero_pivot", {-0.0, 0.0, 1.0, -1.0}, {-0.0, 1.0}},
    // Second-side values equal to the pivot on a lower branch: their own sum,
    // of zeros of both signs and of copies of a nonzero pivot.
    {"second_side_zeros_equal_pivot", {0.0, -5.0}, {0.0, -0.0, 5.0}},
    {"second_side_copies_of_pivot", {2.0, -5.0}, {-2.0, -2.0, 5.0}},
    {"second_side_pivots_dropped", {4}, {-1, -3}},
    {"zero_decision_goes_up", {0}, {-1, 0}},
    // NaN pivots, NaNs further on, NaNs in q.
    {"nan_first_pivot", {kNaN, 1, 5}, {-1, -2}},
    {"nan_second_side_pivot", {}, {kNaN, -1, 2}},
    {"nan_later_in_p", {5, 1, kNaN, 3}, {-1, 0.5}},
    {"nan_in_q", {1, 7, -2}, {-1, kNaN}},
    {"only_nans", {kNaN, kNaN}, {kNaN}},
    {"negative_nan", {-kNaN, 2}, {-kNaN}},
    // Infinities: a pivot, an open value while no pivot bounds its end, both in q.
    {"infinite_pivot", {kInf, 1, 2}, {-1}},
    {"infinite_later", {1, kInf, -kInf, 3}, {-2, 0.5}},
    {"minus_infinite_pivot", {-kInf, 1, 2}, {-1, 3}},
    {"infinities_in_q", {1, 2}, {kInf, -kInf}},
    {"infinite_q_pivot", {}, {-kInf, 1, 2}},
    // Ties: every value equal, equal values across the sides.
    {"all_equal", Vec(9, 1.5), Vec(7, -1.5)},
    {"equal_across_sides", {1, 2, 3, 2, 1}, {-2, -1, -3, -2}},
    {"all_equal_second_side", {}, Vec(5, -4.0)},
    // Values far from the answer, the ends of the double range, subnormals.
    {"sentinel_in_q", {3}, {1, -1e17}},
    {"huge", {1.7e308, 1.7e308}, {8.5e307}},
    {"largest", {std::numeric_limits<double>::max(), 1}, {-std::numeric_limits<double>::max()}},
    {"subnormals", {5e-324, 1e-323, 0.0}, {-5e-324, 2e-323}},
    // Open values right next to a pivot, and infinite ones while no pivot bounds
    // their end: the edges of the window the in-place passes look through.
    {"next_double_above_pivot", {1, 1.0000000000000002, 3}, {-1}},
    {"next_double_below_pivot", {1, 0.99999999999999989, -3, 2}, {-5, 1}},
    {"next_to_zero_pivot", {0.0, 5e-324, -5e-324, 1}, {-0.5, 5e-324}},
    {"infinities_stay_open", {0.5, -kInf, 2, kInf, -1}, {-0.25, kInf, -kInf, 0.1}},
    {"one_each", {3}, {-1}},
    {"one_side_single", {2}, {1, 2, 3, -4, 0.5}},
    // Every second-side value on one side of the first pivot, so that a split
    // that copies fills that destination to its last double, four at a time:
    // a store running past the values would run past the scratch, which holds
    // exactly m, m, n and n doubles here. Both sides together (m = n), and the
    // rest of the longer second side alone.
    {"second_side_all_above", {0, 1, 2, 3, 4, 5, 6, 7}, {-1, -2, -3, -4, -5, -6, -7, -8}},
    {"second_side_all_below", {10, 9, 8, 7, 6, 5, 4, 3}, {-9, -8, -7, -6, -5, -4, -3, -2}},
    {"longer_second_side_all_above",
     {0, 1, 2, 3, 4, 5, 6, 7},
     {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16}},
    {"longer_second_side_all_below",
     {10, 9, 8, 7, 6, 5, 4, 3},
     {-9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6}},
};

class Corners : public ::testing::TestWithParam<Corner> {};

TEST_P(Corners, FastEqualsPlain) { expectSameSearch(GetParam().p, GetParam().q); }

INSTANTIATE_TEST_SUITE_P(Search, Corners, ::testing::ValuesIn(kCorners),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Random inputs of every family.

enum class Family {
    gaussian,
    uniform,
    smallIntegers,    // many ties, within a side and across the sides
    mixedMagnitudes,  // 1e-300 to 1e300, both signs
    signedZeros,      // many +0.0 and -0.0 among small integers
    specials,         // NaN, +-Inf and signed zeros sprinkled among Gaussians
    sentinels,        // Gaussians with some -1e15 in q and +-1e15 in p
};

const char* name(Family f) {
    switch (f) {
        case Family::gaussian:
            return "gaussian";
        case Family::uniform:
            return "uniform";
        case Family::smallIntegers:
            return "small integers";
        case Family::mixedMagnitudes:
            return "mixed magnitudes";
        case Family::signedZeros:
            return "signed zeros";
        case Family::specials:
            return "specials";
        case Family::sentinels:
            return "sentinels";
    }
    return "";
}

constexpr Family kFamilies[] = {Family::gaussian,        Family::uniform,     Family::smallIntegers,
                                Family::mixedMagnitudes, Family::signedZeros, Family::specials,
                                Family::sentinels};

double drawValue(std::mt19937_64& rng, Family family, bool secondSide) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    const unsigned pick = rng() % 64;
    switch (family) {
        case Family::gaussian:
            return gauss(rng);
        case Family::uniform:
            return unit(rng);
        case Family::smallIntegers:
            return small(rng);
        case Family::mixedMagnitudes:
            return (rng() & 1 ? 1.0 : -1.0) * std::pow(10.0, exponent(rng));
        case Family::signedZeros:
            return pick < 24 ? 0.0 : pick < 48 ? -0.0 : small(rng);
        case Family::specials:
            // Rare, so that most inputs still go past their first iteration.
            if (pick == 0 && rng() % 8 == 0) {
                return kNaN;
            }
            if (pick == 1) {
                return kInf;
            }
            if (pick == 2) {
                return -kInf;
            }
            return pick < 6 ? (pick % 2 ? 0.0 : -0.0) : gauss(rng);
        case Family::sentinels:
            if (pick == 0) {
                return secondSide ? -1e15 : (rng() & 1 ? 1e15 : -1e15);
            }
            return gauss(rng);
    }
    return 0.0;
}

Vec draw(std::mt19937_64& rng, Family family, Count size, bool secondSide) {
    Vec v(size);
    for (double& e : v) {
        e = drawValue(rng, family, secondSide);
    }
    return v;
}

std::string label(Family f, Count m, Count n, int trial) {
    return std::string(name(f)) + ", m = " + std::to_string(m) + ", n = " + std::to_string(n) +
           ", trial " + std::to_string(trial);
}

TEST(SearchDifferential, SmallInputsOfEveryFamily) {
    std::mt19937_64 rng(20261222);
    for (const Family family : kFamilies) {
        for (int trial = 0; trial < 600; ++trial) {
            const Count bound = trial % 4 == 0 ? 200 : 12;
            const Count m = rng() % (bound + 1);
            const Count n = rng() % (bound + 1);
            SCOPED_TRACE(label(family, m, n, trial));
            expectSameSearch(draw(rng, family, m, false), draw(rng, family, n, true));
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
}

TEST(SearchDifferential, UnbalancedSides) {
    // One side much longer than the other: the longer side's rest is split alone.
    std::mt19937_64 rng(99);
    for (const Family family : kFamilies) {
        for (const auto& [m, n] : {std::pair<Count, Count>{1, 3000},
                                   {3000, 1},
                                   {7, 20000},
                                   {20000, 7},
                                   {0, 5000},
                                   {5000, 0},
                                   {40000, 300}}) {
            SCOPED_TRACE(label(family, m, n, 0));
            expectSameSearch(draw(rng, family, m, false), draw(rng, family, n, true));
        }
    }
}

TEST(SearchDifferential, LargeInputs) {
    // Sizes on both sides of where the search stops copying at once (with work
    // arrays and without), up to 1.2 * 10^6: the last one's scratch blocks are
    // large enough for huge pages. One side empty, with null pointers for it,
    // past that size too: the other side keeps its values in its output.
    std::mt19937_64 rng(4242);
    const std::pair<Count, Count> shapes[] = {
        {4608, 4608},    {4608, 4609}, {16000, 16768}, {16384, 16385},   {50000, 50000},
        {100000, 30000}, {20000, 0},   {0, 20000},     {500000, 500000}, {600000, 600000}};
    for (const Family family : kFamilies) {
        for (const auto& [m, n] : shapes) {
            if (m + n > 200000 && family != Family::gaussian && family != Family::specials) {
                continue;  // one family besides Gaussians at the largest size keeps this quick
            }
            SCOPED_TRACE(label(family, m, n, 0));
            expectSameSearch(draw(rng, family, m, false), draw(rng, family, n, true));
        }
    }
}

TEST(SearchDifferential, SortedInputs) {
    // One pivot per value: the longest searches, and the bound on the passes
    // over the inputs.
    std::mt19937_64 rng(7);
    for (const bool ascending : {true, false}) {
        for (const Family family : {Family::gaussian, Family::smallIntegers, Family::specials}) {
            Vec p = draw(rng, family, 1500, false);
            Vec q = draw(rng, family, 1200, true);
            const auto order = [ascending](double a, double b) {
                return ascending ? a < b : b < a;
            };
            // NaNs have no place in an order; keep them where they fall.
            std::sort(p.begin(),
                      std::partition(p.begin(), p.end(), [](double v) { return !std::isnan(v); }),
                      order);
            std::sort(q.begin(),
                      std::partition(q.begin(), q.end(), [](double v) { return !std::isnan(v); }),
                      order);
            SCOPED_TRACE(std::string(ascending ? "ascending " : "descending ") + name(family));
            expectSameSearch(p, q);
        }
    }
}

// Users' sorted data that the accelerated search's bound proves few decisions
// of (value_families.h: masked entries at random positions, offsets, a
// near-converged iterate, huge and clustered values), one input of each case
// through every tuning. Each must also reach the accelerated search with the
// kernel's own tuning.
using drav::test::Order;
using drav::test::Shape;

const ShapeCase kShapeCases[] = {
    {Shape::maskedOneQ, Order::ascending, 8000, 8000},
    {Shape::maskedOneQ, Order::descending, 6000, 9000},
    {Shape::maskedPercentQ, Order::ascending, 3000, 3000},
    {Shape::maskedPercentQ, Order::descending, 8000, 8000},
    {Shape::maskedPercentQ, Order::zigZag, 3000, 3000},
    {Shape::maskedOneP, Order::zigZag, 8000, 8000},
    {Shape::maskedPercentP, Order::ascending, 8000, 8000},
    {Shape::offset1e6, Order::descending, 8000, 8000},
    {Shape::offset1e9, Order::ascending, 8000, 8000},
    {Shape::nearConverged, Order::ascending, 3000, 3000},
    {Shape::nearConverged, Order::zigZag, 3000, 3000},
    {Shape::huge1000, Order::ascending, 8000, 8000},
    {Shape::huge1004, Order::descending, 8000, 8000},
    {Shape::huge1008, Order::ascending, 4000, 4000},
    {Shape::clustered, Order::ascending, 4000, 4000},
    {Shape::timeStamps, Order::ascending, 6000, 6000},
    {Shape::everyDouble, Order::descending, 5000, 5000},
    {Shape::above2to52, Order::ascending, 5000, 5000},
    {Shape::below2to53, Order::zigZag, 5000, 5000},
    {Shape::denseAgainst, Order::ascending, 5000, 5000},
    {Shape::denseMasked, Order::ascending, 6000, 6000},
};

class SortedUserData : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SortedUserData, FastEqualsPlain) {
    const ShapeCase& c = GetParam();
    std::mt19937_64 rng(2000 + static_cast<unsigned>(c.shape) * 16 +
                        static_cast<unsigned>(c.order));
    const auto [p, q] = drav::test::shapedInput(rng, c.shape, c.order, c.m, c.n);
    expectSameSearch(p, q);
    GarbageScratch scratch(c.m, c.n);
    drav::kernel::AcceleratedStats stats;
    drav::kernel::thresholdSearch(p.data(), q.data(), c.m, c.n, scratch.view(), SearchTuning{},
                                  nullptr, &stats);
    EXPECT_GT(stats.iterations, 0u) << "never reached the accelerated search";
}

INSTANTIATE_TEST_SUITE_P(SearchDifferential, SortedUserData, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
