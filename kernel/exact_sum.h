// The exact accumulator of the kernel: an exact sum of doubles, for the
// accelerated search's proofs of a decision's sign and for the exact
// threshold and check of the fallback.
//
// Every finite double is an integer multiple of 2^-1074, the smallest
// subnormal, so a sum of them is an integer. It is held as signed 32-bit
// digits in 64-bit words, digit k weighing 2^(32k - 1074): 72 digits hold any
// sum of finite doubles, any integer multiple of one that a count of values
// can make, and scaled sums (addSum, addMultiple with a shift) as long as they
// stay below 2^1150. Digits are kept in carry-save form: each may grow past 32
// bits between normalizations, which keeps every add to three digits with no
// carry chain, and only the digits [lo_, hi_] are kept: the others are zero
// and hold whatever their words held (a digit is set to zero as the range
// grows over it), so sums of values of similar magnitude touch, make and copy
// a handful of words. It lives on the stack (a few hundred bytes) and never
// allocates.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it, tests and fuzz targets too.
#include "strict_fp.h"
// clang-format on

#include <cstddef>
#include <cstdint>
#include <limits>

#include "bit_cast.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRAV_EXACT_SUM_SSE2 1
#endif

namespace drav::kernel {

// A sign with a magnitude rounded to double: |magnitude - |value|| is at most
// 2^-50 |value| + 2^-1073 (the second term for values in the subnormal range).
// magnitude is +inf when the value lies beyond the double range.
struct Estimate {
    int sign = 0;
    double magnitude = 0.0;
};

class ExactSum {
   public:
    ExactSum() = default;
    // Copies the digits kept, and no others.
    ExactSum(const ExactSum& o) { *this = o; }
    ExactSum& operator=(const ExactSum& o) {
        lo_ = o.lo_;
        hi_ = o.hi_;
        load_ = o.load_;
        for (int k = lo_; k <= hi_; ++k) {
            digit_[k] = o.digit_[k];
        }
        return *this;
    }

    // Back to zero.
    void clear() {
        lo_ = kDigits;
        hi_ = -1;
        load_ = 0;
    }

    // Adds or subtracts a finite double exactly.
    void add(double v) { addDouble(v, false); }
    void subtract(double v) { addDouble(v, true); }
    // Adds (or, negated, subtracts) count * v * 2^shift exactly, for a finite v
    // and shift >= 0.
    void addMultiple(double v, std::uint64_t count, int shift = 0, bool negated = false);
    // Subtracts count * v exactly, for a finite v.
    void subtractMultiple(double v, std::uint64_t count) { addMultiple(v, count, 0, true); }
    // Adds (or subtracts) count units of 2^(shift - 1074).
    void addUnits(std::uint64_t count, int shift, bool negated = false) {
        addUnsigned(count, shift, negated);
        bump(1);
    }
    // Adds or subtracts another sum, digit by digit.
    void add(const ExactSum& o) { combine(o, 1); }
    void subtract(const ExactSum& o) { combine(o, -1); }
    // Adds (or subtracts) factor * o * 2^shift exactly, for shift >= 0.
    void addSum(const ExactSum& o, std::uint64_t factor = 1, int shift = 0, bool negated = false);

    // -1, 0 or +1: the sign of the exact value.
    int sign();
    // The sign of the value, with its magnitude (see Estimate).
    Estimate estimate();
    // The exact value divided by count (> 0), rounded once to the nearest
    // double, ties to even.
    double quotient(std::uint64_t count);

   private:
    static constexpr int kDigits = 72;
    static constexpr std::int64_t kBase = std::int64_t{1} << 32;
    // Normalize before any digit could pass 2^62 in magnitude: a unit of load
    // adds less than 2^32 to a digit (one added magnitude below 2^64, or one
    // normalized sum).
    static constexpr std::int64_t kMaxLoad = std::int64_t{1} << 29;

    // A finite double as sign, integer significand and the position of its
    // unit: |v| = significand * 2^(position - 1074).
    void addDouble(double v, bool flip) {
        const std::uint64_t bits = drav::kernel::bitCast<std::uint64_t>(v);
        const int biased = static_cast<int>((bits >> 52) & 0x7ff);
        std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
        int position = 0;
        if (biased > 0) {
            significand |= std::uint64_t{1} << 52;
            position = biased - 1;
        }
        if (significand != 0) {
            addUnsigned(significand, position, ((bits >> 63) != 0) != flip);
            bump(1);
        }
    }

    // Adds (or subtracts) x * 2^(position - 1074), spread over three digits.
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
        widen(k, k + 2);
        if (negative) {
            digit_[k] -= d0;
            digit_[k + 1] -= d1;
            digit_[k + 2] -= d2;
        } else {
            digit_[k] += d0;
            digit_[k + 1] += d1;
            digit_[k + 2] += d2;
        }
    }

    void combine(const ExactSum& o, std::int64_t sign) {
        if (o.hi_ < o.lo_) {
            return;
        }
        widen(o.lo_, o.hi_);
        for (int k = o.lo_; k <= o.hi_; ++k) {
            digit_[k] += sign * o.digit_[k];
        }
        bump(o.load_);
    }

    // Keeps the digits [lo, hi] too, the new ones zero (every digit between
    // the kept ones and them, where the range was empty only [lo, hi]).
    void widen(int lo, int hi) {
        if (hi_ < lo_) {
            for (int k = lo; k <= hi; ++k) {
                digit_[k] = 0;
            }
            lo_ = lo;
            hi_ = hi;
            return;
        }
        if (lo < lo_) {
            for (int k = lo; k < lo_; ++k) {
                digit_[k] = 0;
            }
            lo_ = lo;
        }
        if (hi > hi_) {
            for (int k = hi_ + 1; k <= hi; ++k) {
                digit_[k] = 0;
            }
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
    // digit in (-2^32, 2^32); then the top is lowered to the highest digit
    // that matters and zero digits at the bottom are dropped, so the top digit
    // is nonzero and its sign is the value's.
    void normalize();
    void negate();
    double magnitudeOfPositive() const;

    std::int64_t digit_[kDigits];  // only [lo_, hi_] are read
    int lo_ = kDigits;             // the lowest digit kept
    int hi_ = -1;                  // the highest digit kept
    std::int64_t load_ = 0;
};

// Adds many doubles to an ExactSum at a few instructions each and without a
// branch on the data: each value's signed significand goes into a 64-bit bin
// for its exponent, and the bins go into the ExactSum every kBinAdds values,
// before any could overflow, when the sum goes to another ExactSum, and when
// the BinnedSum ends. Its bins (32 KiB) are cleared once, when it is made:
// flushing clears only those it touched, so one BinnedSum for many sums costs
// that once.
class BinnedSum {
   public:
    explicit BinnedSum(ExactSum& target) : target_(&target) {}
    ~BinnedSum() { flush(); }
    BinnedSum(const BinnedSum&) = delete;
    BinnedSum& operator=(const BinnedSum&) = delete;

    // Adds v (finite) when take is true, and nothing otherwise.
    void add(double v, bool take) {
        const int biased = exponentOf(v);
        bin_[0][biased] += takenSignificand(v, biased, take);
        low_ = biased < low_ ? biased : low_;
        high_ = biased > high_ ? biased : high_;
        if (++pending_ == kBinAdds) {
            flush();
        }
    }

#ifdef DRAV_EXACT_SUM_SSE2
    // Adds the values of pairAt(k, take) for every k below pairs, the pair
    // of values 2k and 2k + 1 in one register, those whose lane of the mask
    // take it sets to all ones; pairAt, an object that can be copied and
    // assigned, may keep state of its own, and ends as the last call left it.
    // Its state and the sum's stay in registers through a block of values
    // (both are copied there: nothing a bin's add writes can alias them);
    // significands and exponents are taken two at a time, the two lanes go
    // into sets of bins of their own (so that values of one exponent in a row
    // do not each wait on the last one's add), and the bins that may hold
    // something follow from the least and the largest magnitude taken.
    template <class PairAt>
    void addPairs(std::size_t pairs, PairAt& pairAtOut) {
        flush();
        PairAt pairAt = pairAtOut;
        const __m128i fraction = _mm_set1_epi64x((std::int64_t{1} << 52) - 1);
        const __m128i unit = _mm_set1_epi64x(std::int64_t{1} << 52);
        const __m128i exponentMask = _mm_set1_epi64x(0x7ff);
        const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        const __m128d smallestNormal = _mm_set1_pd(0x1p-1022);
        const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
        std::int64_t* even = bin_[0];
        std::int64_t* odd = bin_[1];
        std::size_t k = 0;
        while (k < pairs) {
            const std::size_t end = pairs - k > kBinAdds ? k + kBinAdds : pairs;
            __m128d least = infinity;
            __m128d largest = _mm_setzero_pd();
            for (; k < end; ++k) {
                __m128d take;
                const __m128d v = pairAt(k, take);
                const __m128i bits = _mm_castpd_si128(v);
                const __m128d magnitude = _mm_and_pd(v, magnitudeMask);
                const __m128i exponent = _mm_and_si128(_mm_srli_epi64(bits, 52), exponentMask);
                // The implicit bit of a normal value; a subnormal's exponent
                // field is 0 and its unit that of the least normal exponent.
                const __m128i implicit =
                    _mm_and_si128(_mm_castpd_si128(_mm_cmpge_pd(magnitude, smallestNormal)), unit);
                const __m128i negative = _mm_castpd_si128(_mm_cmplt_pd(v, _mm_setzero_pd()));
                __m128i significand = _mm_or_si128(_mm_and_si128(bits, fraction), implicit);
                significand = _mm_sub_epi64(_mm_xor_si128(significand, negative), negative);
                significand = _mm_and_si128(significand, _mm_castpd_si128(take));
                even[_mm_cvtsi128_si32(exponent)] += _mm_cvtsi128_si64(significand);
                odd[_mm_cvtsi128_si32(_mm_srli_si128(exponent, 8))] +=
                    _mm_cvtsi128_si64(_mm_unpackhi_epi64(significand, significand));
                const __m128d taken = _mm_and_pd(take, magnitude);
                largest = _mm_max_pd(largest, taken);
                least = _mm_min_pd(least, _mm_or_pd(taken, _mm_andnot_pd(take, infinity)));
            }
            // Magnitudes order as their exponents do.
            least = _mm_min_pd(least, _mm_unpackhi_pd(least, least));
            largest = _mm_max_pd(largest, _mm_unpackhi_pd(largest, largest));
            low_ = exponentOf(_mm_cvtsd_f64(least));
            high_ = exponentOf(_mm_cvtsd_f64(largest));
            flush();
        }
        pairAtOut = pairAt;
    }
#endif

    void flush();
    // Flushes, and adds what comes from here on to target instead.
    void sumInto(ExactSum& target) {
        flush();
        target_ = &target;
    }

   private:
    // |significand| < 2^53, so a bin holds 2^10 of them within 2^63.
    static constexpr std::size_t kBinAdds = 1 << 10;
    static constexpr int kBins = 2048;

    static int exponentOf(double v) {
        return static_cast<int>((drav::kernel::bitCast<std::uint64_t>(v) >> 52) & 0x7ff);
    }
    // v's significand with v's sign, in units of its exponent's bin; 0 unless take.
    static std::int64_t takenSignificand(double v, int biased, bool take) {
        const auto bits = drav::kernel::bitCast<std::uint64_t>(v);
        auto significand =
            static_cast<std::int64_t>((bits & ((std::uint64_t{1} << 52) - 1)) |
                                      (static_cast<std::uint64_t>(biased != 0) << 52));
        const auto negative = -static_cast<std::int64_t>(bits >> 63);  // 0 or -1
        significand = (significand ^ negative) - negative;
        return significand & -static_cast<std::int64_t>(take);
    }

    ExactSum* target_;
    std::int64_t bin_[2][kBins] = {};
    int low_ = kBins;
    int high_ = -1;
    std::size_t pending_ = 0;
};

}  // namespace drav::kernel
