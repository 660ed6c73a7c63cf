// Sort-based projection: F is piecewise linear and nonincreasing, with a kink at
// every p[i] and every -q[j]; tau is where it crosses zero.

#include "exact_projection.h"

#include <algorithm>
#include <cstddef>

namespace drav::test {
namespace {

// Sorted values with their sums from either end, for sums over the values below
// or above t. Each sum runs over those values alone: a difference of two running
// sums would cancel away the digits of the answer against values far from it.
struct SortedSums {
    std::vector<long double> v;
    std::vector<long double> prefix;  // prefix[k] = v[0] + ... + v[k-1]
    std::vector<long double> suffix;  // suffix[k] = v[k] + ... + v[size-1], summed from the top

    explicit SortedSums(std::vector<long double> values) : v(std::move(values)) {
        std::sort(v.begin(), v.end());
        prefix.assign(v.size() + 1, 0.0L);
        suffix.assign(v.size() + 1, 0.0L);
        for (std::size_t k = 0; k < v.size(); ++k) {
            prefix[k + 1] = prefix[k] + v[k];
        }
        for (std::size_t k = v.size(); k-- > 0;) {
            suffix[k] = suffix[k + 1] + v[k];
        }
    }
    // Count and sum of the values > t.
    std::pair<std::size_t, long double> above(long double t) const {
        const auto k =
            static_cast<std::size_t>(std::upper_bound(v.begin(), v.end(), t) - v.begin());
        return {v.size() - k, suffix[k]};
    }
    // Count and sum of the values < t.
    std::pair<std::size_t, long double> below(long double t) const {
        const auto k =
            static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), t) - v.begin());
        return {k, prefix[k]};
    }
};

}  // namespace

Projection exactProjection(const std::vector<double>& p, const std::vector<double>& q) {
    std::vector<long double> a(p.begin(), p.end());
    std::vector<long double> b;
    for (const double v : q) {
        b.push_back(-static_cast<long double>(v));
    }
    const SortedSums first(a);
    const SortedSums second(b);

    // F(t) = (sum of a > t) - #(a > t) t - (#(b < t) t - sum of b < t).
    const auto F = [&](long double t) {
        const auto [ga, sa] = first.above(t);
        const auto [lb, sb] = second.below(t);
        return (sa - static_cast<long double>(ga) * t) - (static_cast<long double>(lb) * t - sb);
    };

    std::vector<long double> kinks(a);
    kinks.insert(kinks.end(), b.begin(), b.end());
    std::sort(kinks.begin(), kinks.end());
    kinks.erase(std::unique(kinks.begin(), kinks.end()), kinks.end());

    Projection r{0.0L, {}, {}};
    if (!kinks.empty()) {
        // F(min kink) >= 0 >= F(max kink). Find the last kink with F >= 0; the
        // root lies on the piece that starts there, where F is linear.
        std::size_t lo = 0;
        std::size_t hi = kinks.size() - 1;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo + 1) / 2;
            if (F(kinks[mid]) >= 0.0L) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        const long double t0 = kinks[lo];
        if (F(t0) == 0.0L || lo + 1 == kinks.size()) {
            r.tau = t0;
        } else {
            // On (t0, next kink): a > t0 stay above, b <= t0 stay below.
            const auto [ga, sa] = first.above(t0);
            const std::size_t lb = static_cast<std::size_t>(
                std::upper_bound(second.v.begin(), second.v.end(), t0) - second.v.begin());
            r.tau = (sa + second.prefix[lb]) / static_cast<long double>(ga + lb);
        }
    }
    for (const long double v : a) {
        r.x.push_back(std::max(v - r.tau, 0.0L));
    }
    for (const long double v : b) {
        r.y.push_back(std::max(r.tau - v, 0.0L));
    }
    return r;
}

}  // namespace drav::test
