// The exact accumulator (exact_sum.h): what is not on its hot path.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <initializer_list>

#include "bit_cast.h"
#include "exact_sum.h"

namespace drav::kernel {
namespace {

constexpr std::uint64_t kLow32 = 0xffffffffu;

}  // namespace

void ExactSum::addMultiple(double v, std::uint64_t count, int shift, bool negated) {
    const auto bits = drav::kernel::bitCast<std::uint64_t>(v);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased > 0) {
        significand |= std::uint64_t{1} << 52;
    }
    const int position = (biased > 0 ? biased - 1 : 0) + shift;
    const bool negative = ((bits >> 63) != 0) != negated;
    // significand * count, 53 by 64 bits, as four 32 by 32-bit products.
    const std::uint64_t s[2] = {significand & kLow32, significand >> 32};
    const std::uint64_t f[2] = {count & kLow32, count >> 32};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            addUnsigned(s[i] * f[j], position + 32 * (i + j), negative);
        }
    }
    bump(4);
}

void ExactSum::addSum(const ExactSum& o, std::uint64_t factor, int shift, bool negated) {
    // Normalized, every digit of o lies within 32 bits and its sign is its
    // own, so each digit times a 32-bit half of the factor fits in 64 bits.
    ExactSum n = o;
    n.normalize();
    const std::uint64_t f[2] = {factor & kLow32, factor >> 32};
    for (int i = n.lo_; i <= n.hi_; ++i) {
        const std::int64_t d = n.digit_[i];
        if (d == 0) {
            continue;
        }
        const auto magnitude = static_cast<std::uint64_t>(d < 0 ? -d : d);
        for (int h = 0; h < 2; ++h) {
            addUnsigned(magnitude * f[h], 32 * (i + h) + shift, (d < 0) != negated);
        }
        bump(2);
    }
}

void ExactSum::normalize() {
    if (hi_ < lo_) {
        return;
    }
    for (int k = lo_; k < hi_; ++k) {
        const std::int64_t carry = digit_[k] >> 32;  // floor division
        digit_[k] -= carry * kBase;
        digit_[k + 1] += carry;
    }
    // Keep the top digit within 32 bits too, so that later adds cannot
    // overflow it.
    while (hi_ + 1 < kDigits && (digit_[hi_] >= kBase || digit_[hi_] <= -kBase)) {
        const std::int64_t carry = digit_[hi_] >> 32;
        digit_[hi_] -= carry * kBase;
        ++hi_;
        digit_[hi_] = carry;  // a digit not kept before: zero
    }
    // Then lower the top to the highest digit that matters: a zero top digit
    // goes, and so does a top digit of -1 over a digit of 2^31 or more, folded
    // into it. A negative value would otherwise keep the -1 of its last carry
    // as high as any digit it ever touched, and the digits shifted from there
    // (addSum) could run past the last one.
    while (hi_ > lo_) {
        if (digit_[hi_] == 0) {
            --hi_;
        } else if (digit_[hi_] == -1 && digit_[hi_ - 1] >= kBase / 2) {
            digit_[hi_] = 0;
            digit_[--hi_] -= kBase;
        } else {
            break;
        }
    }
    while (lo_ <= hi_ && digit_[lo_] == 0) {
        ++lo_;
    }
    if (hi_ < lo_) {
        lo_ = kDigits;
        hi_ = -1;
    }
    load_ = 1;
}

void ExactSum::negate() {
    for (int k = lo_; k <= hi_; ++k) {
        digit_[k] = -digit_[k];
    }
    normalize();
}

int ExactSum::sign() {
    normalize();
    if (hi_ < lo_) {
        return 0;
    }
    return digit_[hi_] > 0 ? 1 : -1;
}

Estimate ExactSum::estimate() {
    normalize();
    if (hi_ < lo_) {
        return {};
    }
    if (digit_[hi_] > 0) {
        return {1, magnitudeOfPositive()};
    }
    negate();
    const double magnitude = magnitudeOfPositive();
    negate();
    return {-1, magnitude};
}

// For a normalized positive value: its three top digits, rounded twice, and
// the digits below them cut off. Each rounding is within 2^-53 and the cut
// within 2^-64 of the value. Once zero digits are dropped, the top digit may
// be any value in [1, 2^32).
double ExactSum::magnitudeOfPositive() const {
    const auto top = static_cast<std::uint64_t>(digit_[hi_]);
    const auto second = static_cast<std::uint64_t>(hi_ - 1 >= lo_ ? digit_[hi_ - 1] : 0);
    const auto third = static_cast<std::uint64_t>(hi_ - 2 >= lo_ ? digit_[hi_ - 2] : 0);
    const double upper = static_cast<double>((top << 32) | second);
    const double value = upper * 4294967296.0 + static_cast<double>(third);
    const int exponent = 32 * (hi_ - 2) - 1074;
    if (exponent >= -1022 && exponent <= 1023) {
        // A power of two built from its bits: exact, and cheaper than ldexp.
        const auto biased = static_cast<std::uint64_t>(exponent + 1023);
        return value * drav::kernel::bitCast<double>(biased << 52);
    }
    return std::ldexp(value, exponent);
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
        for (int i = magnitudeSum.lo_; i <= magnitudeSum.hi_; ++i) {
            magnitudeSum.digit_[i] = -magnitudeSum.digit_[i];
        }
        magnitudeSum.normalize();
    }
    std::uint32_t mag[kDigits] = {};
    for (int i = magnitudeSum.lo_; i <= magnitudeSum.hi_; ++i) {
        mag[i] = static_cast<std::uint32_t>(magnitudeSum.digit_[i]);
    }

    // Long division by count, one bit at a time: the remainder stays below
    // count < 2^63, so 2 * remainder + 1 fits. It stops one bit below the 53
    // it keeps: beyond that only whether anything is left matters.
    std::uint32_t quot[kDigits] = {};
    std::uint64_t rem = 0;
    int top = -1;       // highest set bit of the quotient
    bool rest = false;  // once stopped early: whether anything is left below
    for (int bit = (magnitudeSum.hi_ + 1) * 32 - 1; bit >= 0; --bit) {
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
        // The two sets of bins, each within 2^63, are added in the ExactSum.
        for (std::int64_t* set : {bin_[0], bin_[1]}) {
            const std::int64_t b = set[e];
            if (b != 0) {
                // The unit of a significand with biased exponent e.
                const auto magnitude =
                    b < 0 ? 0 - static_cast<std::uint64_t>(b) : static_cast<std::uint64_t>(b);
                target_->addUnits(magnitude, e > 0 ? e - 1 : 0, b < 0);
                set[e] = 0;
            }
        }
    }
    low_ = kBins;
    high_ = -1;
    pending_ = 0;
}

}  // namespace drav::kernel
