// Holds the kernel to the decimal table: the stored bits of every output of
// thousands of small decimal inputs. A build that fuses multiplies and adds,
// reorders sums or changes the rounding of any step fails here even where the
// hand-worked cases and random inputs happen to agree.

#include "decimal_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bit_cast.h"
#include "threshold_clip.h"

namespace {

TEST(DecimalTable, EveryOutputHasItsStoredBits) {
    std::string error;
    const auto cases = drav::test::readDecimalTable(DRAV_DECIMAL_TABLE, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(cases.empty());

    int differing = 0;
    for (const auto& c : cases) {
        const std::vector<double> p = drav::test::parseValues(c.p);
        const std::vector<double> q = drav::test::parseValues(c.q);
        std::vector<double> x(p.size());
        std::vector<double> y(q.size());
        thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
        drav::test::DecimalCase got = c;
        for (std::size_t i = 0; i < x.size(); ++i)
            got.x[i] = drav::kernel::bitCast<std::uint64_t>(x[i]);
        for (std::size_t j = 0; j < y.size(); ++j)
            got.y[j] = drav::kernel::bitCast<std::uint64_t>(y[j]);
        if (got.x != c.x || got.y != c.y) {
            if (++differing <= 5) {
                ADD_FAILURE() << "stored   " << drav::test::formatCase(c) << "\n  computed "
                              << drav::test::formatCase(got);
            }
        }
    }
    EXPECT_EQ(0, differing) << differing << " of " << cases.size()
                            << " cases differ from their stored bits";
}

}  // namespace
