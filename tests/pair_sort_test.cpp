// The pair sort of the accelerated search: keys sorted, each with its
// companion, on every value family and order.

#include "pair_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "same_bits.h"
#include "value_families.h"

namespace {

using drav::test::bits;
using drav::test::family;
using drav::test::kAllOrders;
using drav::test::name;
using drav::test::Order;
using drav::test::Values;
using Vec = std::vector<double>;

// Gives each key its starting index as companion, so that after the sort the companion tells where
// the key came from. Keys (3, 1, 2) with companions (0, 1, 2) must become (1, 2, 3) with (1, 2,
// 0).
TEST(SortPairs, SortsByKeyAndKeepsEachPairTogether) {
    std::mt19937_64 rng(9);
    for (const Order order : kAllOrders) {
        for (const std::size_t len : {0, 1, 2, 3, 24, 25, 100, 5000}) {
            for (const Values kind : {Values::gaussian, Values::smallIntegers}) {
                Vec key = family(rng, kind, order, len, false);
                Vec other(len);
                std::iota(other.begin(), other.end(), 0.0);
                // sortPairs works in place, so the check needs a copy of the keys as they were.
                const Vec original = key;
                drav::kernel::sortPairs(key.data(), other.data(), len);
                SCOPED_TRACE(std::string(name(order)) + ", " + std::to_string(len));
                ASSERT_TRUE(std::is_sorted(key.begin(), key.end()));
                std::vector<bool> seen(len);
                for (std::size_t i = 0; i < len; ++i) {
                    const auto from = static_cast<std::size_t>(other[i]);
                    // No index may turn up twice: len distinct indexes below len form a
                    // permutation, so no pair was lost or doubled. Equal keys may come out in any
                    // order.
                    ASSERT_FALSE(seen[from]);
                    seen[from] = true;
                    ASSERT_EQ(bits(original[from]), bits(key[i]));
                }
            }
        }
    }
}

}  // namespace
