// Accuracy against the exact projection: values far from the answer
// (sentinels such as -1e15, huge values, many values against a small answer)
// must not cost the outputs their digits, and wherever the accuracy check
// passes, the outputs keep the bits of the search's own evaluation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "accuracy_bound.h"
#include "bit_cast.h"
#include "clip_outcome.h"
#include "exact_sum.h"
#include "exact_threshold.h"
#include "plain_reference.h"
#include "plain_search.h"
#include "rational_projection.h"
#include "same_bits.h"
#include "search_rule.h"
#include "sorted_threshold.h"
#include "threshold_clip.h"
#include "threshold_path.h"

namespace {

using drav::kernel::ClipOutcome;
using drav::kernel::ThresholdPath;
using drav::test::sameBits;
using drav::test::withinProjectionBound;
using Vec = std::vector<double>;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kEps = std::numeric_limits<double>::epsilon();

struct Result {
    Vec x, y;
    ClipOutcome outcome;
};

Result clip(const Vec& p, const Vec& q) {
    Result r{Vec(p.size(), -123.0), Vec(q.size(), -123.0), {}};
    r.outcome = drav::kernel::clipWithOutcome(p.data(), q.data(), r.x.data(), r.y.data(), p.size(),
                                              q.size());
    return r;
}

// The outputs a threshold gives.
Result clipWith(const Vec& p, const Vec& q, double tau) {
    drav::test::Clipped c = drav::test::clipAt(p, q, tau);
    return {std::move(c.x), std::move(c.y), {tau, ThresholdPath::exactThreshold}};
}

// The search's own answer, written out as the plain rule gives it.
Result searchEvaluation(const Vec& p, const Vec& q) {
    Vec fa(p.size()), fb(p.size()), sa(q.size()), sb(q.size());
    const drav::kernel::Scratch s{fa.data(), fb.data(), sa.data(), sb.data()};
    const double tau = drav::kernel::threshold(
        drav::kernel::plainSearch(p.data(), q.data(), p.size(), q.size(), s), q.size());
    Result r = clipWith(p, q, tau);
    r.outcome.path = ThresholdPath::fastCheck;
    return r;
}

// ---------------------------------------------------------------------------
// Inputs where the search's evaluation loses the answer, with the exact
// projection worked out by hand.

struct Case {
    const char* name;
    Vec p, q, x, y;
};

const double kHuge = 1.7e308;  // kHuge / 2 is exact

const Case kCases[] = {
    // sq = 1e17 - 1 rounds to 1e17: tau came out 0 and sum(x) - sum(y) = 2.
    // Exactly: tau = (3 + -1) / 2 = 1.
    {"sentinel_in_q", {3}, {1, -1e17}, {2}, {2, 0.0}},
    // Exactly: every output zero (tau = -1 gives x = 0, y = (0, 0)).
    {"sentinel_in_q_zero_answer", {-2}, {1, -1e17}, {0.0}, {0.0, 0.0}},
    // Sums overflow: tau = (2 kHuge - kHuge / 2) / 3 = kHuge / 2.
    {"huge_values", {kHuge, kHuge}, {kHuge / 2}, {kHuge / 2, kHuge / 2}, {kHuge}},
    // The largest doubles: tau = (2 max - 0) / 3 does not fit in a sum of
    // doubles, but the exact threshold does.
    {"largest_doubles_against_zero", {kMax, kMax}, {-kMax}, {0.0, 0.0}, {0.0}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FarValues : public ::testing::TestWithParam<Case> {};

TEST_P(FarValues, GiveTheExactProjection) {
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    const Case& c = GetParam();
    const Result r = clip(c.p, c.q);
    EXPECT_TRUE(sameBits(c.x, r.x)) << "x";
    EXPECT_TRUE(sameBits(c.y, r.y)) << "y";
    EXPECT_TRUE(withinProjectionBound(c.p, c.q, r.x, r.y));
}

INSTANTIATE_TEST_SUITE_P(Kernel, FarValues, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kernel, HugeValuesAgainstZero) {
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    // tau = 2e308 / 3 exceeds no double, but sum(p) does: x was left as p.
    const Vec p = {1e308, 1e308};
    const Vec q = {0.0};
    const Result r = clip(p, q);
    EXPECT_TRUE(withinProjectionBound(p, q, r.x, r.y));
    EXPECT_NEAR(1e308 / 3, r.x[0], 1e293);

    // 1800 values of 1e305 against q = 0: tau = 1800e305 / 1801.
    const Vec many(1800, 1e305);
    const Result s = clip(many, q);
    EXPECT_TRUE(withinProjectionBound(many, q, s.x, s.y));
    EXPECT_NEAR(1e305 / 1801, s.x[0], 1e290);
}

TEST(Kernel, SmallAnswerAgainstAMillionValues) {
    // One p just above -max(q) among a million uniform q: the exact threshold
    // is (p1 + b) / 2 with b = -max(q), so x1 = y_max = (p1 - b) / 2, a double
    // (p1 and b are within a factor of two). The search's sums over a million
    // values kept only four of its digits.
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> uniform(-1.0, 0.0);
    Vec q(1000000);
    for (double& v : q) {
        v = uniform(rng);
    }
    const auto top = std::max_element(q.begin(), q.end());
    const double b = -*top;
    const double p1 = b + 1e-9;
    const Vec p = {p1};
    const Result r = clip(p, q);

    const double expected = (p1 - b) / 2;
    const double bound = 16 * 4 * kEps * p1;
    EXPECT_NEAR(expected, r.x[0], bound);
    for (std::size_t j = 0; j < q.size(); ++j) {
        if (&q[j] == &*top) {
            EXPECT_NEAR(expected, r.y[j], bound);
        } else {
            ASSERT_EQ(0.0, r.y[j]) << j;
        }
    }
}

TEST(Kernel, EmptyFirstSideGivesZeros) {
    // With no p, sum(x) = 0 forces y = 0; sq over thousands of values left a
    // y of a few 1e-12 on some inputs.
    std::mt19937_64 rng(2853);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int trial = 0; trial < 20; ++trial) {
        Vec q(2853);
        for (double& v : q) {
            v = gauss(rng);
        }
        const Result r = clip({}, q);
        const auto nonzero = std::find_if(r.y.begin(), r.y.end(), [](double v) {
            return drav::kernel::bitCast<std::uint64_t>(v) != 0;
        });
        ASSERT_TRUE(nonzero == r.y.end())
            << "trial " << trial << ": y[" << (nonzero - r.y.begin()) << "] = " << *nonzero;
    }
}

// ---------------------------------------------------------------------------
// Random inputs with sentinels, against the exact projection.

// Gaussian values with a few replaced by values far from the answer.
Vec withSentinels(std::mt19937_64& rng, std::size_t size, double share) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> exponent(12.0, 18.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Vec v(size);
    for (double& e : v) {
        e = unit(rng) < share ? -std::pow(10.0, exponent(rng)) : gauss(rng);
    }
    return v;
}

TEST(Kernel, SentinelsKeepEveryOutputWithinTheBound) {
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    std::mt19937_64 rng(20261222);
    int exact = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Vec p = withSentinels(rng, rng() % 300, 0.0);
        const Vec q = withSentinels(rng, rng() % 300, 0.05);
        if (!p.empty() && trial % 2 == 0) {
            p[rng() % p.size()] = -1e15;
        }
        const Result r = clip(p, q);
        exact += r.outcome.path != ThresholdPath::fastCheck ? 1 : 0;
        ASSERT_TRUE(withinProjectionBound(p, q, r.x, r.y))
            << "trial " << trial << ", m = " << p.size() << ", n = " << q.size();
    }
    // Most of these inputs need the exact threshold; a few have no sentinel.
    EXPECT_GT(exact, 150);
}

TEST(Kernel, SortedSweepAloneIsWithinTheBound) {
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    // The last resort on its own, where the cheaper exact paths would
    // otherwise answer first: sentinels, ties, huge and tiny values.
    std::mt19937_64 rng(31);
    for (int trial = 0; trial < 300; ++trial) {
        Vec p = withSentinels(rng, rng() % 200, trial % 3 == 0 ? 0.05 : 0.0);
        Vec q = withSentinels(rng, rng() % 200, 0.05);
        if (trial % 5 == 1) {
            for (double& v : p) {
                v = std::round(v);
            }
            for (double& v : q) {
                v = std::round(v);
            }
        }
        if (trial % 7 == 2 && !p.empty()) {
            p[0] = kMax;
            p.push_back(kMax / 3);
        }
        if (trial % 11 == 3) {
            for (double& v : q) {
                v *= 0x1p-1060;
            }
        }
        const double tau = drav::test::sortedThreshold(p, q);
        Vec x(p.size()), y(q.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            x[i] = p[i] - tau > 0.0 ? p[i] - tau : 0.0;
        }
        for (std::size_t j = 0; j < q.size(); ++j) {
            y[j] = q[j] + tau > 0.0 ? q[j] + tau : 0.0;
        }
        ASSERT_TRUE(withinProjectionBound(p, q, x, y))
            << "trial " << trial << ", m = " << p.size() << ", n = " << q.size();
    }
}

// The families of ordinary inputs, each with its mix of sizes.
enum class Family {
    gaussian,
    uniform,
    smallIntegers,
    mixedMagnitudes,
    fewAgainstMany,
    manyAgainstFew
};

Vec draw(std::mt19937_64& rng, Family f, std::size_t size) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_real_distribution<double> exponent(-8.0, 8.0);
    Vec v(size);
    for (double& e : v) {
        switch (f) {
            case Family::uniform:
                e = uniform(rng);
                break;
            case Family::smallIntegers:
                e = small(rng);
                break;
            case Family::mixedMagnitudes:
                e = (rng() & 1 ? 1.0 : -1.0) * std::pow(10.0, exponent(rng));
                break;
            default:
                e = gauss(rng);
        }
    }
    return v;
}

TEST(Kernel, OrdinaryInputsWithinTheBoundAndPassingTheCheckKeepTheirBits) {
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    std::mt19937_64 rng(99);
    for (const Family f :
         {Family::gaussian, Family::uniform, Family::smallIntegers, Family::mixedMagnitudes,
          Family::fewAgainstMany, Family::manyAgainstFew}) {
        for (int trial = 0; trial < 60; ++trial) {
            std::size_t m = rng() % 400;
            std::size_t n = rng() % 400;
            if (f == Family::fewAgainstMany) {
                m = 1 + rng() % 3;
                n = 500 + rng() % 1000;
            } else if (f == Family::manyAgainstFew) {
                m = 500 + rng() % 1000;
                n = 1 + rng() % 3;
            }
            const Vec p = draw(rng, f, m);
            const Vec q = draw(rng, f, n);
            const Result r = clip(p, q);
            SCOPED_TRACE("family " + std::to_string(static_cast<int>(f)) + ", trial " +
                         std::to_string(trial));
            ASSERT_TRUE(withinProjectionBound(p, q, r.x, r.y));
            if (r.outcome.path != ThresholdPath::exactThreshold) {
                const Result plain = searchEvaluation(p, q);
                ASSERT_TRUE(sameBits(plain.x, r.x));
                ASSERT_TRUE(sameBits(plain.y, r.y));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The rule's bits wherever they meet the bound: the kernel may replace the
// search's outputs only where the exact projection shows them outside it.

// Drawn inputs of one family; trial is the draw's number.
struct Draws {
    const char* name;
    int trials;
    std::function<void(std::mt19937_64&, Vec&, Vec&)> draw;
};

Vec gaussian(std::mt19937_64& rng, std::size_t size, double scale = 1.0) {
    std::normal_distribution<double> g(0.0, 1.0);
    Vec v(size);
    for (double& e : v) {
        e = g(rng) * scale;
    }
    return v;
}

const Draws kDraws[] = {
    // One value against many: the fast check fires on about 1 in 200 of
    // these, mostly on outputs within the bound by a narrow margin.
    {"one_against_1000", 300,
     [](std::mt19937_64& rng, Vec& p, Vec& q) {
         p = gaussian(rng, 1);
         q = gaussian(rng, 1000);
     }},
    {"one_against_10000", 10,
     [](std::mt19937_64& rng, Vec& p, Vec& q) {
         p = gaussian(rng, 1);
         q = gaussian(rng, 10000);
     }},
    // Answers in the subnormal range, where the bound's absolute part rules.
    {"subnormal", 300,
     [](std::mt19937_64& rng, Vec& p, Vec& q) {
         p = gaussian(rng, rng() % 200, 0x1p-1060);
         q = gaussian(rng, rng() % 200, 0x1p-1060);
     }},
    {"deep_subnormal", 200,
     [](std::mt19937_64& rng, Vec& p, Vec& q) {
         p = gaussian(rng, 1 + rng() % 20, 0x1p-1070);
         q = gaussian(rng, 1 + rng() % 20, 0x1p-1070);
     }},
    {"sentinels", 200,
     [](std::mt19937_64& rng, Vec& p, Vec& q) {
         p = withSentinels(rng, rng() % 300, 0.0);
         q = withSentinels(rng, rng() % 300, 0.05);
     }},
    // Near the top of the double range, where sums overflow.
    {"huge", 200,
     [](std::mt19937_64& rng, Vec& p, Vec& q) {
         p = gaussian(rng, rng() % 50, 0x1p1020);
         q = gaussian(rng, rng() % 50, 0x1p1020);
     }},
    {"one_side_empty", 100,
     [](std::mt19937_64& rng, Vec& p, Vec& q) {
         p = gaussian(rng, rng() % 300);
         q.clear();
         if (rng() & 1) {
             std::swap(p, q);
         }
     }},
};

void PrintTo(const Draws& d, std::ostream* os) { *os << d.name; }

// The kernel's result r on p and q within the bound, and the search's own
// outputs kept, to the bit, exactly where they meet it: written from the
// exact threshold otherwise.
::testing::AssertionResult keptExactlyWhereTheBoundHolds(const Vec& p, const Vec& q,
                                                         const Result& r) {
    if (auto within = withinProjectionBound(p, q, r.x, r.y); !within) {
        return within;
    }
    const Result plain = searchEvaluation(p, q);
    if (!withinProjectionBound(p, q, plain.x, plain.y)) {
        return r.outcome.path == ThresholdPath::exactThreshold
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "outputs outside the bound kept";
    }
    if (r.outcome.path == ThresholdPath::exactThreshold) {
        return ::testing::AssertionFailure() << "outputs within the bound written again";
    }
    if (auto same = sameBits(plain.x, r.x); !same) {
        return same << " (x)";
    }
    return sameBits(plain.y, r.y) << " (y)";
}

class RuleBits : public ::testing::TestWithParam<Draws> {};

TEST_P(RuleBits, KeptWhereverTheyMeetTheBound) {
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    const Draws& d = GetParam();
    std::mt19937_64 rng(1013);
    int judged = 0;
    int replaced = 0;
    for (int trial = 0; trial < d.trials; ++trial) {
        Vec p, q;
        d.draw(rng, p, q);
        SCOPED_TRACE(std::string(d.name) + ", trial " + std::to_string(trial) +
                     ", m = " + std::to_string(p.size()) + ", n = " + std::to_string(q.size()));
        const Result r = clip(p, q);
        ASSERT_TRUE(keptExactlyWhereTheBoundHolds(p, q, r));
        judged += r.outcome.path == ThresholdPath::exactCheck ? 1 : 0;
        replaced += r.outcome.path == ThresholdPath::exactThreshold ? 1 : 0;
    }
    std::printf("%s: %d of %d judged exactly and kept, %d written again\n", d.name, judged,
                d.trials, replaced);
}

INSTANTIATE_TEST_SUITE_P(Kernel, RuleBits, ::testing::ValuesIn(kDraws),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kernel, DenseMaskedCaseIsJudgedByTheDocumentedBound) {
    // Dense values with a masked entry of q, where the search's outputs lie
    // near the bound: the kernel keeps them exactly where they meet it (k and
    // M over the values whose output is positive) and writes them again from
    // the exact threshold otherwise, the one definition the tests judge by.
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    const Vec p = {0x1.fffffffffff71p-1, 0x1.fffffffffff9ep-1, 0x1.000000000003ap+0,
                   0x1.000000000004bp+0, 0x1.000000000014dp+0, 0x1.0000000000175p+0};
    const Vec q = {-0x1.fffffffffff92p-1, -0x1.c6bf526340000p+49, -0x1.ffffffffffaa3p-1,
                   -0x1.ffffffffff9a5p-1, -0x1.ffffffffff9a2p-1};
    EXPECT_TRUE(keptExactlyWhereTheBoundHolds(p, q, clip(p, q)));
}

TEST(Kernel, HalfASpacingInTheSubnormalRange) {
    DRAV_SKIP_WITHOUT_RATIONAL_ORACLE();
    // p = (3 units), q = (0), a unit being 2^-1074: tau* = 1.5 units, so x* and
    // y* are 1.5 units, and no double lies nearer than half a unit. The search
    // rounds tau to 2 units (ties to even): x = 1 unit and y = 2 units, each
    // half a unit off, which is the bound's absolute part exactly.
    const double unit = 0x1p-1074;
    const Result r = clip({3 * unit}, {0.0});
    EXPECT_TRUE(sameBits({unit}, r.x));
    EXPECT_TRUE(sameBits({2 * unit}, r.y));
    EXPECT_EQ(ThresholdPath::exactCheck, r.outcome.path);
    EXPECT_TRUE(withinProjectionBound({3 * unit}, {0.0}, r.x, r.y));
}

TEST(Kernel, EmptySecondSideKeepsTheRulesBitsWithinTheBound) {
    // n = 0, six copies of 0.2: the search's one iteration goes lower on
    // D = 1.2 - 6 * 0.2 < 0, so tau = 1.2 / 6 = 0.19999999999999998 and every x
    // is 2^-55. The exact answer is zero, but 2^-55 is within the bound
    // (k = 6, M = 0.2): the rule's bits stay.
    const Result r = clip(Vec(6, 0.2), {});
    EXPECT_TRUE(sameBits(Vec(6, 0x1p-55), r.x));
    EXPECT_NE(ThresholdPath::exactThreshold, r.outcome.path);
    // With no lower branch tau is 0 / 0, and every output +0.0, which is exact.
    const Result s = clip({1.0, 2.0}, {});
    EXPECT_TRUE(sameBits({0.0, 0.0}, s.x));
}

TEST(Kernel, InPlaceGivesTheSameBits) {
    // x written over p, y over q, or one of the two, on inputs of every path.
    std::mt19937_64 rng(77);
    for (const Draws& d : kDraws) {
        for (int trial = 0; trial < 40; ++trial) {
            Vec p, q;
            d.draw(rng, p, q);
            const Result r = clip(p, q);
            for (int overlap = 1; overlap <= 3; ++overlap) {
                Vec pi = p, qi = q, xo(p.size()), yo(q.size());
                double* x = overlap & 1 ? pi.data() : xo.data();
                double* y = overlap & 2 ? qi.data() : yo.data();
                thresholdClip(pi.data(), qi.data(), x, y, p.size(), q.size());
                ASSERT_TRUE(sameBits(r.x, Vec(x, x + p.size())))
                    << d.name << " trial " << trial << " overlap " << overlap;
                ASSERT_TRUE(sameBits(r.y, Vec(y, y + q.size())))
                    << d.name << " trial " << trial << " overlap " << overlap;
            }
        }
    }
    for (const Case& c : kCases) {
        Vec pi = c.p, qi = c.q;
        thresholdClip(pi.data(), qi.data(), pi.data(), qi.data(), pi.size(), qi.size());
        EXPECT_TRUE(sameBits(c.x, pi)) << c.name;
        EXPECT_TRUE(sameBits(c.y, qi)) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The exact threshold by quickselect, against the sorted sweep.

TEST(ExactThreshold, AgreesWithTheSortedSweepWhateverTheGuessAndWindow) {
    std::mt19937_64 rng(8128);
    const double guesses[] = {std::numeric_limits<double>::quiet_NaN(), 0.0, -1e300, 1e300};
    int compared = 0;
    for (const Draws& d : kDraws) {
        for (int trial = 0; trial < 60; ++trial) {
            Vec p, q;
            d.draw(rng, p, q);
            if (p.empty() || q.empty()) {
                continue;
            }
            if (trial % 4 == 1) {  // ties
                for (double& v : p) {
                    v = std::round(v * 4) / 4;
                }
                for (double& v : q) {
                    v = std::round(v * 4) / 4;
                }
            }
            const double sorted = drav::test::sortedThreshold(p, q);
            // Windows that hold the root, narrow and wide, one that misses
            // it, one with the root at its edge, and none.
            const double r = std::fabs(sorted) * 0x1p-20 + 0x1p-1000;
            const std::pair<double, double> aims[] = {
                {guesses[trial % 4], 0.0},
                {guesses[trial % 4], 1.0},
                {sorted, 0.0},
                {sorted, r},
                {sorted, 1e300},
                {sorted + 4 * r, r},
                {sorted + r, r},
                {searchEvaluation(p, q).outcome.tau, 0.0},
                {searchEvaluation(p, q).outcome.tau, r},
            };
            for (const auto& [guess, reach] : aims) {
                Vec fw(p.size(), -7.0), sw(q.size(), -7.0);
                const auto exact = drav::kernel::exactThreshold(
                    p.data(), q.data(), p.size(), q.size(), guess, reach, fw.data(), sw.data());
                // Where some exact output is positive the root is unique and
                // both round it once; elsewhere any root gives all zeros.
                const Result a = clipWith(p, q, sorted);
                const Result b = clipWith(p, q, exact.tau);
                ASSERT_TRUE(sameBits(a.x, b.x))
                    << d.name << " trial " << trial << " guess " << guess << " reach " << reach;
                ASSERT_TRUE(sameBits(a.y, b.y))
                    << d.name << " trial " << trial << " guess " << guess << " reach " << reach;
                const bool zero =
                    std::all_of(a.x.begin(), a.x.end(), [](double v) { return v == 0; }) &&
                    std::all_of(a.y.begin(), a.y.end(), [](double v) { return v == 0; });
                if (!zero) {
                    ASSERT_EQ(drav::test::bits(sorted), drav::test::bits(exact.tau))
                        << d.name << " trial " << trial << " guess " << guess << " reach " << reach;
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 1800);
}

TEST(AccuracyBound, TheDocumentationStatesTheOneTheKernelMeets) {
    // The README and the help text state the bound the kernel, the oracle and
    // the fuzz targets take from accuracy_bound.h; a change there must reach
    // them. The help text is configured from it (drav.m in the build folder),
    // the README is written by hand.
    for (const std::string& file :
         {std::string(DRAV_SOURCE_DIR) + "/README.md", std::string(DRAV_BINARY_DIR) + "/drav.m"}) {
        std::ifstream in(file);
        ASSERT_TRUE(in) << file;
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(std::string::npos, text.find(drav::kernel::kBoundText)) << file;
    }
}

}  // namespace
