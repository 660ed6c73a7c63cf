// The exact check, its scan four values at a time (AVX2) and two at a time:
// one output changed at any position, on lengths that leave every remainder
// after the groups of four and that cross the scan's blocks, decides.

#include "exact_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "clip_outcome.h"
#include "exact_threshold.h"
#include "output_pass.h"
#include "processor.h"
#include "scaled_inputs.h"

namespace {

using drav::kernel::Count;
using drav::kernel::SideBalance;
using Vec = std::vector<double>;

using Shape = drav::test::ScaledShape;

const Shape kShapes[] = {
    {"balanced", 3001, 2998, 1.0, 0.0, false},
    {"manyFirst", 9001, 13, 1.0, 0.0, false},
    {"manySecond", 6, 8195, 1.0, 0.0, false},
    {"small", 7, 5, 1.0, 0.0, false},
    {"subnormalAnswers", 1003, 1001, 0x1p-1060, 0.0, false},
    {"nearTheTopOfTheRange", 1002, 1003, 0x1p1000, 0.0, false},
    {"offset1e9", 2001, 2002, 1.0, 1e9, false},
    {"sentinel", 1500, 1503, 1.0, 0.0, true},
};

// What one output is changed to: an active value's positive output raised or
// lowered, or cut to zero; an inactive value's zero output made positive.
enum class Change { raised, lowered, clipped, inactive, raisedALittle };

// The first position from `from` on whose output change can alter, or len.
Count positionFor(Change change, const Vec& in, const Vec& out, bool first, double tauStar,
                  double bound, Count from) {
    for (Count i = from; i < in.size(); ++i) {
        const double v = first ? in[i] : -in[i];  // a = p, b = -q
        const bool active = first ? v > tauStar : v < tauStar;
        const bool wanted = change == Change::inactive ? !active && out[i] == 0.0
                            : change == Change::lowered || change == Change::clipped
                                ? active && out[i] > 8.0 * bound
                                : active && out[i] > 0.0;
        if (wanted) {
            return i;
        }
    }
    return in.size();
}

class ExactCheck : public ::testing::TestWithParam<Shape> {};

// The kernel's outputs meet the bound; each changed by four times the bound at
// one position (every lane of the groups of four, the rest after them, the
// edges of the scan's blocks) misses it, and by an eighth of it still meets
// it: with the scan four values at a time and two at a time.
TEST_P(ExactCheck, EveryPositionOfBothScansDecides) {
    const Shape& s = GetParam();
    std::mt19937_64 rng(23 + s.m);
    const Vec p = drawScaled(rng, s.m, s, true);
    const Vec q = drawScaled(rng, s.n, s, false);
    Vec x(s.m);
    Vec y(s.n);
    const double tau =
        drav::kernel::clipWithOutcome(p.data(), q.data(), x.data(), y.data(), s.m, s.n).tau;
    Vec firstWork(s.m);
    Vec secondWork(s.n);
    const drav::kernel::ExactThreshold exact = drav::kernel::exactThreshold(
        p.data(), q.data(), s.m, s.n, tau, 0.0, firstWork.data(), secondWork.data());
    Vec scratch(s.m);
    const SideBalance first = drav::kernel::clipFirstVectorized(p.data(), scratch.data(), s.m, tau);
    scratch.assign(s.n, 0.0);
    const SideBalance second =
        drav::kernel::clipSecondVectorized(q.data(), scratch.data(), s.n, tau);
    // The bound, (k + 2) 2^-48 M, to within a factor of two (M lies between
    // the largest of |tau*| and the largest value with a positive output, and
    // twice that); at least a unit of the subnormal range.
    const double largest = std::max({std::fabs(exact.tau), first.largest, second.largest});
    const double k = static_cast<double>(first.positives + second.positives);
    const double bound =
        std::max((k + 2.0) * std::ldexp(largest, -48), std::numeric_limits<double>::denorm_min());
    const std::vector<bool> shapes = drav::kernel::processorHasAvx2()
                                         ? std::vector<bool>{false, true}
                                         : std::vector<bool>{false};
    const auto within = [&](const Vec& xs, const Vec& ys, bool avx2) {
        return drav::kernel::withinBoundExactly(p.data(), q.data(), xs.data(), ys.data(), s.m, s.n,
                                                tau, first, second, exact, avx2);
    };
    for (const bool avx2 : shapes) {
        ASSERT_TRUE(within(x, y, avx2)) << s.name << ", the kernel's own outputs";
    }
    int changes = 0;
    for (const bool onFirst : {true, false}) {
        const Vec& in = onFirst ? p : q;
        const Vec& out = onFirst ? x : y;
        const Count len = in.size();
        std::vector<Count> targets = {0, 1, 2, 3, 4, 5, 6, 7, 255, 256, 257, 767, 768};
        for (Count back = 1; back <= 5 && back <= len; ++back) {
            targets.push_back(len - back);
        }
        for (const Change change : {Change::raised, Change::lowered, Change::clipped,
                                    Change::inactive, Change::raisedALittle}) {
            if (change == Change::raisedALittle && bound / 8.0 < 0x1p-1073) {
                continue;  // an eighth of the bound is not a double's step there
            }
            for (const Count target : targets) {
                const Count i = positionFor(change, in, out, onFirst, exact.tau, bound, target);
                if (i >= len || i > target + 8) {
                    continue;
                }
                Vec xs = x;
                Vec ys = y;
                double& o = (onFirst ? xs : ys)[i];
                o = change == Change::raised     ? o + 4.0 * bound
                    : change == Change::lowered  ? o - 4.0 * bound
                    : change == Change::clipped  ? 0.0
                    : change == Change::inactive ? 4.0 * bound
                                                 : o + bound / 8.0;
                const bool expected = change == Change::raisedALittle;
                for (const bool avx2 : shapes) {
                    EXPECT_EQ(expected, within(xs, ys, avx2))
                        << s.name << (onFirst ? ", x[" : ", y[") << i << "] "
                        << static_cast<int>(change) << (avx2 ? ", four" : ", two")
                        << " values at a time";
                }
                ++changes;
            }
        }
    }
    EXPECT_GT(changes, 40) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, ExactCheck, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
