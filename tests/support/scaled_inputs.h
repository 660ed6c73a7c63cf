// Gaussian inputs scaled and offset as users' data can be (answers in the
// subnormal range, values near the top of the double range, an offset such as
// 1e9), with a sentinel at the front of p: the shapes the accuracy checks are
// held to.
#pragma once

#include <cstddef>
#include <ostream>
#include <random>
#include <vector>

namespace drav::test {

struct ScaledShape {
    const char* name;
    std::size_t m;
    std::size_t n;
    double scale;   // every value times this
    double offset;  // added to p and subtracted from q
    bool sentinel;  // p[0] = -1e15
};

// len values of p (first) or q of the shape.
inline std::vector<double> drawScaled(std::mt19937_64& rng, std::size_t len, const ScaledShape& s,
                                      bool first) {
    std::normal_distribution<double> normal;
    std::vector<double> v(len);
    for (double& a : v) {
        a = normal(rng) * s.scale + (first ? s.offset : -s.offset);
    }
    if (first && s.sentinel && len > 0) {
        v[0] = -1e15;
    }
    return v;
}

// Its name, for GoogleTest's messages.
inline void PrintTo(const ScaledShape& s, std::ostream* os) { *os << s.name; }

}  // namespace drav::test
