// The exact check.
//
// With tau* = S / K exact and delta = tau* - tau, an output written with tau
// errs by:
//   - an active value (a > tau*, or b < tau*) with a positive output: its
//     rounding error r (the double o - (a - tau), or o - (tau - b), that
//     two-sum gives exactly) plus delta on the first side, r - delta on the
//     second;
//   - an active value whose output is zero: a - tau* (or tau* - b);
//   - a value that is not active: its output.
// So one pass finds the few extremes that decide (the largest and smallest r,
// the largest clipped a, the smallest clipped b, the largest inactive output),
// and each extreme is held to the bound in exact arithmetic, multiplied
// through by K and by 2^(kBoundRelativeShift + 1), so that every term is an
// integer number of units of 2^-1074.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "accuracy_bound.h"
#include "bit_cast.h"
#include "exact_check.h"
#include "processor.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRAV_EXACT_CHECK_SSE2 1
#endif

#if defined(DRAV_EXACT_CHECK_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DRAV_EXACT_CHECK_AVX2 1
#endif

namespace drav::kernel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kLargest = std::numeric_limits<double>::max();

// The bound, times 2^scale: 2 (k + 2) M + 2^absoluteUnits units.
constexpr int kScale = kBoundRelativeShift + 1;
constexpr int kAbsoluteUnits = kBoundAbsoluteExponent + kScale + 1074;
static_assert(kAbsoluteUnits >= 0, "the bound's absolute part must be a whole number of units");

// The rounding error of a + b as a double, o - (a + b) for o = fl(a + b):
// exact (two-sum) for finite a, b and o.
inline double roundingError(double a, double b, double o) {
    const double bPart = o - a;
    const double aPart = o - bPart;
    const double error = (a - aPart) + (b - bPart);  // (a + b) - o
    return -error;
}

// v where when holds, otherwise instead; by masks, not a branch.
inline double only(bool when, double v, double instead) {
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(when);
    return drav::kernel::bitCast<double>((drav::kernel::bitCast<std::uint64_t>(v) & mask) |
                                         (drav::kernel::bitCast<std::uint64_t>(instead) & ~mask));
}
// The larger (smaller) of a and b, b where either is NaN: maxsd and minsd.
inline double largerOf(double a, double b) { return a > b ? a : b; }
inline double smallerOf(double a, double b) { return a < b ? a : b; }

// What the pass finds; -inf stands for "no such value".
struct Extremes {
    Count active = 0;
    double largestA = -kInf;  // of all a, and
    double smallestB = kInf;  // of all b: the interval of zero thresholds
    double up = -kInf;        // largest r on the first side, -r on the second
    double down = -kInf;      // largest -r on the first side, r on the second
    double clippedA = -kInf;  // largest active a with output zero
    double clippedB = kInf;   // smallest active b with output zero
    double inactive = -kInf;  // largest output of a value not active
    bool infinite = false;    // an output overflowed
};

// One value and its output, into the extremes. Without branches on the data:
// which values are active, and whose output is positive, follows no pattern
// the processor could learn. A value that does not take part stands as -inf
// (+inf for the smallest) in the comparison.
template <bool firstSide>
inline void scanOne(double in, double o, double tau, double tauStar, bool activeAtStar,
                    Extremes& e) {
    const double v = firstSide ? in : -0.0 - in;  // a = p, b = -q
    const bool isActive = (firstSide ? v > tauStar : v < tauStar) | ((v == tauStar) & activeAtStar);
    const bool positive = o > 0.0;
    e.active += isActive;
    e.infinite |= !(o <= kLargest);
    // o - (a - tau) on the first side, o - (tau - b) on the second.
    const double r = roundingError(in, firstSide ? -tau : tau, o);
    const double up = firstSide ? r : -r;
    if (firstSide) {
        e.largestA = largerOf(e.largestA, v);
        e.clippedA = largerOf(e.clippedA, only(isActive & !positive, v, -kInf));
    } else {
        e.smallestB = smallerOf(e.smallestB, v);
        e.clippedB = smallerOf(e.clippedB, only(isActive & !positive, v, kInf));
    }
    e.up = largerOf(e.up, only(isActive & positive, up, -kInf));
    e.down = largerOf(e.down, only(isActive & positive, -up, -kInf));
    e.inactive = largerOf(e.inactive, only(!isActive, o, -kInf));
}

#ifdef DRAV_EXACT_CHECK_SSE2

// A register's lanes of an extreme, stored, into its value so far: the larger
// or the smaller.
inline void foldLanes(const double* lanes, int count, bool larger, double& into) {
    for (int k = 0; k < count; ++k) {
        into = larger ? largerOf(into, lanes[k]) : smallerOf(into, lanes[k]);
    }
}

inline __m128d onlyPd(__m128d when, __m128d v, __m128d instead) {
    return _mm_or_pd(_mm_and_pd(when, v), _mm_andnot_pd(when, instead));
}

// scanOne for two values at a time; the extremes do not depend on the order.
template <bool firstSide>
void scanSide(const double* in, const double* out, Count len, double tau, double tauStar,
              bool activeAtStar, Extremes& e) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d inf = _mm_set1_pd(kInf);
    const __m128d negInf = _mm_set1_pd(-kInf);
    const __m128d zero = _mm_setzero_pd();
    const __m128d largest = _mm_set1_pd(kLargest);
    const __m128d star = _mm_set1_pd(tauStar);
    const __m128d atStar = _mm_castsi128_pd(_mm_set1_epi64x(activeAtStar ? -1 : 0));
    const __m128d other = _mm_set1_pd(firstSide ? -tau : tau);
    __m128d extreme = firstSide ? negInf : inf;  // largest a or smallest b
    __m128d clipped = firstSide ? negInf : inf;
    __m128d up = negInf;
    __m128d down = negInf;
    __m128d inactive = negInf;
    __m128d infinite = zero;
    __m128i active = _mm_setzero_si128();
    const Count pairs = len - len % 2;
    for (Count i = 0; i < pairs; i += 2) {
        const __m128d raw = _mm_loadu_pd(in + i);
        const __m128d o = _mm_loadu_pd(out + i);
        const __m128d v = firstSide ? raw : _mm_xor_pd(raw, sign);  // -0.0 - q flips the sign
        const __m128d isActive =
            _mm_or_pd(firstSide ? _mm_cmpgt_pd(v, star) : _mm_cmplt_pd(v, star),
                      _mm_and_pd(_mm_cmpeq_pd(v, star), atStar));
        const __m128d positive = _mm_cmpgt_pd(o, zero);
        active = _mm_sub_epi64(active, _mm_castpd_si128(isActive));
        infinite = _mm_or_pd(infinite, _mm_cmpnle_pd(o, largest));
        // Two-sum of raw and other, o its rounded sum: r = o - (raw + other).
        const __m128d otherPart = _mm_sub_pd(o, raw);
        const __m128d rawPart = _mm_sub_pd(o, otherPart);
        const __m128d error = _mm_add_pd(_mm_sub_pd(raw, rawPart), _mm_sub_pd(other, otherPart));
        const __m128d r = _mm_xor_pd(error, sign);
        const __m128d upHere = firstSide ? r : error;
        const __m128d taking = _mm_and_pd(isActive, positive);
        extreme = firstSide ? _mm_max_pd(extreme, v) : _mm_min_pd(extreme, v);
        const __m128d clippedHere =
            onlyPd(_mm_andnot_pd(positive, isActive), v, firstSide ? negInf : inf);
        clipped = firstSide ? _mm_max_pd(clipped, clippedHere) : _mm_min_pd(clipped, clippedHere);
        up = _mm_max_pd(up, onlyPd(taking, upHere, negInf));
        down = _mm_max_pd(down, onlyPd(taking, _mm_xor_pd(upHere, sign), negInf));
        inactive = _mm_max_pd(inactive, onlyPd(isActive, negInf, o));
    }
    alignas(16) double lanes[2];
    const auto fold = [&](__m128d lane, bool larger, double& into) {
        _mm_store_pd(lanes, lane);
        foldLanes(lanes, 2, larger, into);
    };
    fold(extreme, firstSide, firstSide ? e.largestA : e.smallestB);
    fold(clipped, firstSide, firstSide ? e.clippedA : e.clippedB);
    fold(up, true, e.up);
    fold(down, true, e.down);
    fold(inactive, true, e.inactive);
    alignas(16) std::uint64_t counts[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), active);
    e.active += counts[0] + counts[1];
    e.infinite |= _mm_movemask_pd(infinite) != 0;
    for (Count i = pairs; i < len; ++i) {
        scanOne<firstSide>(in[i], out[i], tau, tauStar, activeAtStar, e);
    }
}

#ifdef DRAV_EXACT_CHECK_AVX2

__attribute__((target("avx2"))) inline __m256d onlyQuad(__m256d when, __m256d v, __m256d instead) {
    return _mm256_blendv_pd(instead, v, when);
}

// The four lanes of an extreme into its value so far.
__attribute__((target("avx2"))) inline void foldQuad(__m256d lane, bool larger, double& into) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, lane);
    foldLanes(lanes, 4, larger, into);
}

// The SSE2 scan four values at a time, for processors with AVX2: the same
// extremes, which do not depend on how the values are grouped.
template <bool firstSide>
__attribute__((target("avx2"))) void scanQuads(const double* in, const double* out, Count len,
                                               double tau, double tauStar, bool activeAtStar,
                                               Extremes& e) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d inf = _mm256_set1_pd(kInf);
    const __m256d negInf = _mm256_set1_pd(-kInf);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d largest = _mm256_set1_pd(kLargest);
    const __m256d star = _mm256_set1_pd(tauStar);
    const __m256d atStar = _mm256_castsi256_pd(_mm256_set1_epi64x(activeAtStar ? -1 : 0));
    const __m256d other = _mm256_set1_pd(firstSide ? -tau : tau);
    __m256d extreme = firstSide ? negInf : inf;
    __m256d clipped = firstSide ? negInf : inf;
    __m256d up = negInf;
    __m256d down = negInf;
    __m256d inactive = negInf;
    __m256d infinite = zero;
    __m256i active = _mm256_setzero_si256();
    const Count quads = len - len % 4;
    for (Count i = 0; i < quads; i += 4) {
        const __m256d raw = _mm256_loadu_pd(in + i);
        const __m256d o = _mm256_loadu_pd(out + i);
        const __m256d v = firstSide ? raw : _mm256_xor_pd(raw, sign);
        const __m256d isActive =
            _mm256_or_pd(_mm256_cmp_pd(v, star, firstSide ? _CMP_GT_OQ : _CMP_LT_OQ),
                         _mm256_and_pd(_mm256_cmp_pd(v, star, _CMP_EQ_OQ), atStar));
        const __m256d positive = _mm256_cmp_pd(o, zero, _CMP_GT_OQ);
        active = _mm256_sub_epi64(active, _mm256_castpd_si256(isActive));
        infinite = _mm256_or_pd(infinite, _mm256_cmp_pd(o, largest, _CMP_NLE_UQ));
        const __m256d otherPart = _mm256_sub_pd(o, raw);
        const __m256d rawPart = _mm256_sub_pd(o, otherPart);
        const __m256d error =
            _mm256_add_pd(_mm256_sub_pd(raw, rawPart), _mm256_sub_pd(other, otherPart));
        const __m256d r = _mm256_xor_pd(error, sign);
        const __m256d upHere = firstSide ? r : error;
        const __m256d taking = _mm256_and_pd(isActive, positive);
        extreme = firstSide ? _mm256_max_pd(extreme, v) : _mm256_min_pd(extreme, v);
        const __m256d clippedHere =
            onlyQuad(_mm256_andnot_pd(positive, isActive), v, firstSide ? negInf : inf);
        clipped =
            firstSide ? _mm256_max_pd(clipped, clippedHere) : _mm256_min_pd(clipped, clippedHere);
        up = _mm256_max_pd(up, onlyQuad(taking, upHere, negInf));
        down = _mm256_max_pd(down, onlyQuad(taking, _mm256_xor_pd(upHere, sign), negInf));
        inactive = _mm256_max_pd(inactive, onlyQuad(isActive, negInf, o));
    }
    foldQuad(extreme, firstSide, firstSide ? e.largestA : e.smallestB);
    foldQuad(clipped, firstSide, firstSide ? e.clippedA : e.clippedB);
    foldQuad(up, true, e.up);
    foldQuad(down, true, e.down);
    foldQuad(inactive, true, e.inactive);
    alignas(32) std::uint64_t counts[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), active);
    e.active += counts[0] + counts[1] + counts[2] + counts[3];
    e.infinite |= _mm256_movemask_pd(infinite) != 0;
    for (Count i = quads; i < len; ++i) {
        scanOne<firstSide>(in[i], out[i], tau, tauStar, activeAtStar, e);
    }
}

#endif

#else

template <bool firstSide>
void scanSide(const double* in, const double* out, Count len, double tau, double tauStar,
              bool activeAtStar, Extremes& e) {
    for (Count i = 0; i < len; ++i) {
        scanOne<firstSide>(in[i], out[i], tau, tauStar, activeAtStar, e);
    }
}

#endif

// One side's scan: four values at a time where the processor has AVX2, two
// where it has SSE2, else one.
template <bool firstSide>
void scan(const double* in, const double* out, Count len, double tau, double tauStar,
          bool activeAtStar, bool avx2, Extremes& e) {
#ifdef DRAV_EXACT_CHECK_AVX2
    if (avx2) {
        scanQuads<firstSide>(in, out, len, tau, tauStar, activeAtStar, e);
        return;
    }
#endif
    (void)avx2;
    scanSide<firstSide>(in, out, len, tau, tauStar, activeAtStar, e);
}

// Values scanned between looks at the extremes: few at first, so that a
// small call whose outputs are far off stops soon too, then twice as many
// each look up to kBlock, so that the looks cost nothing on long calls.
constexpr Count kFirstBlock = 256;
constexpr Count kBlock = 8192;

// The blocks of a scan over both sides, one growing length for both.
class Blocks {
   public:
    // The next block of a side of len values from position from on.
    Count next(Count from, Count len) {
        const Count block = len - from < size_ ? len - from : size_;
        size_ = size_ < kBlock ? 2 * size_ : kBlock;
        return block;
    }

   private:
    Count size_ = kFirstBlock;
};

// Whether the extremes found so far already put an active output outside the
// bound, judged in floating point with margins wide enough for every rounding
// involved: an error of up + delta (or down - delta) well above the largest
// the bound can be. delta = tau* - tau, and tau*'s rounding is within the margin.
class ClearlyOutside {
   public:
    // An infinite tauStar stands for one side empty: every exact output is
    // zero, and M is the largest magnitude among the values with a positive
    // output (the threshold nearest zero that gives all zeros is the side's
    // largest a, or least b, where it lies beyond zero, and that value has a
    // positive output whenever any value does).
    ClearlyOutside(Count k, double largest, double tau, double tauStar)
        : k_(k), tau_(tau), tauStar_(tauStar) {
        const double magnitude =
            std::isfinite(tauStar) && std::fabs(tauStar) > largest ? std::fabs(tauStar) : largest;
        bound_ = static_cast<double>(k + 2) * magnitude * 0x1p-48 * (1.0 + 0x1p-30) + 0x1p-1060;
    }
    // With one side empty, whether the outputs' mean, from their sum, lies
    // clearly above the bound, so that some output does: above twice it (a
    // sum of outputs, all of one sign, is within 2^-12 of the exact one up to
    // 2^40 of them).
    bool byMean(double sum) const {
        return std::isinf(tauStar_) && k_ > 0 && k_ < (Count{1} << 40) && std::isfinite(sum) &&
               std::isfinite(bound_) && sum / static_cast<double>(k_) > 2.0 * bound_;
    }
    bool operator()(const Extremes& e) const {
        const double delta = tauStar_ - tau_;
        const double slack = (std::fabs(tauStar_) + std::fabs(tau_) + std::fabs(delta)) * 0x1p-50 +
                             (std::fabs(e.up) + std::fabs(e.down)) * 0x1p-50 + 0x1p-1060;
        const bool up = e.up > -kInf && (e.up + delta) - slack > bound_;
        const bool down = e.down > -kInf && (e.down - delta) - slack > bound_;
        return (up || down) && std::isfinite(bound_) && std::isfinite(slack);
    }

   private:
    Count k_;
    double tau_;
    double tauStar_;
    double bound_;
};

// K |error| <= K B for each extreme, K B = (k + 2) 2^-48 K M* + K 2^-1075.
class Bound {
   public:
    // kM: K M* exactly.
    Bound(Count k, Count count, const ExactSum& kM) : k_(k), count_(count), kM_(kM) {}

    // Whether kError / K <= B.
    bool holds(const ExactSum& kError) const {
        ExactSum t;
        t.addSum(kError, 1, kScale);
        t.addSum(kM_, 2 * (static_cast<std::uint64_t>(k_) + 2), 0, true);
        t.addUnits(count_, kAbsoluteUnits, true);
        return t.sign() <= 0;
    }

   private:
    Count k_;
    Count count_;
    ExactSum kM_;
};

ExactSum timesCount(double v, Count count) {
    ExactSum s;
    s.addMultiple(v, count);
    return s;
}

}  // namespace

bool withinBoundExactly(const double* p, const double* q, const double* x, const double* y, Count m,
                        Count n, double tau, const SideBalance& first, const SideBalance& second,
                        const ExactThreshold& exact) {
    return withinBoundExactly(p, q, x, y, m, n, tau, first, second, exact, processorHasAvx2());
}

bool withinBoundExactly(const double* p, const double* q, const double* x, const double* y, Count m,
                        Count n, double tau, const SideBalance& first, const SideBalance& second,
                        const ExactThreshold& exact, bool avx2) {
    const double tauStar = exact.tau;  // rounded; exact.offset tells which way tau* lies
    Extremes e;
    // An a (b) equal to the rounded tau* is active when tau* lies below (above) it.
    const Count k = first.positives + second.positives;
    const double largest = first.largest > second.largest ? first.largest : second.largest;
    // Block by block, so that outputs far outside the bound (tau far from
    // tau*, as after a sentinel) end the pass early; the exact decisions
    // below settle every other case.
    const ClearlyOutside outside(k, largest, tau, tauStar);
    if (outside.byMean(first.sum + second.sum)) {
        return false;
    }
    Blocks blocks;
    const auto clearlyOutside = [&](auto firstSide, const double* in, const double* out,
                                    Count len) {
        for (Count i = 0; i < len;) {
            const Count block = blocks.next(i, len);
            scan<firstSide()>(in + i, out + i, block, tau, tauStar,
                              firstSide() ? exact.offset < 0 : exact.offset > 0, avx2, e);
            i += block;
            if (outside(e)) {
                return true;
            }
        }
        return false;
    };
    if (clearlyOutside(std::true_type{}, p, x, m) || clearlyOutside(std::false_type{}, q, y, n)) {
        return false;
    }
    if (e.infinite || !(e.inactive <= kLargest)) {
        return false;
    }

    if (e.active == 0) {
        // Every exact output is zero, and every threshold between the largest
        // a and the smallest b gives that; M takes the one nearest zero.
        double nearestZero = 0.0;
        nearestZero = e.largestA > nearestZero ? e.largestA : nearestZero;
        nearestZero = e.smallestB < nearestZero ? e.smallestB : nearestZero;
        const double magnitude =
            std::fabs(nearestZero) > largest ? std::fabs(nearestZero) : largest;
        if (!(e.inactive > 0.0)) {
            return true;  // every output is zero too
        }
        return Bound(k, 1, timesCount(magnitude, 1)).holds(timesCount(e.inactive, 1));
    }

    // K M* = max(|S|, K V).
    const Count count = exact.count;
    ExactSum sum = exact.sum;
    ExactSum absSum;
    absSum.addSum(sum, 1, 0, sum.sign() < 0);
    ExactSum kV = timesCount(largest, count);
    ExactSum larger = absSum;
    larger.addSum(kV, 1, 0, true);
    const Bound bound(k, count, larger.sign() >= 0 ? absSum : kV);

    // K (delta + up) = S - K tau + K up, and K (-delta + down).
    if (e.up > -kInf) {
        ExactSum t = sum;
        t.addMultiple(tau, count, 0, true);
        t.addMultiple(e.up, count);
        if (!bound.holds(t)) {
            return false;
        }
        ExactSum u;
        u.addSum(sum, 1, 0, true);
        u.addMultiple(tau, count);
        u.addMultiple(e.down, count);
        if (!bound.holds(u)) {
            return false;
        }
    }
    // K (a - tau*) = K a - S, and K (tau* - b) = S - K b.
    if (e.clippedA > -kInf) {
        ExactSum t = timesCount(e.clippedA, count);
        t.addSum(sum, 1, 0, true);
        if (!bound.holds(t)) {
            return false;
        }
    }
    if (e.clippedB < kInf) {
        ExactSum t = sum;
        t.addMultiple(e.clippedB, count, 0, true);
        if (!bound.holds(t)) {
            return false;
        }
    }
    return !(e.inactive > 0.0) || bound.holds(timesCount(e.inactive, count));
}

}  // namespace drav::kernel
