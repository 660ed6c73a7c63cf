// Value families and input orders for the tests of the searches and of the
// pair sort: the kinds of values a user's data holds (ties, mixed magnitudes,
// values a few ulps apart, signed zeros, non-finite values, sentinels) in the
// orders that make the plain search slow.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <utility>
#include <vector>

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

enum class Order { random, ascending, descending, organPipe, zigZag, nearlySorted };

inline const char* name(Values v) {
    constexpr const char* names[] = {"gaussian",    "smallIntegers", "mixedMagnitudes", "clustered",
                                     "signedZeros", "nonFinite",     "sentinels"};
    return names[static_cast<int>(v)];
}

inline const char* name(Order o) {
    constexpr const char* names[] = {"random",    "ascending", "descending",
                                     "organPipe", "zigZag",    "nearlySorted"};
    return names[static_cast<int>(o)];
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

// Orders with NaN last, so that sorted orders stay sorted around them.
inline bool lessNaNLast(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

inline void arrange(std::mt19937_64& rng, Vec& v, Order order) {
    if (order == Order::random)
        return;
    std::sort(v.begin(), v.end(), lessNaNLast);
    switch (order) {
        case Order::random:
        case Order::ascending:
            break;
        case Order::descending:
            std::reverse(v.begin(), v.end());
            break;
        case Order::organPipe: {
            // Every other value rising, the rest falling: 1 3 5 ... 6 4 2.
            Vec out;
            for (std::size_t i = 0; i < v.size(); i += 2)
                out.push_back(v[i]);
            for (std::size_t i = v.size() - (v.size() % 2 == 0 ? 1 : 2); i < v.size(); i -= 2)
                out.push_back(v[i]);
            v = out;
            break;
        }
        case Order::zigZag: {
            // min, max, next min, next max, ...
            Vec out;
            for (std::size_t i = 0, j = v.size(); i < j;) {
                out.push_back(v[i++]);
                if (i < j)
                    out.push_back(v[--j]);
            }
            v = out;
            break;
        }
        case Order::nearlySorted:
            for (std::size_t k = 0; k < v.size() / 50 + 1 && v.size() > 1; ++k)
                std::swap(v[rng() % v.size()], v[rng() % v.size()]);
            break;
    }
}

inline Vec family(std::mt19937_64& rng, Values kind, Order order, std::size_t size, bool second) {
    Vec v(size);
    for (double& e : v)
        e = drawValue(rng, kind, second);
    arrange(rng, v, order);
    return v;
}

inline constexpr Values kAllValues[] = {
    Values::gaussian,    Values::smallIntegers, Values::mixedMagnitudes, Values::clusteredNearTau,
    Values::signedZeros, Values::nonFinite,     Values::sentinels};
inline constexpr Order kAllOrders[] = {Order::random,    Order::ascending, Order::descending,
                                       Order::organPipe, Order::zigZag,    Order::nearlySorted};

}  // namespace drav::test
