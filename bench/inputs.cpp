// The input families: random values in random order, ordered values, and
// users' data in sorted order (masked entries, offsets, near-converged
// iterates, huge and clustered values).

#include "inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "input_orders.h"

namespace drav::bench {
namespace {

using Engine = std::mt19937_64;

// How many of size values go to p.
std::size_t firstCount(Family f, std::size_t size) {
    // The max keeps at least one value on the small side when size is below 64. At size 10000,
    // fewFirst gives p 156 values, and fewSecond gives p 9844 and q 156. An odd size in the
    // default case leaves the extra value to q: 7 splits into 3 and 4.
    switch (f) {
        case Family::fewFirst:
            return std::max<std::size_t>(1, size / 64);
        case Family::fewSecond:
            return size - std::max<std::size_t>(1, size / 64);
        default:
            return size / 2;
    }
}

// The users' data families.
bool isUserData(Family f) {
    // A true answer has three effects: makeProblems draws through drawUserData, order sorts both
    // sides ascending, and isOrdered reports true. A family listed here without a branch of its
    // own in drawUserData gets the shifted Gaussians at that function's end.
    switch (f) {
        case Family::maskedOneQ:
        case Family::maskedPercentQ:
        case Family::maskedPercentP:
        case Family::offset1e6:
        case Family::offset1e9:
        case Family::nearConverged:
        case Family::huge1000:
        case Family::huge1004:
        case Family::clustered:
        case Family::timeStamps:
        case Family::below2to53:
            return true;
        default:
            return false;
    }
}

// p and q of a users' data family in random order.
void drawUserData(Family f, Problem& pr, Engine& e) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    if (f == Family::nearConverged) {
        // y's positive entries are x's in another order: the sums agree in
        // exact arithmetic.
        std::vector<double> positive(std::min(pr.p.size(), pr.q.size()) / 2);
        // Half the length of the shorter side, so the same values fit into both. With 10 values a
        // side, 5 are positive and the other 5 stay zero.
        for (double& v : positive) {
            v = std::fabs(gauss(e));
        }
        std::fill(pr.p.begin(), pr.p.end(), 0.0);
        std::fill(pr.q.begin(), pr.q.end(), 0.0);
        std::copy(positive.begin(), positive.end(), pr.p.begin());
        std::shuffle(positive.begin(), positive.end(), e);
        std::copy(positive.begin(), positive.end(), pr.q.begin());
        for (std::vector<double>* side : {&pr.p, &pr.q}) {
            std::shuffle(side->begin(), side->end(), e);
            for (double& v : *side) {
                // The noise breaks the ties among the zeros and makes some of them slightly
                // negative, so the two sums then agree only up to the noise.
                v += 1e-12 * gauss(e);
            }
        }
        return;
    }
    if (f == Family::clustered) {
        // Doubles in [1, 2) lie 2^-52 apart, so k picks the k-th double above 1 and the sum is
        // exact. Only 2^20 distinct values exist, so large sides hold repeats.
        std::uniform_int_distribution<int> k(0, (1 << 20) - 1);
        for (double& v : pr.p) {
            v = 1.0 + k(e) * 0x1p-52;
        }
        for (double& v : pr.q) {
            v = -(1.0 + k(e) * 0x1p-52);
        }
        return;
    }
    if (f == Family::timeStamps) {
        for (double& v : pr.p) {
            // Near 1.7e9 doubles are 2^-22 apart, about 2.4e-7, so the Gaussian part is rounded to
            // that grid.
            v = 1.7e9 + 0.3 * gauss(e);
        }
        for (double& v : pr.q) {
            v = -(1.7e9 + 0.3 * gauss(e) + 0.1);
        }
        return;
    }
    if (f == Family::below2to53) {
        // With m + n = 1000, k runs from 0 to 4000 and shift is 250: p holds 2^53 - 1 down to 2^53
        // - 4001, and -q the same range moved down by 250. A fractional shift is rounded away in
        // the subtraction, as doubles just below 2^53 are 1 apart.
        std::uniform_int_distribution<std::uint64_t> k(0, 4 * (pr.p.size() + pr.q.size()));
        const double shift = static_cast<double>(pr.p.size() + pr.q.size()) / 4;
        for (double& v : pr.p) {
            v = 0x1p53 - (static_cast<double>(k(e)) + 1.0);
        }
        for (double& v : pr.q) {
            v = -(0x1p53 - (static_cast<double>(k(e)) + shift + 1.0));
        }
        return;
    }
    // The masked families come here too, with offset 0 and scale 1; makeProblems puts their masks
    // in after sorting. Scaling by 2^1004 leaves a factor of about 2^20 below the top of the
    // double range, so a sum of millions of such values can overflow.
    const double offset = f == Family::offset1e6 ? 1e6 : f == Family::offset1e9 ? 1e9 : 0.0;
    const double scale = f == Family::huge1000 ? 0x1p1000 : f == Family::huge1004 ? 0x1p1004 : 1.0;
    for (double& v : pr.p) {
        v = (gauss(e) + offset) * scale;
    }
    for (double& v : pr.q) {
        // The offset is subtracted because the search compares p with -q: -q is then centred on
        // offset + 0.3, close to p's centre at offset.
        v = (gauss(e) - 0.3 - offset) * scale;
    }
}

// Sets one entry of side, or one in a hundred (at least one), to -1e15 at
// distinct random positions: masked entries sit where the user's data had them.
void mask(std::vector<double>& side, bool one, Engine& e) {
    // The callback returns an index in 0..k-1 and builds its distribution anew because k may
    // differ between calls. It needs k >= 1, since k - 1 would wrap at zero.
    drav::test::maskEntries(
        side, drav::test::maskCount(side.size(), one), -1e15,
        [&](std::size_t k) { return std::uniform_int_distribution<std::size_t>(0, k - 1)(e); });
}

// Each closure owns its distribution and is mutable because drawing can change the distribution's
// state. The engine stays with the caller, so the sequence depends on the seed and on the order of
// the calls.
std::function<double(Engine&)> valueDistribution(Family f) {
    switch (f) {
        case Family::uniform:
            return [d = std::uniform_real_distribution<double>(-1.0, 1.0)](Engine& e) mutable {
                return d(e);
            };
        case Family::ties:
            return [d = std::uniform_int_distribution<int>(-8, 8)](Engine& e) mutable {
                return static_cast<double>(d(e));
            };
        case Family::mixed:
            return [d = std::uniform_real_distribution<double>(-6.0, 6.0),
                    sign = std::bernoulli_distribution(0.5)](Engine& e) mutable {
                // The exponent is drawn before the sign; swapping the two draws would change every
                // problem made from a given seed.
                const double magnitude = std::pow(10.0, d(e));
                return sign(e) ? magnitude : -magnitude;
            };
        default:
            return [d = std::normal_distribution<double>(0.0, 1.0)](Engine& e) mutable {
                return d(e);
            };
    }
}

// Both sides of the search (p and -q) in the family's order
// (tests/support/input_orders.h); nearly sorted swaps one value in two hundred
// (at least one) with another.
void order(Family f, std::vector<double>& side, Engine& engine) {
    using drav::test::Order;
    // Gaussian, uniform, ties, mixed and the two lopsided families fall through to random.
    const Order o = isUserData(f)               ? Order::ascending
                    : f == Family::ascending    ? Order::ascending
                    : f == Family::descending   ? Order::descending
                    : f == Family::organPipe    ? Order::organPipe
                    : f == Family::zigZag       ? Order::zigZag
                    : f == Family::nearlySorted ? Order::nearlySorted
                                                : Order::random;
    if (o == Order::random) {
        return;  // as drawn
    }
    std::sort(side.begin(), side.end());
    drav::test::shapeSorted(side, o);
    if (o == Order::nearlySorted) {
        // A side of 10000 gets 50 swaps, which displace up to 100 values; a side under 400 gets
        // one.
        drav::test::swapSome(
            side, std::max<std::size_t>(1, side.size() / 200), [&](std::size_t size) {
                return std::uniform_int_distribution<std::size_t>(0, size - 1)(engine);
            });
    }
}

}  // namespace

const std::vector<Family>& allFamilies() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // A new enumerator has to be added here by hand to be listed.
    static const std::vector<Family> families = {
        Family::gaussian,       Family::uniform,        Family::ties,         Family::mixed,
        Family::fewFirst,       Family::fewSecond,      Family::ascending,    Family::descending,
        Family::organPipe,      Family::zigZag,         Family::nearlySorted, Family::maskedOneQ,
        Family::maskedPercentQ, Family::maskedPercentP, Family::offset1e6,    Family::offset1e9,
        Family::nearConverged,  Family::huge1000,       Family::huge1004,     Family::clustered,
        Family::timeStamps,     Family::below2to53};
    return families;
}

std::string name(Family f) {
    switch (f) {
        case Family::gaussian:
            return "gaussian";
        case Family::uniform:
            return "uniform";
        case Family::ties:
            return "ties";
        case Family::mixed:
            return "mixed";
        case Family::fewFirst:
            return "m<<n";
        case Family::fewSecond:
            return "m>>n";
        case Family::ascending:
            return "ascending";
        case Family::descending:
            return "descending";
        case Family::organPipe:
            return "organ-pipe";
        case Family::zigZag:
            return "zig-zag";
        case Family::nearlySorted:
            return "nearly sorted";
        case Family::maskedOneQ:
            return "masked one q";
        case Family::maskedPercentQ:
            return "masked 1% q";
        case Family::maskedPercentP:
            return "masked 1% p";
        case Family::offset1e6:
            return "offset 1e6";
        case Family::offset1e9:
            return "offset 1e9";
        case Family::nearConverged:
            return "near-converged";
        case Family::huge1000:
            return "huge 2^1000";
        case Family::huge1004:
            return "huge 2^1004";
        case Family::clustered:
            return "clustered";
        case Family::timeStamps:
            return "time stamps";
        case Family::below2to53:
            return "2^53 - integers";
    }
    // Reached only by a value that matches no enumerator. The switch has no default, so compilers
    // can warn when a new family lacks a name.
    return "?";
}

bool isOrdered(Family f) {
    // These are the families that order sorts instead of leaving as drawn; the two functions must
    // change together.
    return f == Family::ascending || f == Family::descending || f == Family::organPipe ||
           f == Family::zigZag || f == Family::nearlySorted || isUserData(f);
}

bool isSlow(Family f) {
    return f == Family::offset1e9 || f == Family::clustered || f == Family::timeStamps ||
           f == Family::below2to53;
}

std::size_t sizeCap(Family f) {
    return isSlow(f) ? kSlowCap : std::numeric_limits<std::size_t>::max();
}

std::vector<Problem> makeProblems(Family f, std::size_t size, std::size_t count,
                                  std::uint64_t seed) {
    // One engine serves all the problems in turn, so equal arguments give equal problems, and
    // raising count leaves the earlier ones unchanged.
    Engine engine(seed);
    auto draw = valueDistribution(f);
    const std::size_t m = firstCount(f, size);
    std::vector<Problem> problems(count);
    for (Problem& pr : problems) {
        pr.p.resize(m);
        pr.q.resize(size - m);
        if (isUserData(f)) {
            drawUserData(f, pr, engine);
        } else {
            for (double& v : pr.p) {
                v = draw(engine);
            }
            for (double& v : pr.q) {
                v = draw(engine);
            }
        }
        order(f, pr.p, engine);
        // The second side is -q: order it, then negate back.
        for (double& v : pr.q) {
            // For example q = {1, -2, 3} becomes {-1, 2, -3}, sorts ascending to {-3, -1, 2} and
            // returns as {3, 1, -2}, so q itself descends. Random families skip the sort, and the
            // two negations cancel exactly.
            v = -v;
        }
        order(f, pr.q, engine);
        for (double& v : pr.q) {
            v = -v;
        }
        // Masking has to follow the ordering, or the sort would gather the masked entries at one
        // end.
        if (f == Family::maskedOneQ || f == Family::maskedPercentQ) {
            mask(pr.q, f == Family::maskedOneQ, engine);
        }
        if (f == Family::maskedPercentP) {
            mask(pr.p, false, engine);
        }
    }
    return problems;
}

std::string sizeLabel(std::size_t size) {
    // Needs size >= 1, as the logarithm of zero has no int value. For 300000 the exponent is 5 and
    // the mantissa 3, giving 3e5.
    const int e = static_cast<int>(std::floor(std::log10(static_cast<double>(size))));
    const double mantissa = static_cast<double>(size) / std::pow(10.0, e);
    char buf[32];
    if (mantissa == 1.0) {
        std::snprintf(buf, sizeof buf, "1e%d", e);
    } else {
        // %g keeps six significant digits, so 1234567 prints as 1.23457e6 and close sizes can
        // share a label.
        std::snprintf(buf, sizeof buf, "%ge%d", mantissa, e);
    }
    return buf;
}

}  // namespace drav::bench
