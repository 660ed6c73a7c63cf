// Writes the decimal table to standard output: small inputs of one- and
// two-digit decimals, with the outputs of the kernel as this build computes
// them. Run it on a strict build (-ffp-contract=off) only; the committed table
// is what every other build is held to.
//
//   make_decimal_table > tests/data/decimal_table.txt

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bit_cast.h"
#include "decimal_table.h"
#include "splitmix.h"
#include "threshold_clip.h"

namespace {

// The same cases on every platform.
struct Generator : drav::test::SplitMix64 {
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint64_t>(bound)); }
};

// -3.00 ... 3.00 with one or two decimals.
std::string decimal(Generator& g) {
    const bool hundredths = g.below(2) == 0;
    const int k = g.below(hundredths ? 601 : 61) - (hundredths ? 300 : 30);
    char buf[16];
    std::snprintf(buf, sizeof buf, hundredths ? "%.2f" : "%.1f", k / (hundredths ? 100.0 : 10.0));
    return buf;
}

// Values drawn from a few decimals of the case, so that ties are common: there
// the threshold often meets a value and D is zero in exact arithmetic, and the
// rounding of each product decides its sign and with it the branch.
std::vector<std::string> side(Generator& g, const std::vector<std::string>& pool, int size) {
    std::vector<std::string> v;
    for (int i = 0; i < size; ++i) {
        v.push_back(pool[static_cast<std::size_t>(g.below(static_cast<int>(pool.size())))]);
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 4000;
    Generator g{{20261222}};
    std::printf("# p ; q ; x bits ; y bits (see tests/decimal_table.h)\n");
    for (int k = 0; k < count; ++k) {
        drav::test::DecimalCase c;
        std::vector<std::string> pool(1 + static_cast<std::size_t>(g.below(4)));
        for (std::string& v : pool)
            v = decimal(g);
        c.p = side(g, pool, g.below(8));
        c.q = side(g, pool, g.below(8));
        // q's values enter as -q: the same decimals with either sign.
        for (std::string& v : c.q)
            if (g.below(2) == 0)
                v = v[0] == '-' ? v.substr(1) : "-" + v;
        const std::vector<double> p = drav::test::parseValues(c.p);
        const std::vector<double> q = drav::test::parseValues(c.q);
        std::vector<double> x(p.size());
        std::vector<double> y(q.size());
        thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
        for (const double v : x)
            c.x.push_back(drav::kernel::bitCast<std::uint64_t>(v));
        for (const double v : y)
            c.y.push_back(drav::kernel::bitCast<std::uint64_t>(v));
        std::printf("%s\n", drav::test::formatCase(c).c_str());
    }
    return 0;
}
