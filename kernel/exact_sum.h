// An exact sum of doubles: a fixed-size integer in units of 2^-1074, the
// smallest subnormal, wide enough for any sum of finite doubles and any
// integer multiple of one that a count of values can make, and scaled sums
// (addSum, addMultiple with a shift) as long as they stay below 2^1150. It lives on the
// stack (a few hundred bytes) and never allocates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace drav::kernel {

class ExactSum {
   public:
    // Adds or subtracts a finite double exactly.
    void add(double v);
    void subtract(double v);
    // Subtracts count * v exactly, for a finite v.
    void subtractMultiple(double v, std::uint64_t count);
    // Adds (or, negated, subtracts) count * v * 2^shift exactly, for a finite v
    // and shift >= 0.
    void addMultiple(double v, std::uint64_t count, int shift = 0, bool negated = false);
    // Adds (or subtracts) count units of 2^(shift - 1074).
    void addUnits(std::uint64_t count, int shift, bool negated = false);
    // Adds (or subtracts) factor * o * 2^shift exactly, for shift >= 0.
    void addSum(const ExactSum& o, std::uint64_t factor = 1, int shift = 0, bool negated = false);

    // -1, 0 or +1: the sign of the exact value.
    int sign();
    // The exact value divided by count (> 0), rounded once to the nearest
    // double, ties to even.
    double quotient(std::uint64_t count);

   private:
    // 32-bit digits, least significant first. Digits are kept in carry-save
    // form: each may grow past 32 bits between normalizations, which keeps
    // every add to a few digits with no carry chain.
    static constexpr int kDigits = 72;

    void addShifted(std::uint64_t magnitude, int shift, bool negative);
    void addScaled(double v, std::uint64_t factor, int shift, bool negative);
    // Carries every digit below the top one into [0, 2^32); the top digit
    // holds the sign.
    void normalize();

    std::int64_t digit_[kDigits] = {};
    int low_ = kDigits;          // lowest digit touched
    int high_ = 0;               // highest digit touched
    std::uint32_t pending_ = 0;  // adds since the last normalization
};

// Adds many doubles to an ExactSum at a few instructions each and without a
// branch on the data: each value's signed significand goes into a 64-bit bin
// for its exponent, and the bins go into the ExactSum every kBinAdds values,
// before any could overflow, and when the BinnedSum ends.
class BinnedSum {
   public:
    explicit BinnedSum(ExactSum& target) : target_(target) {}
    ~BinnedSum() { flush(); }
    BinnedSum(const BinnedSum&) = delete;
    BinnedSum& operator=(const BinnedSum&) = delete;

    // Adds v (finite) when take is true, and nothing otherwise.
    void add(double v, bool take) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
        auto significand =
            static_cast<std::int64_t>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                      (static_cast<std::uint64_t>(biased != 0) << 52));
        const auto negative = -static_cast<std::int64_t>(bits >> 63);  // 0 or -1
        significand = (significand ^ negative) - negative;
        significand &= -static_cast<std::int64_t>(take);
        bin_[biased] += significand;
        low_ = biased < low_ ? biased : low_;
        high_ = biased > high_ ? biased : high_;
        if (++pending_ == kBinAdds) {
            flush();
        }
    }

    void flush();

   private:
    // |significand| < 2^53, so a bin holds 2^10 of them within 2^63.
    static constexpr int kBinAdds = 1 << 10;
    static constexpr int kBins = 2048;

    ExactSum& target_;
    std::int64_t bin_[kBins] = {};
    int low_ = kBins;
    int high_ = -1;
    int pending_ = 0;
};

}  // namespace drav::kernel
