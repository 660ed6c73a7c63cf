// Exact sums: every finite double is an integer multiple of 2^-1074 below
// 2^2098 in those units, so a sum of them is an integer that a fixed number of
// digits holds.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <bit>
#include <cmath>

#include "exact_sum.h"

namespace drav::kernel {
namespace {

constexpr std::int64_t kDigitBase = std::int64_t{1} << 32;
constexpr std::uint64_t kLow32 = 0xffffffffu;

// A finite double as significand * 2^shift in units of 2^-1074.
struct Units {
    std::uint64_t significand;
    int shift;
    bool negative;
};

Units units(double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased > 0) {
        significand |= std::uint64_t{1} << 52;
    }
    return {significand, biased > 0 ? biased - 1 : 0, (bits >> 63) != 0};
}

}  // namespace

void ExactSum::addShifted(std::uint64_t magnitude, int shift, bool negative) {
    if (magnitude == 0) {
        return;
    }
    const int d = shift / 32;
    const int r = shift % 32;
    // Each half shifted by r < 32 stays below 2^64 and spans two digits.
    const std::uint64_t lo = (magnitude & kLow32) << r;
    const std::uint64_t hi = (magnitude >> 32) << r;
    const std::int64_t parts[3] = {static_cast<std::int64_t>(lo & kLow32),
                                   static_cast<std::int64_t>((lo >> 32) + (hi & kLow32)),
                                   static_cast<std::int64_t>(hi >> 32)};
    for (int k = 0; k < 3; ++k) {
        digit_[d + k] += negative ? -parts[k] : parts[k];
    }
    low_ = low_ < d ? low_ : d;
    high_ = high_ > d + 2 ? high_ : d + 2;
    // A digit gains less than 2^33 per add; normalize long before 2^63.
    if (++pending_ == (1u << 28)) {
        normalize();
    }
}

void ExactSum::addScaled(double v, std::uint64_t factor, int shift, bool negative) {
    const Units u = units(v);
    const bool neg = u.negative != negative;
    // significand * factor, 53 by 64 bits, as four 32 by 32-bit products.
    const std::uint64_t s[2] = {u.significand & kLow32, u.significand >> 32};
    const std::uint64_t f[2] = {factor & kLow32, factor >> 32};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            addShifted(s[i] * f[j], u.shift + shift + 32 * (i + j), neg);
        }
    }
}

void ExactSum::add(double v) {
    const Units u = units(v);
    addShifted(u.significand, u.shift, u.negative);
}

void ExactSum::subtract(double v) {
    const Units u = units(v);
    addShifted(u.significand, u.shift, !u.negative);
}

void ExactSum::subtractMultiple(double v, std::uint64_t count) { addScaled(v, count, 0, true); }

void ExactSum::addMultiple(double v, std::uint64_t count, int shift, bool negated) {
    addScaled(v, count, shift, negated);
}

void ExactSum::addUnits(std::uint64_t count, int shift, bool negated) {
    addShifted(count, shift, negated);
}

void ExactSum::addSum(const ExactSum& o, std::uint64_t factor, int shift, bool negated) {
    // Normalized, every digit of o lies within 32 bits and its sign is its
    // own, so each digit times a 32-bit half of the factor fits in 64 bits.
    ExactSum n = o;
    n.normalize();
    const std::uint64_t f[2] = {factor & kLow32, factor >> 32};
    for (int i = n.low_; i <= n.high_ && i < kDigits; ++i) {
        const std::int64_t d = n.digit_[i];
        if (d == 0) {
            continue;
        }
        const auto magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
        for (int h = 0; h < 2; ++h) {
            addShifted(magnitude * f[h], 32 * (i + h) + shift, (d < 0) != negated);
        }
    }
}

void ExactSum::normalize() {
    pending_ = 0;
    if (low_ > high_) {
        return;
    }
    for (int i = low_; i < high_; ++i) {
        // Floor division by 2^32, for negative digits too (>> is arithmetic).
        const std::int64_t carry = digit_[i] >> 32;
        digit_[i] -= carry * kDigitBase;
        digit_[i + 1] += carry;
    }
    // Keep the top digit within 32 bits too, so that later adds cannot overflow it.
    while (high_ + 1 < kDigits && (digit_[high_] >= kDigitBase || digit_[high_] <= -kDigitBase)) {
        const std::int64_t carry = digit_[high_] >> 32;
        digit_[high_] -= carry * kDigitBase;
        digit_[++high_] += carry;
    }
    // Then lower the top to the highest digit that matters: a zero top digit
    // goes, and so does a top digit of -1 over a digit of 2^31 or more, folded
    // into it. A negative value would otherwise keep the -1 of its last carry
    // as high as any digit it ever touched, and the digits shifted from there
    // (addSum) could run past the last one.
    while (high_ > low_) {
        if (digit_[high_] == 0) {
            --high_;
        } else if (digit_[high_] == -1 && digit_[high_ - 1] >= kDigitBase / 2) {
            digit_[high_] = 0;
            digit_[--high_] -= kDigitBase;
        } else {
            break;
        }
    }
}

int ExactSum::sign() {
    normalize();
    // Every digit below the top one lies in [0, 2^32): the top digit's sign is
    // the value's, and a zero top digit leaves it to the digits below.
    for (int i = high_; i >= low_ && i >= 0; --i) {
        if (digit_[i] != 0) {
            return digit_[i] > 0 ? 1 : -1;
        }
    }
    return 0;
}

double ExactSum::quotient(std::uint64_t count) {
    const int s = sign();
    if (s == 0) {
        return 0.0;
    }
    // The magnitude as plain 32-bit digits: after normalizing, every digit of
    // a positive value lies in [0, 2^32).
    ExactSum magnitudeSum = *this;
    if (s < 0) {
        for (int i = magnitudeSum.low_; i <= magnitudeSum.high_; ++i) {
            magnitudeSum.digit_[i] = -magnitudeSum.digit_[i];
        }
        magnitudeSum.normalize();
    }
    std::uint32_t mag[kDigits] = {};
    for (int i = magnitudeSum.low_; i <= magnitudeSum.high_; ++i) {
        mag[i] = static_cast<std::uint32_t>(magnitudeSum.digit_[i]);
    }

    // Long division by count, one bit at a time: the remainder stays below
    // count < 2^63, so 2 * remainder + 1 fits. It stops one bit below the 53
    // it keeps: beyond that only whether anything is left matters.
    std::uint32_t quot[kDigits] = {};
    std::uint64_t rem = 0;
    int top = -1;       // highest set bit of the quotient
    bool rest = false;  // once stopped early: whether anything is left below
    for (int bit = (magnitudeSum.high_ + 1) * 32 - 1; bit >= 0; --bit) {
        rem = (rem << 1) | ((mag[bit / 32] >> (bit % 32)) & 1u);
        if (rem >= count) {
            rem -= count;
            quot[bit / 32] |= 1u << (bit % 32);
            if (top < 0) {
                top = bit;
            }
        }
        if (top >= 53 && bit == top - 53) {
            rest = rem != 0 || (mag[bit / 32] & ((1u << (bit % 32)) - 1u)) != 0;
            for (int d = bit / 32 - 1; d >= 0 && !rest; --d) {
                rest = mag[d] != 0;
            }
            break;
        }
    }
    const auto quotientBit = [&](int bit) {
        return bit >= 0 && ((quot[bit / 32] >> (bit % 32)) & 1u) != 0;
    };

    // Keep 53 bits from the top, or every bit down to 2^-1074 below 2^-1021,
    // where all multiples of 2^-1074 are doubles.
    const int lowest = top >= 52 ? top - 52 : 0;
    std::uint64_t significand = 0;
    for (int bit = top; bit >= lowest; --bit) {
        significand = (significand << 1) | (quotientBit(bit) ? 1u : 0u);
    }
    // What lies below the kept bits, against half a unit of the last one.
    int below;  // -1 less than half, 0 exactly half, +1 more than half
    if (lowest > 0) {
        // lowest > 0 means top >= 53: the division stopped right after bit lowest - 1.
        below = !quotientBit(lowest - 1) ? -1 : (rest ? 1 : 0);
    } else {
        // The fraction rem / count of one unit against one half.
        const std::uint64_t twice = 2 * rem;
        below = twice < count ? -1 : (twice == count ? 0 : 1);
    }
    if (below > 0 || (below == 0 && (significand & 1u) != 0)) {
        ++significand;
    }
    const double magnitude = std::ldexp(static_cast<double>(significand), lowest - 1074);
    return s > 0 ? magnitude : -magnitude;
}

void BinnedSum::flush() {
    for (int e = low_; e <= high_; ++e) {
        const std::int64_t b = bin_[e];
        if (b != 0) {
            // The unit of a significand with biased exponent e, as in units().
            const auto magnitude =
                b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
            target_.addUnits(magnitude, e > 0 ? e - 1 : 0, b < 0);
            bin_[e] = 0;
        }
    }
    low_ = kBins;
    high_ = -1;
    pending_ = 0;
}

}  // namespace drav::kernel
