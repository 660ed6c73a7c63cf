#include "plain_reference.h"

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

PlainReference plainReference(const std::vector<double>& p, const std::vector<double>& q) {
    const kernel::Count m = p.size();
    const kernel::Count n = q.size();
    GarbageScratch scratch(m, n);
    PlainReference r;
    r.search = kernel::plainSearch(p.data(), q.data(), m, n, scratch.view());
    r.tau = kernel::threshold(r.search, n);
    r.out = clipAt(p, q, r.tau);
    return r;
}

}  // namespace drav::test
