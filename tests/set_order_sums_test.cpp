// Tests of the plain sums in set order (SetOrderSums): every sum must have the
// bits of the plain loop that adds the picked values one by one, whatever the
// tree has kept from earlier sums. The sums are asked for as the accelerated
// search asks for them: the open interval only shrinks, the pivot moves inside
// it, and the range of positions shrinks with it; on values that exercise each
// way the tree adds a node (whole, from its kept sums, value by value) and each
// reason it cannot (binade crossings, ties, large values, infinities, NaN,
// subnormal and zero sums, overflow).

#include "set_order_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plain_sum.h"
#include "same_bits.h"

namespace {

using drav::kernel::Count;
using drav::kernel::accelerated::OriginalOrder;
using drav::kernel::accelerated::SetOrderSums;
using drav::test::bits;
using drav::test::plainSum;
using Vec = std::vector<double>;
using Rng = std::mt19937_64;

constexpr double kInf = std::numeric_limits<double>::infinity();

Vec gaussian(Rng& rng, Count n, double scale = 1.0, double shift = 0.0) {
    std::normal_distribution<double> g(0.0, 1.0);
    Vec v(n);
    for (double& x : v) {
        x = shift + scale * g(rng);
    }
    return v;
}

Vec sorted(Vec v) {
    std::sort(v.begin(), v.end());
    return v;
}

Vec masked(Rng& rng, Vec v, Count count, double mask) {
    for (Count k = 0; k < count; ++k) {
        v[rng() % v.size()] = mask;
    }
    return v;
}

struct Values {
    const char* name;
    std::function<Vec(Rng&, Count)> make;
};

const Values kValues[] = {
    {"gaussian, random order", [](Rng& r, Count n) { return gaussian(r, n); }},
    {"gaussian, ascending", [](Rng& r, Count n) { return sorted(gaussian(r, n)); }},
    {"one masked entry",
     [](Rng& r, Count n) { return masked(r, sorted(gaussian(r, n)), 1, 1e15); }},
    {"1 % masked",
     [](Rng& r, Count n) { return masked(r, sorted(gaussian(r, n)), n / 100, 1e15); }},
    {"1e9 offset", [](Rng& r, Count n) { return sorted(gaussian(r, n, 1.0, 1e9)); }},
    {"eighths (ties)",
     [](Rng& r, Count n) {
         Vec v(n);
         for (double& x : v) {
             x = static_cast<double>(static_cast<int>(r() % 2001) - 1000) / 8.0;
         }
         return sorted(v);
     }},
    {"1 + k 2^-52 (ties)",
     [](Rng&, Count n) {
         Vec v(n);
         for (Count k = 0; k < n; ++k) {
             v[k] = 1.0 + static_cast<double>(k) * 0x1p-52;
         }
         return v;
     }},
    {"near the top of the range (sums overflow)",
     [](Rng& r, Count n) { return sorted(gaussian(r, n, 0x1p1015, 0x1p1016)); }},
    {"subnormal", [](Rng& r, Count n) { return sorted(gaussian(r, n, 0x1p-1065)); }},
    {"cancelling pairs",
     [](Rng& r, Count n) {
         Vec v = gaussian(r, n);
         for (Count k = 1; k < n; k += 2) {
             v[k] = -v[k - 1];
         }
         return v;
     }},
    {"infinities and NaN",
     [](Rng& r, Count n) {
         Vec v = sorted(gaussian(r, n));
         v[r() % n] = kInf;
         v[r() % n] = -kInf;
         v[r() % n] = std::numeric_limits<double>::quiet_NaN();
         return v;
     }},
    {"zig-zag with masks",
     [](Rng& r, Count n) {
         Vec s = sorted(gaussian(r, n));
         Vec v;
         for (Count i = 0, j = n; i < j;) {
             v.push_back(s[i++]);
             if (i < j) {
                 v.push_back(s[--j]);
             }
         }
         return masked(r, v, n / 100, 1e15);
     }},
};

// A random value of the data strictly inside [floor, greatest], or floor.
double valueInside(Rng& rng, const Vec& data, double floor, double greatest) {
    for (int tries = 0; tries < 20; ++tries) {
        const double v = data[rng() % data.size()];
        if (floor <= v && v <= greatest) {
            return v;
        }
    }
    return floor;
}

// Asks for sums as a search would and checks each against the plain loop.
void checkSums(const Vec& data, bool negated, Rng& rng, Count room) {
    const OriginalOrder source{data.data(), data.size(), negated};
    Vec storage(room);
    SetOrderSums sums(source, storage.data(), room);
    Vec values(data.size());
    for (Count i = 0; i < data.size(); ++i) {
        values[i] = source.at(i);
    }
    double floor = -kInf;
    double greatest = kInf;
    Count from = 0;
    Count to = data.size();
    for (int step = 0; step < 400; ++step) {
        // Now and then the interval or the range shrinks, as branches do.
        const unsigned what = rng() % 8;
        if (what == 0) {
            const double v = valueInside(rng, values, floor, greatest);
            floor = std::max(floor, v);
        } else if (what == 1) {
            const double v = valueInside(rng, values, floor, greatest);
            greatest = std::min(greatest, std::nextafter(v, -kInf));
        } else if (what == 2 && to - from > 1) {
            from += rng() % 3 == 0 ? (to - from) / 8 : 1;
        } else if (what == 3 && to - from > 1) {
            to -= rng() % 3 == 0 ? (to - from) / 8 : 1;
        }
        if (floor > greatest) {
            break;
        }
        // The pivot's side of the filter: at or above t, or above it; some
        // sums repeat the last one exactly.
        const double t = valueInside(rng, values, floor, greatest);
        const double least = rng() % 2 == 0 ? t : std::nextafter(t, kInf);
        const Count a = rng() % 5 == 0 ? from + rng() % (to - from) : from;
        const double got = sums.sum(a, to, least, greatest, floor);
        const double want = plainSum(source, a, to, least, greatest);
        ASSERT_EQ(bits(want), bits(got))
            << "step " << step << ": sum " << want << " got " << got << " over [" << a << ", " << to
            << ") from " << least << " to " << greatest;
        const double again = sums.sum(a, to, least, greatest, floor);
        ASSERT_EQ(bits(want), bits(again)) << "asked again at step " << step;
    }
}

TEST(SetOrderSums, EverySumHasThePlainLoopsBits) {
    Rng rng(5);
    for (const Values& values : kValues) {
        for (const Count n : {Count{1000}, Count{20000}}) {
            for (const bool negated : {false, true}) {
                SCOPED_TRACE(std::string(values.name) + ", n = " + std::to_string(n) +
                             (negated ? ", negated" : ""));
                const Vec data = values.make(rng, n);
                checkSums(data, negated, rng, data.size());
            }
        }
    }
}

TEST(SetOrderSums, WithoutRoomForATreeEverySumIsWalked) {
    Rng rng(6);
    const Vec data = masked(rng, sorted(gaussian(rng, 3000)), 30, 1e15);
    checkSums(data, false, rng, 16);
    SetOrderSums none({data.data(), data.size(), false}, nullptr, 0);
    EXPECT_EQ(bits(plainSum({data.data(), data.size(), false}, 0, data.size(), -kInf, kInf)),
              bits(none.sum(0, data.size(), -kInf, kInf, -kInf)));
    EXPECT_EQ(data.size(), none.lastWork());
}

// A tie: with the running sum at 2^53 + 2 (grid 2), adding 1 lands halfway
// between 2^53 + 2 and 2^53 + 4, and the sum goes to the one of even
// significand, 2^53 + 4; from 2^53 + 4 it stays at 2^53 + 4. So the same
// values after a different start give different steps, and a block kept from
// one start must not be reused for the other.
TEST(SetOrderSums, TiesFollowTheParityOfTheRunningSum) {
    Vec data(512, 1.0);
    data[0] = 0x1p53 + 2.0;
    data[1] = 2.0;
    const OriginalOrder source{data.data(), data.size(), false};
    Vec storage(data.size());
    SetOrderSums sums(source, storage.data(), data.size());
    for (int round = 0; round < 3; ++round) {
        for (const double least : {1.0, 0.5, 2.0}) {
            const double want = plainSum(source, 0, data.size(), least, kInf);
            EXPECT_EQ(bits(want), bits(sums.sum(0, data.size(), least, kInf, -kInf)))
                << "least " << least << ", round " << round;
        }
    }
    EXPECT_EQ(0x1p53 + 4.0, plainSum(source, 0, data.size(), 1.0, kInf));
}

// Near the bottom of a binade the grid halves: from 2^53 + 4 (grid 2), adding
// -4.6 gives 2^53 - 0.6 exactly, which rounds to 2^53 - 1, not to a multiple
// of 2. A node whose moves could reach the binade's edge must not be added
// whole.
TEST(SetOrderSums, NoWholeNodeAcrossTheEdgeOfABinade) {
    Vec data(256, -1e300);  // left out: below every filter here
    data[0] = 0x1p53 + 4.0;
    data[64] = -4.6;
    data[128] = 0.25;
    const OriginalOrder source{data.data(), data.size(), false};
    Vec storage(data.size());
    SetOrderSums sums(source, storage.data(), data.size());
    const double want = plainSum(source, 0, data.size(), -100.0, kInf);
    EXPECT_EQ(0x1p53 - 1.0, want);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(bits(want), bits(sums.sum(0, data.size(), -100.0, kInf, -kInf)))
            << "round " << round;
    }
}

}  // namespace
