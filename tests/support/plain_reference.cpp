#include "plain_reference.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "plain_search.h"
#include "same_search.h"

namespace drav::test {

Clipped clipAt(const std::vector<double>& p, const std::vector<double>& q, double tau) {
    Clipped r{std::vector<double>(p.size()), std::vector<double>(q.size())};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const double d = p[i] - tau;
        r.x[i] = d > 0.0 ? d : 0.0;
    }
    for (std::size_t j = 0; j < q.size(); ++j) {
        const double d = q[j] + tau;
        r.y[j] = d > 0.0 ? d : 0.0;
    }
    return r;
}

double thresholdAsWritten(const std::vector<double>& p, const std::vector<double>& q) {
    using Values = std::vector<double>;
    const std::uint64_t n = q.size();
    // The second side is b = -q, its sum sq taken in order.
    Values set2(q.size());
    double sq = 0.0;
    for (std::size_t j = 0; j < q.size(); ++j) {
        set2[j] = -0.0 - q[j];
        sq = sq + set2[j];
    }
    Values set1 = p;
    std::uint64_t k1 = 0;
    std::uint64_t k2 = 0;
    double s1 = 0.0;
    double s2 = 0.0;
    while (!set1.empty() || !set2.empty()) {
        const double t = !set1.empty() ? set1.front() : set2.front();
        // Each side split around t in order: above, below, or neither (equal
        // to t, or NaN). The first side sums its values above t and its
        // neither values in one running sum; the second side sums those above
        // t, and its neither values apart.
        Values above1, below1, above2, below2;
        std::uint64_t neither1 = 0;
        std::uint64_t neither2 = 0;
        double u1 = 0.0;
        double u2 = 0.0;
        double e2 = 0.0;
        for (const double v : set1) {
            if (v > t) {
                above1.push_back(v);
                u1 = u1 + v;
            } else if (t > v) {
                below1.push_back(v);
            } else {
                ++neither1;
                u1 = u1 + v;
            }
        }
        for (const double v : set2) {
            if (v > t) {
                above2.push_back(v);
                u2 = u2 + v;
            } else if (t > v) {
                below2.push_back(v);
            } else {
                ++neither2;
                e2 = e2 + v;
            }
        }
        // D = (s1 + u1 - c1 t) - (c2 t - (sq - s2 - u2)), in this order.
        const double w = u1 + s1;
        const double c1 = static_cast<double>(k1 + neither1 + above1.size());
        const double c2 = static_cast<double>(n - k2 - above2.size());
        double d = sq - s2;
        d = d - u2;
        d = d + w;
        d = d - c1 * t;
        d = d - c2 * t;
        if (d < 0.0) {
            k1 += neither1 + above1.size();
            s1 = w;
            k2 += above2.size() + neither2;
            s2 = s2 + u2;
            if (neither2 > 0) {
                s2 = s2 + e2;
            }
            set1 = std::move(below1);
            set2 = std::move(below2);
        } else {
            set1 = std::move(above1);
            set2 = std::move(above2);
        }
    }
    const std::uint64_t count = n + k1 - k2;
    if (count == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return ((sq + s1) - s2) / static_cast<double>(count);
}

PlainReference plainReference(const std::vector<double>& p, const std::vector<double>& q) {
    const kernel::Count m = p.size();
    const kernel::Count n = q.size();
    GarbageScratch scratch(m, n);
    PlainReference r;
    r.search = kernel::plainSearch(p.data(), q.data(), m, n, scratch.view());
    r.tau = thresholdAsWritten(p, q);
    r.out = clipAt(p, q, r.tau);
    return r;
}

}  // namespace drav::test
