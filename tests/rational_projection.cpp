// The exact projection with integers of any size.

#include "rational_projection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "accuracy_bound.h"

namespace drav::test {
namespace {

// A signed integer of any size: 32-bit digits, least significant first, no
// leading zero digits; zero has no digits and is never negative.
struct Big {
    bool negative = false;
    std::vector<std::uint32_t> digits;
};

void trim(Big& a) {
    while (!a.digits.empty() && a.digits.back() == 0) {
        a.digits.pop_back();
    }
    if (a.digits.empty()) {
        a.negative = false;
    }
}

int compareMagnitude(const Big& a, const Big& b) {
    if (a.digits.size() != b.digits.size()) {
        return a.digits.size() < b.digits.size() ? -1 : 1;
    }
    for (std::size_t i = a.digits.size(); i-- > 0;) {
        if (a.digits[i] != b.digits[i]) {
            return a.digits[i] < b.digits[i] ? -1 : 1;
        }
    }
    return 0;
}

// |a| + |b|
std::vector<std::uint32_t> addMagnitude(const Big& a, const Big& b) {
    std::vector<std::uint32_t> r(std::max(a.digits.size(), b.digits.size()) + 1, 0);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i) {
        const std::uint64_t s = carry + (i < a.digits.size() ? a.digits[i] : 0) +
                                (i < b.digits.size() ? b.digits[i] : 0);
        r[i] = static_cast<std::uint32_t>(s);
        carry = s >> 32;
    }
    r.back() = static_cast<std::uint32_t>(carry);
    return r;
}

// |a| - |b| for |a| >= |b|
std::vector<std::uint32_t> subtractMagnitude(const Big& a, const Big& b) {
    std::vector<std::uint32_t> r(a.digits.size(), 0);
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        std::int64_t d = static_cast<std::int64_t>(a.digits[i]) - borrow -
                         (i < b.digits.size() ? b.digits[i] : 0);
        borrow = d < 0 ? 1 : 0;
        r[i] = static_cast<std::uint32_t>(d + (borrow << 32));
    }
    return r;
}

Big operator+(const Big& a, const Big& b) {
    Big r;
    if (a.negative == b.negative) {
        r.negative = a.negative;
        r.digits = addMagnitude(a, b);
    } else if (compareMagnitude(a, b) >= 0) {
        r.negative = a.negative;
        r.digits = subtractMagnitude(a, b);
    } else {
        r.negative = b.negative;
        r.digits = subtractMagnitude(b, a);
    }
    trim(r);
    return r;
}

Big operator-(Big a) {
    a.negative = !a.negative;
    trim(a);
    return a;
}

Big operator-(const Big& a, const Big& b) { return a + (-b); }

Big operator*(const Big& a, std::uint32_t f) {
    Big r;
    r.negative = a.negative;
    std::uint64_t carry = 0;
    for (const std::uint32_t d : a.digits) {
        const std::uint64_t p = std::uint64_t{d} * f + carry;
        r.digits.push_back(static_cast<std::uint32_t>(p));
        carry = p >> 32;
    }
    r.digits.push_back(static_cast<std::uint32_t>(carry));
    trim(r);
    return r;
}

Big shiftLeft(const Big& a, int bits) {
    Big r = a;
    for (int i = 0; i < bits / 32; ++i) {
        r.digits.insert(r.digits.begin(), 0);
    }
    for (int i = 0; i < bits % 32; ++i) {
        r = r * 2u;
    }
    return r;
}

Big timesCount(const Big& a, std::uint64_t c) {
    return a * static_cast<std::uint32_t>(c) +
           shiftLeft(a * static_cast<std::uint32_t>(c >> 32), 32);
}

int compare(const Big& a, const Big& b) {
    const Big d = a - b;
    return d.digits.empty() ? 0 : (d.negative ? -1 : 1);
}

// A double as significand * 2^exponent with an odd significand (or zero).
struct Dyadic {
    bool negative;
    std::uint64_t significand;
    int exponent;
};

Dyadic dyadic(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t s = bits & ((std::uint64_t{1} << 52) - 1);
    int e = -1074;
    if (biased > 0) {
        s |= std::uint64_t{1} << 52;
        e = biased - 1075;
    }
    if (s == 0) {
        return {false, 0, 0};
    }
    const int z = std::countr_zero(s);
    return {(bits >> 63) != 0, s >> z, e + z};
}

// v as an integer count of 2^unit, for a unit no larger than v's lowest bit.
Big inUnits(double v, int unit) {
    const Dyadic d = dyadic(v);
    Big r;
    if (d.significand == 0) {
        return r;
    }
    r.digits = {static_cast<std::uint32_t>(d.significand),
                static_cast<std::uint32_t>(d.significand >> 32)};
    trim(r);
    r = shiftLeft(r, d.exponent - unit);
    r.negative = d.negative;
    return r;
}

// The exact threshold tau* = num / den, in units of 2^unit.
struct Fraction {
    Big num;
    std::uint64_t den;
};

// F(t) = sum(max(a - t, 0)) - sum(max(t - b, 0)), term by term.
Big F(const std::vector<Big>& a, const std::vector<Big>& b, const Big& t) {
    Big f;
    for (const Big& v : a) {
        if (compare(v, t) > 0) {
            f = f + (v - t);
        }
    }
    for (const Big& v : b) {
        if (compare(t, v) > 0) {
            f = f - (t - v);
        }
    }
    return f;
}

Fraction exactThreshold(const std::vector<double>& p, const std::vector<double>& q, int unit) {
    std::vector<Big> a;
    std::vector<Big> b;
    std::vector<double> kinks;
    for (const double v : p) {
        a.push_back(inUnits(v, unit));
        kinks.push_back(v);
    }
    for (const double v : q) {
        b.push_back(-inUnits(v, unit));
        kinks.push_back(-v);
    }
    std::sort(kinks.begin(), kinks.end());
    kinks.erase(std::unique(kinks.begin(), kinks.end()), kinks.end());
    if (kinks.empty()) {
        return {Big{}, 1};
    }
    // F never increases and F(smallest kink) >= 0: find the last kink with F >= 0.
    std::size_t lo = 0;
    std::size_t hi = kinks.size() - 1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (!F(a, b, inUnits(kinks[mid], unit)).negative) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const Big t0 = inUnits(kinks[lo], unit);
    if (lo + 1 == kinks.size() || F(a, b, t0).digits.empty()) {
        return {t0, 1};
    }
    // Between t0 and the next kink F is linear: the a > t0 and the b <= t0 take part.
    Fraction r{Big{}, 0};
    for (const Big& v : a) {
        if (compare(v, t0) > 0) {
            r.num = r.num + v;
            ++r.den;
        }
    }
    for (const Big& v : b) {
        if (compare(v, t0) <= 0) {
            r.num = r.num + v;
            ++r.den;
        }
    }
    return r;
}

int lowestBit(double v) {
    const Dyadic d = dyadic(v);
    return d.significand == 0 ? std::numeric_limits<int>::max() : d.exponent;
}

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

    // One unit for everything: the lowest bit of any input or output, and
    // small enough for the bound's absolute part after scaling (below).
    constexpr int kAbsoluteScaled = kernel::kBoundAbsoluteExponent + kernel::kBoundRelativeShift;
    int unit = kAbsoluteScaled;
    for (const auto* v : {&p, &q, &x, &y}) {
        for (const double e : *v) {
            unit = std::min(unit, lowestBit(e));
        }
    }
    Fraction tau = exactThreshold(p, q, unit);
    // Where every exact output is zero, every threshold from the largest a to
    // the smallest b gives the projection; the bound's M takes the one nearest zero.
    bool anyActive = false;
    double largestA = -std::numeric_limits<double>::infinity();
    double smallestB = std::numeric_limits<double>::infinity();
    for (const double v : p) {
        anyActive = anyActive || compare(timesCount(inUnits(v, unit), tau.den), tau.num) > 0;
        largestA = std::max(largestA, v);
    }
    for (const double v : q) {
        anyActive = anyActive || compare(timesCount(inUnits(-v, unit), tau.den), tau.num) < 0;
        smallestB = std::min(smallestB, -v);
    }
    if (!anyActive) {
        tau = {inUnits(std::min(std::max(0.0, largestA), smallestB), unit), 1};
    }

    // With 16 eps = 2^-R (R = 48) and M den = max(|num|, den max|v|), the
    // bound |out - exact| <= (k + 2) 2^-R M + 2^A reads, multiplied by 2^R den,
    // 2^R |out den - exact den| <= (k + 2) max(|num|, den max|v|) + den 2^(A + R).
    Big tauMagnitude = tau.num;
    tauMagnitude.negative = false;
    const Big valuesMagnitude = timesCount(inUnits(largest, unit), tau.den);
    const Big m = compare(tauMagnitude, valuesMagnitude) >= 0 ? tauMagnitude : valuesMagnitude;
    const Big bound =
        timesCount(m, k + 2) + timesCount(inUnits(std::ldexp(1.0, kAbsoluteScaled), unit), tau.den);

    const auto check = [&](double value, double out, bool first,
                           std::size_t index) -> ::testing::AssertionResult {
        // exact den = max(v den - num, 0) (first side) or max(v den + num, 0).
        const Big vd = timesCount(inUnits(value, unit), tau.den);
        Big exact = first ? vd - tau.num : vd + tau.num;
        if (exact.negative) {
            exact = Big{};
        }
        Big diff =
            shiftLeft(timesCount(inUnits(out, unit), tau.den) - exact, kernel::kBoundRelativeShift);
        diff.negative = false;
        if (compare(diff, bound) > 0) {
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
