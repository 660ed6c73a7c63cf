// An exact sum of doubles, for proving the sign of a rounded sum cheaply.
//
// The value is held as signed 32-bit digits in 64-bit words: digit k weighs
// 2^(32k - 1074), so the smallest subnormal is one unit of digit 0 and 70
// digits hold 2^31 times the largest double with room to spare. Only the
// digits [lo_, hi_] can be nonzero, so sums of values of similar magnitude
// touch a handful of words. Nothing is allocated.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it, tests and fuzz targets too.
#include "strict_fp.h"
// clang-format on

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace drav::kernel {

// A sign with a magnitude rounded to double: |magnitude - |value|| is at most
// 2^-50 |value| + 2^-1073 (the second term for values in the subnormal range).
// magnitude is +inf when the value lies beyond the double range.
struct Estimate {
    int sign = 0;
    double magnitude = 0.0;
};

class ExactAccumulator {
   public:
    ExactAccumulator() {
        for (std::int64_t& d : digit_) {
            d = 0;
        }
    }

    void clear() {
        for (int k = lo_; k <= hi_; ++k) {
            digit_[k] = 0;
        }
        lo_ = kDigits;
        hi_ = -1;
        load_ = 0;
    }

    // v must be finite.
    void add(double v) { addScaled(Parts(v), false); }
    void subtract(double v) { addScaled(Parts(v), true); }

    // c * v exactly, for finite v and c < 2^32.
    void addMultiple(double v, std::uint64_t c) {
        const Parts d(v);
        if (d.mantissa == 0 || c == 0) {
            return;
        }
        // c * mantissa has up to 85 bits: split the mantissa so that each
        // product fits in 64.
        const std::uint64_t low = d.mantissa & 0xffffffffu;
        const std::uint64_t high = d.mantissa >> 32;
        addUnsigned(c * low, d.position, d.negative);
        addUnsigned(c * high, d.position + 32, d.negative);
        bump(2);
    }
    void subtractMultiple(double v, std::uint64_t c) { addMultiple(-v, c); }

    void add(const ExactAccumulator& o) { combine(o, 1); }
    void subtract(const ExactAccumulator& o) { combine(o, -1); }

    // The sign of the value, with its magnitude (see Estimate).
    Estimate estimate() {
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

   private:
    // A finite double as sign, integer mantissa and the position of its unit:
    // |v| = mantissa * 2^(position - 1074).
    struct Parts {
        explicit Parts(double v) {
            const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
            negative = (bits >> 63) != 0;
            const int biased = static_cast<int>((bits >> 52) & 0x7ff);
            mantissa = bits & ((std::uint64_t{1} << 52) - 1);
            if (biased > 0) {
                mantissa |= std::uint64_t{1} << 52;
                position = biased - 1;
            }
        }
        std::uint64_t mantissa;
        int position = 0;
        bool negative;
    };

    void addScaled(const Parts& d, bool flip) {
        if (d.mantissa != 0) {
            addUnsigned(d.mantissa, d.position, d.negative != flip);
            bump(1);
        }
    }

    static constexpr int kDigits = 70;
    static constexpr std::int64_t kBase = std::int64_t{1} << 32;
    // Normalize before any digit could pass 2^62 in magnitude: a unit of load
    // adds less than 2^32 to a digit (one added value, one normalized sum).
    static constexpr std::int64_t kMaxLoad = std::int64_t{1} << 29;

    void addUnsigned(std::uint64_t x, int position, bool negative) {
        if (x == 0) {
            return;
        }
        const int k = position >> 5;
        const int shift = position & 31;
        const std::uint64_t low = x << shift;
        const std::uint64_t high = shift == 0 ? 0 : x >> (64 - shift);
        const std::int64_t d0 = static_cast<std::int64_t>(low & 0xffffffffu);
        const std::int64_t d1 = static_cast<std::int64_t>(low >> 32);
        const std::int64_t d2 = static_cast<std::int64_t>(high);
        if (negative) {
            digit_[k] -= d0;
            digit_[k + 1] -= d1;
            digit_[k + 2] -= d2;
        } else {
            digit_[k] += d0;
            digit_[k + 1] += d1;
            digit_[k + 2] += d2;
        }
        widen(k, k + 2);
    }

    void combine(const ExactAccumulator& o, std::int64_t sign) {
        if (o.hi_ < o.lo_) {
            return;
        }
        for (int k = o.lo_; k <= o.hi_; ++k) {
            digit_[k] += sign * o.digit_[k];
        }
        widen(o.lo_, o.hi_);
        bump(o.load_);
    }

    void widen(int lo, int hi) {
        if (lo < lo_) {
            lo_ = lo;
        }
        if (hi > hi_) {
            hi_ = hi;
        }
    }

    void bump(std::int64_t load) {
        load_ += load;
        if (load_ >= kMaxLoad) {
            normalize();
        }
    }

    // Carries so that every digit below the top lies in [0, 2^32) and the top
    // digit in [-2^31, 2^31); then zero digits at both ends are dropped, so the
    // top digit is nonzero and its sign is the value's.
    void normalize() {
        if (hi_ < lo_) {
            return;
        }
        for (int k = lo_; k < hi_; ++k) {
            const std::int64_t carry = digit_[k] >> 32;  // floor division
            digit_[k] -= carry * kBase;
            digit_[k + 1] += carry;
        }
        while (digit_[hi_] >= kBase / 2 || digit_[hi_] < -kBase / 2) {
            const std::int64_t carry = (digit_[hi_] + kBase / 2) >> 32;
            digit_[hi_] -= carry * kBase;
            ++hi_;
            digit_[hi_] += carry;
        }
        while (hi_ >= lo_ && digit_[hi_] == 0) {
            --hi_;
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

    void negate() {
        for (int k = lo_; k <= hi_; ++k) {
            digit_[k] = -digit_[k];
        }
        normalize();
    }

    // For a normalized positive value: its three top digits, rounded twice,
    // and the digits below them cut off. Each rounding is within 2^-53 and
    // the cut within 2^-64 of the value.
    // Once zero digits are dropped, the top digit may be any value in [1, 2^32).
    double magnitudeOfPositive() const {
        const auto top = static_cast<std::uint64_t>(digit_[hi_]);
        const auto second = static_cast<std::uint64_t>(hi_ - 1 >= lo_ ? digit_[hi_ - 1] : 0);
        const auto third = static_cast<std::uint64_t>(hi_ - 2 >= lo_ ? digit_[hi_ - 2] : 0);
        const double upper = static_cast<double>((top << 32) | second);
        const double value = upper * 4294967296.0 + static_cast<double>(third);
        const int exponent = 32 * (hi_ - 2) - 1074;
        if (exponent >= -1022 && exponent <= 1023) {
            // A power of two built from its bits: exact, and cheaper than ldexp.
            const auto biased = static_cast<std::uint64_t>(exponent + 1023);
            return value * std::bit_cast<double>(biased << 52);
        }
        return std::ldexp(value, exponent);
    }

    std::int64_t digit_[kDigits];
    int lo_ = kDigits;
    int hi_ = -1;
    std::int64_t load_ = 0;
};

}  // namespace drav::kernel
