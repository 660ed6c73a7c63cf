// Holds the kernel to the order table: the stored digests of the outputs of
// inputs large and ordered enough for the fast search's vectorized splits and
// the accelerated search, many with tau on a value where the rounding of each
// operation decides a branch. A build that fuses multiplies and adds, reorders
// sums or changes any rounding in those searches fails here, where the decimal
// table's small inputs never reach them.

#include "order_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "same_search.h"
#include "search.h"
#include "search_rule.h"
#include "threshold_clip.h"

namespace {

using drav::test::InputOrder;
using drav::test::OrderCase;
using Vec = std::vector<double>;

std::vector<OrderCase> readTable() {
    std::string error;
    auto cases = drav::test::readOrderTable(DRAV_ORDER_TABLE, error);
    EXPECT_TRUE(error.empty()) << error;
    return cases;
}

TEST(OrderTable, EveryCaseHasItsStoredOutputs) {
    const auto cases = readTable();
    ASSERT_FALSE(cases.empty());
    int differing = 0;
    for (const OrderCase& c : cases) {
        Vec p, q;
        drav::test::makeInputs(c, p, q);
        Vec x(p.size()), y(q.size());
        thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
        OrderCase got = c;
        got.expected = drav::test::digestOutputs(x, y);
        if (!(got.expected == c.expected) && ++differing <= 5) {
            ADD_FAILURE() << "stored   " << drav::test::formatCase(c) << "\n  computed "
                          << drav::test::formatCase(got);
        }
    }
    EXPECT_EQ(0, differing) << differing << " of " << cases.size()
                            << " cases differ from their stored bits";
}

// The table is worth its place only while its inputs take the paths the
// decimal table misses. Most ordered cases are handed to the accelerated
// search (every order some: a descending one often ends before it would take
// over), which evaluates the decision at a tied case's tau the plain way where
// no bound proves its sign or where its sums hold few values (in more than
// half of them); the random cases are
// left to the fast search.
TEST(OrderTable, OrderedCasesReachTheAcceleratedSearch) {
    const auto cases = readTable();
    ASSERT_FALSE(cases.empty());
    struct Counts {
        int cases = 0, accelerated = 0, tied = 0, evaluated = 0;
    };
    Counts byOrder[5];
    for (const OrderCase& c : cases) {
        Vec p, q;
        drav::test::makeInputs(c, p, q);
        ASSERT_GT(p.size() + q.size(), drav::kernel::SearchTuning{}.plainUpTo);
        drav::test::GarbageScratch scratch(p.size(), q.size());
        drav::kernel::AcceleratedStats stats;
        drav::kernel::thresholdSearch(p.data(), q.data(), p.size(), q.size(), scratch.view(),
                                      drav::kernel::SearchTuning{}, nullptr, &stats);
        Counts& counts = byOrder[static_cast<int>(c.order)];
        ++counts.cases;
        counts.accelerated += stats.iterations > 0;
        counts.tied += c.tied;
        counts.evaluated += c.tied && stats.evaluated + stats.direct > 0;
    }
    Counts ordered;
    for (const InputOrder order : {InputOrder::ascending, InputOrder::descending,
                                   InputOrder::organPipe, InputOrder::zigZag}) {
        const Counts& c = byOrder[static_cast<int>(order)];
        SCOPED_TRACE(drav::test::orderName(order));
        EXPECT_GT(c.accelerated * 4, c.cases);
        // A descending case's sums at tau hold one value or none, whose plain
        // sums the bounds pin down: its ties are proved, not evaluated.
        if (order != InputOrder::descending) {
            EXPECT_GT(c.evaluated * 4, c.tied);
        }
        ordered.cases += c.cases;
        ordered.accelerated += c.accelerated;
        if (order != InputOrder::descending) {
            ordered.tied += c.tied;
            ordered.evaluated += c.evaluated;
        }
    }
    EXPECT_GT(ordered.accelerated * 4, ordered.cases * 3);
    EXPECT_GT(ordered.evaluated * 2, ordered.tied);
    const Counts& random = byOrder[static_cast<int>(InputOrder::random)];
    EXPECT_GT(random.cases, 0);
    EXPECT_EQ(0, random.accelerated) << "random cases handed to the accelerated search";
}

}  // namespace
