// Tests of the coupled sums: every sum derived from the chain before must have
// the bits of the plain loop that adds the picked values one by one. The sums
// are asked for as the accelerated search asks for them on sorted data: the
// least value picked rises, by one value or by several, while the greatest
// stays. The values exercise what the derivation follows: binades entered one
// after another, ties rounded either way while the two chains lie an odd
// number of steps apart, positions outside the filter between the chain's,
// equal values dropped together.

#include "coupled_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "plain_sum.h"
#include "same_bits.h"

namespace {

using drav::kernel::Count;
using drav::kernel::accelerated::CoupledSums;
using drav::kernel::accelerated::OriginalOrder;
using drav::test::bits;
using Vec = std::vector<double>;
using Rng = std::mt19937_64;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Every position's values with least <= v <= greatest, the range a chain
// sums over.
double plainSum(const OriginalOrder& source, double least, double greatest) {
    return drav::test::plainSum(source, 0, source.len, least, greatest);
}

struct Family {
    const char* name;
    Vec (*draw)(Rng&);
};

Vec sortedGaussian(Rng& rng, Count n, double scale, double shift) {
    std::normal_distribution<double> g(0.0, 1.0);
    Vec v(n);
    for (double& x : v) {
        x = shift + scale * g(rng);
    }
    std::sort(v.begin(), v.end());
    return v;
}

const Family kFamilies[] = {
    {"every double from 1",
     [](Rng&) {
         Vec v(3000);
         for (std::size_t i = 0; i < v.size(); ++i) {
             v[i] = 1.0 + static_cast<double>(i) * 0x1p-52;
         }
         return v;
     }},
    {"time stamps", [](Rng& rng) { return sortedGaussian(rng, 3000, 0.3, 1.7e9); }},
    {"2^53 less integers, ties in every low binade",
     [](Rng& rng) {
         Vec v(3000);
         for (double& x : v) {
             x = 0x1p53 - static_cast<double>(1 + rng() % 12000);
         }
         std::sort(v.begin(), v.end());
         return v;
     }},
    {"2^52 plus multiples of 2^8, ties at the top",
     [](Rng& rng) {
         // Sums reach the binade of 2^61, whose grid is 2^9: one value in
         // eight is an odd multiple of 2^8, a tie there.
         Vec v(1000);
         for (double& x : v) {
             x = 0x1p52 + static_cast<double>(rng() % 4000) * 0x1p9 +
                 (rng() % 8 == 0 ? 0x1p8 : 0.0);
         }
         std::sort(v.begin(), v.end());
         return v;
     }},
    {"magnitudes over forty binades",
     [](Rng& rng) {
         Vec v(2000);
         for (double& x : v) {
             x = std::ldexp(1.0 + static_cast<double>(rng() % 1024) / 1024.0,
                            static_cast<int>(rng() % 40) - 20);
         }
         std::sort(v.begin(), v.end());
         return v;
     }},
    {"small integers, many equal",
     [](Rng& rng) {
         Vec v(3000);
         for (double& x : v) {
             x = static_cast<double>(1 + rng() % 50);
         }
         std::sort(v.begin(), v.end());
         return v;
     }},
    {"time stamps falling",
     [](Rng& rng) {
         Vec v = sortedGaussian(rng, 3000, 0.3, 1.7e9);
         std::reverse(v.begin(), v.end());
         return v;
     }},
    {"2^53 less integers falling",
     [](Rng& rng) {
         Vec v(3000);
         for (double& x : v) {
             x = 0x1p53 - static_cast<double>(1 + rng() % 12000);
         }
         std::sort(v.begin(), v.end(), [](double a, double b) { return a > b; });
         return v;
     }},
    {"every double from 1 falling, between values above the filter",
     [](Rng& rng) {
         Vec v(3000);
         for (std::size_t i = 0; i < v.size(); ++i) {
             v[i] = rng() % 20 == 0 ? 1e300 : 2.0 - static_cast<double>(i) * 0x1p-52;
         }
         return v;
     }},
    {"rising values between masked entries and values above the filter",
     [](Rng& rng) {
         Vec v = sortedGaussian(rng, 3000, 0.25, 1e6);
         for (std::size_t i = 0; i < v.size(); i += 1 + rng() % 40) {
             v[i] = rng() % 2 ? -1e15 : 1e300;
         }
         return v;
     }},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

class Coupled : public ::testing::TestWithParam<Family> {};

TEST_P(Coupled, DerivedSumsHaveThePlainBits) {
    Rng rng(97);
    const Vec v = GetParam().draw(rng);
    const OriginalOrder source{v.data(), v.size(), false};
    Vec picks;  // the candidate leasts: the chain's values, rising
    for (const double x : v) {
        if (x > 0.0 && x < 1e200) {
            picks.push_back(x);
        }
    }
    std::sort(picks.begin(), picks.end());
    const double greatest = 1e200;
    CoupledSums sums(source);
    double out = 0.0;
    ASSERT_TRUE(sums.walked(picks.front(), greatest, out));
    ASSERT_EQ(bits(plainSum(source, picks.front(), greatest)), bits(out));
    Count derived = 0;
    Count steps = 0;
    // Rise by one value mostly, now and then by a few or by many.
    for (std::size_t k = 1; k < picks.size(); ++steps) {
        const double least = picks[k];
        const double expected = plainSum(source, least, greatest);
        if (sums.derived(least, greatest, out)) {
            ++derived;
            ASSERT_EQ(bits(expected), bits(out)) << "least " << least << " after " << steps;
        } else {
            ASSERT_TRUE(sums.walked(least, greatest, out));
            ASSERT_EQ(bits(expected), bits(out));
        }
        const auto r = rng() % 16;
        k += r == 0 ? 1 + rng() % 400 : r < 3 ? 1 + rng() % 6 : 1;
    }
    EXPECT_GT(derived * 10, steps * 8) << "derived " << derived << " of " << steps;
}

INSTANTIATE_TEST_SUITE_P(CoupledSums, Coupled, ::testing::ValuesIn(kFamilies),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(CoupledSums, KeepsOnlyChainsItCanDeriveFrom) {
    // Values neither rising nor falling, values of both signs, values too
    // small for a normal grid, and sums that overflow: the chain is not kept,
    // and nothing is derived from it.
    const Vec unordered = {1, 3, 2, 4};
    const Vec mixed = {-1, 0.5, 2, 3};
    const Vec tiny = {1e-300, 2e-300, 3e-300};
    const Vec huge = {1e308, 1.5e308, 1.7e308};
    for (const Vec* v : {&unordered, &mixed, &tiny, &huge}) {
        const OriginalOrder source{v->data(), v->size(), false};
        CoupledSums sums(source);
        double out = 0.0;
        EXPECT_FALSE(sums.walked(-kInf, kInf, out));
        EXPECT_FALSE(sums.keeps());
        EXPECT_FALSE(sums.derived(0.0, kInf, out));
    }
    // A greatest other than the chain's, or a lower least, derives nothing.
    const Vec rising = {1, 2, 3, 4};
    const OriginalOrder source{rising.data(), rising.size(), false};
    CoupledSums sums(source);
    double out = 0.0;
    ASSERT_TRUE(sums.walked(2.0, 10.0, out));
    EXPECT_EQ(9.0, out);
    EXPECT_FALSE(sums.derived(3.0, 3.5, out));
    EXPECT_FALSE(sums.derived(1.0, 10.0, out));
    ASSERT_TRUE(sums.derived(3.0, 10.0, out));
    EXPECT_EQ(7.0, out);
    ASSERT_TRUE(sums.derived(5.0, 10.0, out));  // every value dropped
    EXPECT_EQ(bits(0.0), bits(out));
}

TEST(CoupledSums, NegatedSideSumsItsOwnValues) {
    // The second side is b = -q: q falling is b rising.
    const Vec q = {-1.0, -1.5, -2.0, -2.0, -3.0, -0x1p52};
    const OriginalOrder source{q.data(), q.size(), true};
    CoupledSums sums(source);
    double out = 0.0;
    ASSERT_TRUE(sums.walked(1.0, kInf, out));
    EXPECT_EQ(bits(plainSum(source, 1.0, kInf)), bits(out));
    ASSERT_TRUE(sums.derived(2.0, kInf, out));
    EXPECT_EQ(bits(plainSum(source, 2.0, kInf)), bits(out));
}

}  // namespace
