// The fast accuracy check decides the same way whether it bounds the outputs'
// sum(min(W, output)) from the side's balance first or always sums them
// again, on outputs of the kernel's own thresholds and of thresholds moved off
// them by every size of offset (the close calls), and the bound alone decides
// ordinary input without reading an output side again.

#include "fast_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "clip_outcome.h"
#include "output_pass.h"
#include "scaled_inputs.h"
#include "threshold_path.h"

namespace {

using drav::kernel::ClipOutcome;
using drav::kernel::Count;
using drav::kernel::fastCheckCertifies;
using drav::kernel::MovedSum;
using drav::kernel::SideBalance;
using drav::kernel::ThresholdPath;
using Vec = std::vector<double>;

struct Clipped {
    Vec x;
    Vec y;
    SideBalance first;
    SideBalance second;
};

Clipped clip(const Vec& p, const Vec& q, double tau) {
    Clipped c{Vec(p.size()), Vec(q.size()), {}, {}};
    c.first = drav::kernel::clipFirstVectorized(p.data(), c.x.data(), p.size(), tau);
    c.second = drav::kernel::clipSecondVectorized(q.data(), c.y.data(), q.size(), tau);
    return c;
}

bool check(const Clipped& c, double tau, MovedSum moved) {
    return fastCheckCertifies(tau, c.x.data(), c.x.size(), c.first, c.y.data(), c.y.size(),
                              c.second, moved);
}

// The kernel's threshold on (p, q).
double kernelTau(const Vec& p, const Vec& q) {
    Vec x(p.size()), y(q.size());
    return drav::kernel::clipWithOutcome(p.data(), q.data(), x.data(), y.data(), p.size(), q.size())
        .tau;
}

using Shape = drav::test::ScaledShape;

const Shape kShapes[] = {
    {"balanced", 100000, 100000, 1.0, 0.0, false},
    {"manyFirst", 100000, 300, 1.0, 0.0, false},
    {"manySecond", 300, 100000, 1.0, 0.0, false},
    {"small", 40, 7, 1.0, 0.0, false},
    {"subnormalAnswers", 20000, 20000, 0x1p-1040, 0.0, false},
    {"nearTheSubnormalRange", 20000, 20000, 0x1p-1000, 0.0, false},
    {"nearTheTopOfTheRange", 20000, 20000, 0x1p1000, 0.0, false},
    {"offset1e9", 50000, 50000, 1.0, 1e9, false},
    {"sentinel", 50000, 2000, 1.0, 0.0, true},
};

// One more value on each side just past tau, with an output far below the
// check's margin W (a near-converged value), in the middle: then the sums of
// min(W, output) are no longer count * W, and the check needs them.
double justPast(double tau) {
    const double tiny = std::ldexp(std::fabs(tau), -44);
    return tiny > 0.0 ? tiny : std::numeric_limits<double>::denorm_min();
}

void placeAtThreshold(Vec& p, Vec& q, double tau) {
    p.insert(p.begin() + static_cast<std::ptrdiff_t>(p.size() / 2), tau + justPast(tau));
    q.insert(q.begin() + static_cast<std::ptrdiff_t>(q.size() / 2), -tau + justPast(tau));
}

class FastCheck : public ::testing::TestWithParam<Shape> {};

TEST_P(FastCheck, BoundFirstDecidesAsTheSequentialSum) {
    const Shape& s = GetParam();
    std::mt19937_64 rng(17 + s.m);
    Vec p = drawScaled(rng, s.m, s, true);
    Vec q = drawScaled(rng, s.n, s, false);
    const double tau = kernelTau(p, q);
    // Half the thresholds with outputs below W on both sides: each side gets
    // one more value just past the threshold checked.
    Vec pNear = p;
    Vec qNear = q;
    placeAtThreshold(pNear, qNear, tau);
    // Offsets from the kernel's threshold relative to its magnitude (or the
    // values' scale), from far below the check's margin to far above it: the
    // answers turn from true to false on the way, through the close calls.
    const double unit = std::fabs(tau) > s.scale ? std::fabs(tau) : s.scale;
    int trues = 0;
    int falses = 0;
    for (int e = -70; e <= -4; ++e) {
        for (const double sign : {0.0, 1.0, -1.0}) {
            if (sign == 0.0 && e > -70) {
                continue;
            }
            for (const double mantissa : {1.0, 1.25, 1.5, 1.75}) {
                for (const bool near : {false, true}) {
                    const double t = tau + sign * mantissa * std::ldexp(unit, e);
                    if (near) {
                        pNear[s.m / 2] = t + justPast(t);
                        qNear[s.n / 2] = -t + justPast(t);
                    }
                    const Clipped c = near ? clip(pNear, qNear, t) : clip(p, q, t);
                    const bool bounded = check(c, t, MovedSum::boundFirst);
                    EXPECT_EQ(bounded, check(c, t, MovedSum::sequential))
                        << s.name << ", tau " << t << " (offset 2^" << e << " times "
                        << sign * mantissa << ")";
                    (bounded ? trues : falses) += 1;
                }
            }
        }
    }
    EXPECT_GT(trues, 0) << s.name;
    EXPECT_GT(falses, 0) << s.name;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FastCheck, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

// On ordinary input the bound from the balance decides without reading an
// output side again: with every output of a side replaced by -inf after the
// output pass, a sequential sum over that side no longer certifies the
// threshold, and the bound first still does.
TEST(FastCheck, OrdinaryInputIsDecidedWithoutReadingTheOutputsAgain) {
    const std::pair<Count, Count> shapes[] = {{200000, 200000}, {200000, 300}, {300, 200000}};
    for (const auto& [m, n] : shapes) {
        for (const bool poisonFirst : {true, false}) {
            SCOPED_TRACE("m = " + std::to_string(m) + ", n = " + std::to_string(n) +
                         (poisonFirst ? ", x" : ", y") + " poisoned");
            std::mt19937_64 rng(m * 7 + n);
            const Shape s = {"", m, n, 1.0, 0.0, false};
            Vec p = drawScaled(rng, m, s, true);
            Vec q = drawScaled(rng, n, s, false);
            const double tau = kernelTau(p, q);
            placeAtThreshold(p, q, tau);
            Clipped c = clip(p, q, tau);
            ASSERT_TRUE(check(c, tau, MovedSum::sequential));
            for (double& v : poisonFirst ? c.x : c.y) {
                v = -std::numeric_limits<double>::infinity();
            }
            EXPECT_FALSE(check(c, tau, MovedSum::sequential)) << "the sum did not read them";
            EXPECT_TRUE(check(c, tau, MovedSum::boundFirst));
        }
    }
}

// The kernel's whole call, with the path it took.
ClipOutcome clipCall(const Vec& p, const Vec& q, Vec& x, Vec& y) {
    x.assign(p.size(), 0.0);
    y.assign(q.size(), 0.0);
    return drav::kernel::clipWithOutcome(p.data(), q.data(), x.data(), y.data(), p.size(),
                                         q.size());
}

// Ordinary balanced inputs, of every size and shape users call with, are
// certified by the fast check alone: none needs the exact check. A check made
// stricter than its margins call for would send some of them there, a fault
// that costs nothing in bits and much in time. (An answer of all zeros, where
// no value of p lies above every value of b = -q, has tau = 0/0 and always
// goes to the exact check: those draws are not balanced and are skipped.)
TEST(FastCheck, CertifiesOrdinaryBalancedInputsOfEverySize) {
    std::mt19937_64 rng(27);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::exponential_distribution<double> exponential(1.0);
    std::vector<std::size_t> sizes;  // 63 of them up to 64
    for (std::size_t size = 2; size <= 64; ++size) {
        sizes.push_back(size);
    }
    for (const std::size_t size : {100, 300, 1000, 3000, 10000, 100000, 1000000}) {
        sizes.push_back(size);
    }
    int checked = 0;
    for (const std::size_t size : sizes) {
        for (const double share : {0.5, 0.9, 0.1}) {
            const std::size_t m = std::max<std::size_t>(
                1, std::min(size - 1, static_cast<std::size_t>(share * static_cast<double>(size))));
            const std::size_t n = size - m;
            // Small calls, where a margin too narrow shows most often, are drawn
            // many times over.
            const int draws = size <= 64 ? 30 : 3;
            for (int draw = 0; draw < draws; ++draw) {
                const int family = draw % 3;
                Vec p(m);
                Vec q(n);
                for (double& v : p) {
                    v = family == 0 ? gauss(rng) : family == 1 ? uniform(rng) : exponential(rng);
                }
                for (double& v : q) {
                    v = family == 0   ? gauss(rng) - 0.3
                        : family == 1 ? uniform(rng)
                                      : -exponential(rng);
                }
                Vec x;
                Vec y;
                const ClipOutcome r = clipCall(p, q, x, y);
                const auto positive = [](double v) { return v > 0.0; };
                if (std::none_of(x.begin(), x.end(), positive)) {
                    continue;
                }
                EXPECT_EQ(ThresholdPath::fastCheck, r.path)
                    << "family " << family << ", m = " << m << ", n = " << n;
                ++checked;
            }
        }
    }
    // Most draws are balanced.
    EXPECT_GT(checked, 63 * 3 * 30 * 8 / 10);
}

}  // namespace
