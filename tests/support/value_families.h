// Value families and input orders for the tests of the searches and of the
// pair sort: the kinds of values a user's data holds (ties, mixed magnitudes,
// values a few ulps apart, signed zeros, non-finite values, sentinels) in the
// orders that make the plain search slow, and shapes of users' sorted data
// (masked entries, offsets, near-converged iterates, huge values).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "input_orders.h"

namespace drav::test {

using Vec = std::vector<double>;

inline constexpr double kFamilyNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kFamilyInf = std::numeric_limits<double>::infinity();

enum class Values {
    gaussian,
    smallIntegers,     // many ties
    mixedMagnitudes,   // 1e-300 .. 1e300, both signs
    clusteredNearTau,  // p near 1 and -q near 1, a few ulps apart
    signedZeros,       // +-0.0 among tiny values
    nonFinite,         // NaN, +-inf among gaussians
    sentinels,         // q holds -1e15 entries, far from the answer
};

inline const char* name(Values v) {
    constexpr const char* names[] = {"gaussian",    "smallIntegers", "mixedMagnitudes", "clustered",
                                     "signedZeros", "nonFinite",     "sentinels"};
    return names[static_cast<int>(v)];
}

inline double drawValue(std::mt19937_64& rng, Values kind, bool second) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    switch (kind) {
        case Values::gaussian:
            return gauss(rng);
        case Values::smallIntegers:
            return static_cast<double>(static_cast<int>(rng() % 7) - 3);
        case Values::mixedMagnitudes: {
            const double e = std::uniform_real_distribution<double>(-300.0, 300.0)(rng);
            return (rng() & 1 ? 1.0 : -1.0) * std::pow(10.0, e);
        }
        case Values::clusteredNearTau: {
            const double k = static_cast<double>(static_cast<int>(rng() % 9) - 4);
            const double v = 1.0 + k * 0x1p-52;
            return second ? -v : v;
        }
        case Values::signedZeros: {
            constexpr double z[] = {0.0, -0.0, 0x1p-1074, -0x1p-1074, 1.0, -1.0};
            return z[rng() % 6];
        }
        case Values::nonFinite: {
            const auto r = rng() % 16;
            if (r == 0)
                return kFamilyInf;
            if (r == 1)
                return -kFamilyInf;
            if (r == 2 && rng() % 8 == 0)
                return kFamilyNaN;
            return gauss(rng);
        }
        case Values::sentinels:
            return second && rng() % 4 == 0 ? -1e15 : gauss(rng);
    }
    return 0.0;
}

// Sorted with NaN last, then in the order's shape; nearly sorted swaps one
// value in fifty (and one more) with another.
inline void arrange(std::mt19937_64& rng, Vec& v, Order order) {
    if (order == Order::random)
        return;
    std::sort(v.begin(), v.end(), lessNaNLast);
    shapeSorted(v, order);
    if (order == Order::nearlySorted)
        swapSome(v, v.size() / 50 + 1, [&](std::size_t size) { return rng() % size; });
}

inline Vec family(std::mt19937_64& rng, Values kind, Order order, std::size_t size, bool second) {
    Vec v(size);
    for (double& e : v)
        e = drawValue(rng, kind, second);
    arrange(rng, v, order);
    return v;
}

// Users' data in sorted order that the accelerated search finds hard: p ~
// N(0, 1) and q ~ N(-0.3, 1) (as in bench/search_orders) in one order, with
// masked entries (-1e15) put at random positions after sorting, where the
// user's data had them; both sides of the search offset as time stamps are;
// a near-converged iterate; values near the top of the double range; and
// distinct values within 2^-32 of one another.
enum class Shape {
    maskedOneQ,      // one entry of q masked
    maskedPercentQ,  // one in a hundred (at least one) of q masked
    maskedOneP,
    maskedPercentP,
    offset1e6,      // p + 1e6, q - 1e6: the same projection, tau moved by 1e6
    offset1e9,      // p + 1e9, q - 1e9
    nearConverged,  // x >= 0, y >= 0, sum x = sum y, half of each side 0, plus 1e-12 noise
    huge1000,       // the Gaussians times 2^1000
    huge1004,       // times 2^1004
    huge1008,       // times 2^1008: past 2^1020 in all from about 2 10^4 values
    clustered,      // p = 1 + k 2^-52, q = -(1 + k 2^-52), k < 2^20
    // Dense sorted values, neighbours an ulp or two apart, on both sides of
    // the search (b = -q near p's values):
    timeStamps,    // 1.7e9 + 0.3 times a Gaussian: time stamps in seconds
    everyDouble,   // 1 + i 2^-52, every double from 1 on, b shifted by a third of m
    above2to52,    // 2^52 + integers below 4 (m + n)
    below2to53,    // 2^53 - integers from 1 to 4 (m + n)
    denseAgainst,  // 1 + 1e-10 times a Gaussian, q in the order opposite to p's
    denseMasked,   // time stamps with one in a hundred of q masked
};

inline const char* name(Shape s) {
    constexpr const char* names[] = {
        "maskedOneQ",   "maskedPercentQ", "maskedOneP",  "maskedPercentP", "offset1e6",
        "offset1e9",    "nearConverged",  "huge1000",    "huge1004",       "huge1008",
        "clustered",    "timeStamps",     "everyDouble", "above2to52",     "below2to53",
        "denseAgainst", "denseMasked"};
    return names[static_cast<int>(s)];
}

inline constexpr double kMasked = -1e15;

// Sets one entry of v, or one in a hundred, to kMasked at distinct random
// positions.
inline void maskEntries(std::mt19937_64& rng, Vec& v, bool one) {
    drav::test::maskEntries(v, maskCount(v.size(), one), kMasked,
                            [&](std::size_t k) { return rng() % k; });
}

struct ShapedInput {
    Vec p, q;
};

// The values of the shape for p and q (of the sizes they have), in the order
// drawn, unmasked: the masked shapes draw the shifted Gaussians of the
// offsets, with no offset.
inline void drawShape(std::mt19937_64& rng, Shape shape, Vec& p, Vec& q) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    const std::size_t m = p.size();
    const std::size_t n = q.size();
    ShapedInput in{std::move(p), std::move(q)};
    if (shape == Shape::nearConverged) {
        std::fill(in.p.begin(), in.p.end(), 0.0);
        std::fill(in.q.begin(), in.q.end(), 0.0);
        // y's positive entries are x's in another order: the sums agree in
        // exact arithmetic.
        Vec positive(std::min(m, n) / 2);
        for (double& v : positive)
            v = std::fabs(gauss(rng));
        std::copy(positive.begin(), positive.end(), in.p.begin());
        std::shuffle(positive.begin(), positive.end(), rng);
        std::copy(positive.begin(), positive.end(), in.q.begin());
        for (Vec* side : {&in.p, &in.q}) {
            std::shuffle(side->begin(), side->end(), rng);
            for (double& v : *side)
                v += 1e-12 * gauss(rng);
        }
    } else if (shape == Shape::clustered) {
        for (double& v : in.p)
            v = 1.0 + static_cast<double>(rng() % (1u << 20)) * 0x1p-52;
        for (double& v : in.q)
            v = -(1.0 + static_cast<double>(rng() % (1u << 20)) * 0x1p-52);
    } else if (shape == Shape::timeStamps || shape == Shape::denseMasked) {
        for (double& v : in.p)
            v = 1.7e9 + 0.3 * gauss(rng);
        for (double& v : in.q)
            v = -(1.7e9 + 0.3 * gauss(rng) + 0.1);
    } else if (shape == Shape::everyDouble) {
        for (std::size_t i = 0; i < m; ++i)
            in.p[i] = 1.0 + static_cast<double>(i) * 0x1p-52;
        for (std::size_t j = 0; j < n; ++j)
            in.q[j] = -(1.0 + static_cast<double>(j + m / 3) * 0x1p-52);
    } else if (shape == Shape::above2to52 || shape == Shape::below2to53) {
        const std::uint64_t range = 4 * (m + n) + 1;
        const auto integer = [&](double shift) {
            const double k = static_cast<double>(rng() % range) + shift;
            return shape == Shape::above2to52 ? 0x1p52 + k : 0x1p53 - (k + 1.0);
        };
        for (double& v : in.p)
            v = integer(0.0);
        for (double& v : in.q)
            v = -integer(static_cast<double>(m + n) / 4);
    } else if (shape == Shape::denseAgainst) {
        for (double& v : in.p)
            v = 1.0 + 1e-10 * gauss(rng);
        for (double& v : in.q)
            v = -(1.0 + 1e-10 * gauss(rng) - 3e-11);
    } else {
        const double offset = shape == Shape::offset1e6   ? 1e6
                              : shape == Shape::offset1e9 ? 1e9
                                                          : 0.0;
        const double scale = shape == Shape::huge1000   ? 0x1p1000
                             : shape == Shape::huge1004 ? 0x1p1004
                             : shape == Shape::huge1008 ? 0x1p1008
                                                        : 1.0;
        for (double& v : in.p)
            v = (gauss(rng) + offset) * scale;
        for (double& v : in.q)
            v = (gauss(rng) - 0.3 - offset) * scale;
    }
    p = std::move(in.p);
    q = std::move(in.q);
}

// m values of p and n of q of the shape, both sides in the given order.
inline ShapedInput shapedInput(std::mt19937_64& rng, Shape shape, Order order, std::size_t m,
                               std::size_t n) {
    ShapedInput in{Vec(m), Vec(n)};
    drawShape(rng, shape, in.p, in.q);
    arrange(rng, in.p, order);
    arrange(rng, in.q, order);
    if (shape == Shape::denseAgainst)
        std::reverse(in.q.begin(), in.q.end());
    switch (shape) {
        case Shape::denseMasked:
            maskEntries(rng, in.q, false);
            break;
        case Shape::maskedOneQ:
        case Shape::maskedPercentQ:
            maskEntries(rng, in.q, shape == Shape::maskedOneQ);
            break;
        case Shape::maskedOneP:
        case Shape::maskedPercentP:
            maskEntries(rng, in.p, shape == Shape::maskedOneP);
            break;
        default:
            break;
    }
    return in;
}

inline constexpr Values kAllValues[] = {
    Values::gaussian,    Values::smallIntegers, Values::mixedMagnitudes, Values::clusteredNearTau,
    Values::signedZeros, Values::nonFinite,     Values::sentinels};
}  // namespace drav::test
