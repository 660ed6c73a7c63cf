// The exact projection in GMP's rational arithmetic.
//
// Every double is a rational, and GMP converts it exactly (mpq_class from a
// double takes its bits as they are), so the threshold, every exact output and
// the bound below are computed without rounding.

#include "rational_projection.h"

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "accuracy_bound.h"

namespace drav::test {
namespace {

// 2^e, for any integer e.
mpq_class powerOfTwo(int e) {
    mpq_class r(1);
    if (e >= 0) {
        mpq_mul_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(e));
    } else {
        mpq_div_2exp(r.get_mpq_t(), r.get_mpq_t(), static_cast<mp_bitcnt_t>(-e));
    }
    return r;
}

// F(t) = sum(max(a - t, 0)) - sum(max(t - b, 0)) over the values a of p and
// b of -q, for a threshold t that is a double. F never increases in t.
mpq_class F(const std::vector<double>& a, const std::vector<double>& b, double t) {
    mpq_class above;  // the a > t
    mpq_class below;  // the b < t
    std::size_t countAbove = 0;
    std::size_t countBelow = 0;
    for (const double v : a) {
        if (v > t) {
            above += v;
            ++countAbove;
        }
    }
    for (const double v : b) {
        if (v < t) {
            below += v;
            ++countBelow;
        }
    }
    const mpq_class tq(t);
    return above - mpq_class(static_cast<unsigned long>(countAbove)) * tq -
           (mpq_class(static_cast<unsigned long>(countBelow)) * tq - below);
}

// The exact threshold: the root of F, found between two of its kinks (the
// values of p and of -q), where F is linear.
mpq_class exactThreshold(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> kinks(a);
    kinks.insert(kinks.end(), b.begin(), b.end());
    std::sort(kinks.begin(), kinks.end());
    kinks.erase(std::unique(kinks.begin(), kinks.end()), kinks.end());
    if (kinks.empty()) {
        return 0;
    }
    // F(smallest kink) >= 0: find the last kink with F >= 0.
    std::size_t lo = 0;
    std::size_t hi = kinks.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (sgn(F(a, b, kinks[mid])) >= 0) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const double t0 = kinks[lo];
    if (lo + 1 == kinks.size() || sgn(F(a, b, t0)) == 0) {
        return mpq_class(t0);
    }
    // Between t0 and the next kink the a > t0 and the b <= t0 take part:
    // tau* is their mean.
    mpq_class sum;
    unsigned long count = 0;
    for (const double v : a) {
        if (v > t0) {
            sum += v;
            ++count;
        }
    }
    for (const double v : b) {
        if (v <= t0) {
            sum += v;
            ++count;
        }
    }
    return sum / count;
}

// An output as a rational. +Inf, which the kernel writes where the exact
// output lies beyond the largest double, counts as 2^1024, the next power of
// two past it (its bits read as a double of one more exponent).
mpq_class outputValue(double out) { return std::isinf(out) ? powerOfTwo(1024) : mpq_class(out); }

}  // namespace

::testing::AssertionResult withinProjectionBound(const std::vector<double>& p,
                                                 const std::vector<double>& q,
                                                 const std::vector<double>& x,
                                                 const std::vector<double>& y) {
    if (x.size() != p.size() || y.size() != q.size()) {
        return ::testing::AssertionFailure() << "outputs of the wrong size";
    }
    // k and M from the outputs: M over the values whose output is positive.
    std::size_t k = 0;
    double largest = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (!std::isfinite(p[i]) || !(x[i] >= 0.0) || std::signbit(x[i])) {
            return ::testing::AssertionFailure() << "x[" << i << "] = " << x[i];
        }
        if (x[i] > 0.0) {
            ++k;
            largest = std::max(largest, std::fabs(p[i]));
        }
    }
    for (std::size_t j = 0; j < q.size(); ++j) {
        if (!std::isfinite(q[j]) || !(y[j] >= 0.0) || std::signbit(y[j])) {
            return ::testing::AssertionFailure() << "y[" << j << "] = " << y[j];
        }
        if (y[j] > 0.0) {
            ++k;
            largest = std::max(largest, std::fabs(q[j]));
        }
    }

    // The breakpoints: the values a of p and b of -q (negation is exact).
    std::vector<double> b(q.size());
    std::transform(q.begin(), q.end(), b.begin(), [](double v) { return -v; });
    mpq_class tau = exactThreshold(p, b);
    // Where every exact output is zero, every threshold from the largest a to
    // the smallest b gives the projection; the bound's M takes the one nearest zero.
    const bool anyActive = std::any_of(p.begin(), p.end(), [&](double v) { return v > tau; }) ||
                           std::any_of(b.begin(), b.end(), [&](double v) { return v < tau; });
    if (!anyActive) {
        const double largestA = p.empty() ? -std::numeric_limits<double>::infinity()
                                          : *std::max_element(p.begin(), p.end());
        const double smallestB = b.empty() ? std::numeric_limits<double>::infinity()
                                           : *std::min_element(b.begin(), b.end());
        tau = std::min(std::max(0.0, largestA), smallestB);
    }

    // |out - exact| <= (k + 2) 2^-R M + 2^A, with 16 eps = 2^-R and
    // M = max(|tau*|, max |v| over the positive outputs).
    const mpq_class m = std::max(mpq_class(abs(tau)), mpq_class(largest));
    const mpq_class bound = mpq_class(static_cast<unsigned long>(k + 2)) * m *
                                powerOfTwo(-kernel::kBoundRelativeShift) +
                            powerOfTwo(kernel::kBoundAbsoluteExponent);

    const auto check = [&](double value, double out, bool first,
                           std::size_t index) -> ::testing::AssertionResult {
        // exact = max(v - tau*, 0) on the first side, max(v + tau*, 0) on the second.
        mpq_class exact = first ? mpq_class(value - tau) : mpq_class(value + tau);
        if (sgn(exact) < 0) {
            exact = 0;
        }
        if (abs(mpq_class(outputValue(out) - exact)) > bound) {
            std::ostringstream os;
            os.precision(17);
            os << (first ? "x[" : "y[") << index << "] = " << out << " is not within "
               << kernel::kBoundText << " of the exact projection; k = " << k
               << ", max |v| with a positive output = " << largest;
            return ::testing::AssertionFailure() << os.str();
        }
        return ::testing::AssertionSuccess();
    };
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (auto r = check(p[i], x[i], true, i); !r) {
            return r;
        }
    }
    for (std::size_t j = 0; j < q.size(); ++j) {
        if (auto r = check(q[j], y[j], false, j); !r) {
            return r;
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace drav::test
