// An exact sum of doubles: a fixed-size integer in units of 2^-1074, the
// smallest subnormal, wide enough for any sum of finite doubles and any
// integer multiple of one that a count of values can make. It lives on the
// stack (a few hundred bytes) and never allocates.
#pragma once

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

}  // namespace drav::kernel
