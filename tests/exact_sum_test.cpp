// The exact accumulator: signs, magnitudes and rounded quotients against
// integer arithmetic and IEEE division, the whole double range, scaled sums,
// and the binned sums of many values.

#include "exact_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

#include "bit_cast.h"

namespace {

using drav::kernel::Estimate;
using drav::kernel::ExactSum;

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sums of integers times 2^-30 are exact in 64-bit integers: an independent
// check of sign and magnitude, with cancellation down to a few units.
TEST(ExactSum, MatchesIntegerArithmetic) {
    std::mt19937_64 rng(5);
    for (int trial = 0; trial < 2000; ++trial) {
        ExactSum sum;
        std::int64_t exact = 0;  // in units of 2^-30
        const int count = 1 + static_cast<int>(rng() % 50);
        for (int k = 0; k < count; ++k) {
            const std::int64_t units = static_cast<std::int64_t>(rng() % (1u << 30)) - (1 << 29);
            const std::uint64_t times = rng() % 3 == 0 ? rng() % 1000 : 1;
            sum.addMultiple(std::ldexp(static_cast<double>(units), -30), times);
            exact += units * static_cast<std::int64_t>(times);
        }
        // Cancel almost everything.
        const std::int64_t keep = static_cast<std::int64_t>(rng() % 7) - 3;
        const double rest = std::ldexp(static_cast<double>(exact - keep), -30);
        ASSERT_EQ(exact - keep, static_cast<std::int64_t>(std::ldexp(rest, 30)));
        sum.subtract(rest);
        const Estimate e = sum.estimate();
        EXPECT_EQ(keep > 0 ? 1 : keep < 0 ? -1 : 0, e.sign);
        EXPECT_EQ(std::ldexp(static_cast<double>(std::abs(keep)), -30), e.magnitude);
    }
}

// Sums of sums, of both signs, against 128-bit integers: values are integers
// times 2^-60, their magnitudes spread over several digits of the accumulator.
TEST(ExactSum, MatchesIntegerArithmeticThroughSumsOfSums) {
    std::mt19937_64 rng(6);
    for (int trial = 0; trial < 20000; ++trial) {
        ExactSum a;
        ExactSum b;
        __int128 exactA = 0;  // in units of 2^-60
        __int128 exactB = 0;
        const int ops = 1 + static_cast<int>(rng() % 20);
        for (int k = 0; k < ops; ++k) {
            const auto units = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 40)) -
                               (std::int64_t{1} << 39);
            const int shift = static_cast<int>(rng() % 20);
            const double v = std::ldexp(static_cast<double>(units), shift - 60);
            const __int128 exact = static_cast<__int128>(units) * (std::int64_t{1} << shift);
            const std::uint64_t times = rng() % 4 == 0 ? rng() % 100000 : 1;
            switch (rng() % 5) {
                case 0:
                    a.addMultiple(v, times);
                    exactA += exact * times;
                    break;
                case 1:
                    b.addMultiple(v, times);
                    exactB += exact * times;
                    break;
                case 2:
                    a.add(b);
                    exactA += exactB;
                    break;
                case 3:
                    a.subtract(b);
                    exactA -= exactB;
                    break;
                default:
                    b.clear();
                    exactB = 0;
            }
        }
        const Estimate e = a.estimate();
        const long double magnitude =
            static_cast<long double>(exactA < 0 ? -exactA : exactA) * 0x1p-60L;
        ASSERT_EQ(exactA > 0 ? 1 : exactA < 0 ? -1 : 0, e.sign) << "trial " << trial;
        ASSERT_LE(std::fabs(e.magnitude - magnitude), magnitude * 0x1p-50L) << "trial " << trial;
    }
}

TEST(ExactSum, CoversTheWholeDoubleRange) {
    constexpr double kMax = std::numeric_limits<double>::max();
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    ExactSum sum;
    sum.add(kMax);
    sum.add(kTiny);
    sum.addMultiple(kMax, 1000);
    sum.subtractMultiple(kMax, 1001);
    EXPECT_EQ(1, sum.estimate().sign);
    EXPECT_EQ(kTiny, sum.estimate().magnitude);

    ExactSum big;
    big.addMultiple(-kMax, 4);  // beyond the double range: its magnitude is inf
    EXPECT_EQ(-1, big.estimate().sign);
    EXPECT_EQ(kInf, big.estimate().magnitude);

    ExactSum both;
    both.add(big);
    both.addMultiple(kMax, 3);
    both.add(1e-300);
    both.subtract(sum);  // -max + 1e-300 - tiny
    const Estimate e = both.estimate();
    EXPECT_EQ(-1, e.sign);
    EXPECT_EQ(kMax, e.magnitude);

    // 0.1 + 0.1 + 0.1 rounds; 3 * 0.1 held exactly differs from it.
    ExactSum three;
    three.addMultiple(0.1, 3);
    three.subtract(0.1 + 0.1 + 0.1);
    EXPECT_EQ(-1, three.estimate().sign);
    EXPECT_EQ(0x1p-55, three.estimate().magnitude);
}

// A sum keeps only the digits it has touched; the words of the others hold
// whatever was there before. Built in memory full of ones bits, sums whose
// ranges grow across gaps (up and down), copies and assignments between sums
// of other ranges, and a carry past the highest digit kept still give the
// exact values.
TEST(ExactSum, DigitsNotKeptHoldWhatTheirMemoryHeld) {
    constexpr double kTiny = std::numeric_limits<double>::denorm_min();
    struct Garbage {
        alignas(ExactSum) unsigned char bytes[sizeof(ExactSum)];
        Garbage() { std::memset(bytes, 0xff, sizeof bytes); }
        ExactSum& sum() { return *new (bytes) ExactSum; }
    };
    Garbage ga;
    Garbage gb;
    Garbage gc;
    ExactSum& a = ga.sum();
    EXPECT_EQ(0, a.sign());
    a.add(1.0);
    a.add(0x1p1000);  // up, over a gap of digits
    a.add(kTiny);     // down, over a gap
    a.subtract(0x1p1000);
    a.subtract(1.0);
    EXPECT_EQ(kTiny, a.quotient(1));

    ExactSum& b = gb.sum();
    b.add(-3.0);
    b = a;  // assigned over a sum of another range
    b.add(0x1p-600);
    b.subtract(kTiny);
    EXPECT_EQ(0x1p-600, b.quotient(1));
    const ExactSum copy(b);  // copied to fresh stack memory
    ExactSum sumOfSums = copy;
    sumOfSums.addSum(a, 3);
    sumOfSums.subtract(0x1p-600);
    EXPECT_EQ(3 * kTiny, sumOfSums.quotient(1));

    // 2^15 copies of the largest double, added one by one, carry past the
    // highest digit one of them touches; taking 2^15 - 1 away leaves one.
    ExactSum& c = gc.sum();
    for (int k = 0; k < (1 << 15); ++k) {
        c.add(kMax);
    }
    EXPECT_EQ(1, c.sign());
    c.subtractMultiple(kMax, (1u << 15) - 1);
    EXPECT_EQ(kMax, c.quotient(1));
    c.clear();
    c.add(-kTiny);
    EXPECT_EQ(-kTiny, c.quotient(1));
}

TEST(ExactSum, QuotientOfOneValueIsTheRoundedDivision) {
    // IEEE division rounds v / c once, as the accumulator must: every
    // exponent, subnormals included, and counts up to 2^33.
    std::mt19937_64 rng(5);
    for (int trial = 0; trial < 20000; ++trial) {
        const double v = drav::kernel::bitCast<double>(rng() & 0xffefffffffffffffu);  // finite
        const std::uint64_t c = 1 + (rng() >> (31 + rng() % 33));
        drav::kernel::ExactSum s;
        s.add(v);
        const double expected = v / static_cast<double>(c);
        ASSERT_EQ(drav::kernel::bitCast<std::uint64_t>(expected),
                  drav::kernel::bitCast<std::uint64_t>(s.quotient(c)))
            << v << " / " << c;
    }
}

TEST(ExactSum, CancelsExactly) {
    drav::kernel::ExactSum s;
    s.add(kMax);
    s.add(kMax);
    s.add(1.0);
    s.subtract(kMax);
    s.subtract(kMax);
    EXPECT_EQ(1.0, s.quotient(1));

    // 3 * 2^-1074 / 2 is 1.5 units: the tie goes to the even 2 units.
    drav::kernel::ExactSum tie;
    tie.add(3 * 0x1p-1074);
    EXPECT_EQ(2 * 0x1p-1074, tie.quotient(2));

    // 2^53 + 1 is a tie between 2^53 and 2^53 + 2: even wins.
    drav::kernel::ExactSum big;
    big.add(0x1p53);
    big.add(1.0);
    EXPECT_EQ(0x1p53, big.quotient(1));
    big.add(2.0);
    EXPECT_EQ(0x1p53 + 4, big.quotient(1));

    // count * v taken away from count copies of v leaves zero, for counts past 2^32.
    drav::kernel::ExactSum multiple;
    multiple.add(0.1 * 6000000000.0);
    multiple.subtractMultiple(0.1, 6000000000u);
    EXPECT_NE(0, multiple.sign());  // 0.1 * 6e9 rounded is not 6e9 copies of 0.1
    drav::kernel::ExactSum copies;
    for (int k = 0; k < 1000; ++k) {
        copies.add(-0.1);
    }
    copies.subtractMultiple(-0.1, 1000);
    EXPECT_EQ(0, copies.sign());
    copies.subtractMultiple(kMax, 1u << 31);
    EXPECT_EQ(-1, copies.sign());
}

TEST(ExactSum, ScaledSumsOfNegativeValuesKeepTheirSign) {
    // Large terms that cancel to a small negative value, as the exact check
    // builds them, then scaled by 2^shift and by a factor: the same as adding
    // each term scaled. A negative sum once kept the -1 of its last carry in
    // the highest digit it had touched, and shifting it ran past the last one.
    std::mt19937_64 rng(21);
    for (int trial = 0; trial < 3000; ++trial) {
        // Near the top of the range the sum holds: terms up to 2^1024 times a
        // count up to 2^20, scaled by up to 2^64 and a factor up to 2^40.
        const int exponent = 960 + static_cast<int>(rng() % 63);
        const double big = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, exponent);
        const double small = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52,
                                        exponent - 40 - static_cast<int>(rng() % 20));
        const std::uint64_t count = 1 + rng() % (1u << 20);
        const std::uint64_t factor = 1 + (rng() >> (24 + rng() % 40));
        const int shift = static_cast<int>(rng() % 65);
        drav::kernel::ExactSum s;  // count (big - small) - count big = -count small
        s.addMultiple(big, count);
        s.addMultiple(small, count, 0, true);
        s.addMultiple(big, count, 0, true);
        drav::kernel::ExactSum scaled;
        scaled.addSum(s, factor, shift);
        drav::kernel::ExactSum expected;  // -count factor small 2^shift, in two steps
        drav::kernel::ExactSum once;
        once.addMultiple(small, count, shift, true);
        expected.addSum(once, factor);
        drav::kernel::ExactSum difference = scaled;
        difference.addSum(expected, 1, 0, true);
        ASSERT_EQ(-1, scaled.sign()) << trial;
        ASSERT_EQ(0, difference.sign()) << trial;
    }
}

TEST(BinnedSum, EqualsTheExactSumOfWhatItTakes) {
    // Every exponent, both signs, subnormals and the largest doubles, some
    // values left out, and more values than a bin holds between flushes; one
    // value at a time, and in pairs through both sets of bins (odd lengths
    // too), after values added one at a time.
    std::mt19937_64 rng(22);
    for (int trial = 0; trial < 40; ++trial) {
        const int values = 1 + static_cast<int>(rng() % 5000);
        std::vector<double> v(values);
        std::vector<bool> take(values);
        drav::kernel::ExactSum plain;
        for (int i = 0; i < values; ++i) {
            v[i] = drav::kernel::bitCast<double>(rng() & 0xffefffffffffffffu);  // finite
            if (trial % 4 == 0) {
                v[i] = drav::kernel::bitCast<double>(drav::kernel::bitCast<std::uint64_t>(kMax) -
                                                     (rng() % 4));
            } else if (trial % 4 == 1) {
                // Subnormals, the least normal double and the largest subnormal.
                const double edge[] = {0x1p-1022, 0x1p-1022 - 0x1p-1074};
                v[i] =
                    rng() % 4 == 0 ? edge[rng() % 2] : static_cast<double>(rng() % 7) * 0x1p-1074;
            }
            take[i] = rng() % 3 != 0;
            if (take[i]) {
                plain.add(v[i]);
            }
        }
        drav::kernel::ExactSum oneByOne;
        drav::kernel::ExactSum run;
        {
            drav::kernel::BinnedSum b(oneByOne);
            for (int i = 0; i < values; ++i) {
                b.add(v[i], take[i]);
            }
            // The pairs start after a few values added singly, not yet flushed.
            drav::kernel::BinnedSum r(run);
            const int single = std::min(values, 3);
            for (int i = 0; i < single; ++i) {
                r.add(v[i], take[i]);
            }
            int i = single;
#ifdef DRAV_EXACT_SUM_SSE2
            struct Pairs {
                const std::vector<double>* v;
                const std::vector<bool>* take;
                std::size_t start;
                __m128d operator()(std::size_t k, __m128d& t) const {
                    const std::size_t i = start + 2 * k;
                    t = _mm_castsi128_pd(
                        _mm_set_epi64x((*take)[i + 1] ? -1 : 0, (*take)[i] ? -1 : 0));
                    return _mm_set_pd((*v)[i + 1], (*v)[i]);
                }
            } pairs{&v, &take, static_cast<std::size_t>(single)};
            const std::size_t count = static_cast<std::size_t>(values - single) / 2;
            r.addPairs(count, pairs);
            i += static_cast<int>(2 * count);
#endif
            for (; i < values; ++i) {
                r.add(v[i], take[i]);
            }
        }
        for (drav::kernel::ExactSum binned : {oneByOne, run}) {
            drav::kernel::ExactSum difference = binned;
            difference.addSum(plain, 1, 0, true);
            ASSERT_EQ(0, difference.sign()) << trial;
        }
    }
}

}  // namespace
