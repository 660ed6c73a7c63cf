// The peers of the kernel.
//
// All of them solve the same problem. With a = p and b = -q,
//   F(t) = sum(max(a - t, 0)) - sum(max(t - b, 0))
// never increases, and tau is its root:
//   tau = (sum(A) + sum(B)) / (|A| + |B|),   A = {a > tau}, B = {b < tau}.

#include "peers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "bit_cast.h"
#include "host_allocator.h"
#include "output_pass.h"
#include "plain_search.h"
#include "search_rule.h"
#include "threshold_clip.h"

// GCC and Clang compile single functions for AVX2, picked at run time.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DRAV_PEERS_AVX2 1
#endif

namespace drav::bench {
namespace {

// Scratch fresh from malloc, released at the end of the call.
class Fresh {
   public:
    explicit Fresh(std::size_t count)
        : data_(
              static_cast<double*>(std::malloc(std::max<std::size_t>(count, 1) * sizeof(double)))) {
        if (data_ == nullptr) {
            std::abort();
        }
    }
    ~Fresh() { std::free(data_); }
    Fresh(const Fresh&) = delete;
    Fresh& operator=(const Fresh&) = delete;
    double* get() const { return data_; }

   private:
    double* data_;
};

// v where `keep`, +0.0 elsewhere, chosen by a mask: written as a choice, the
// compiler branches on it.
double maskedBy(double v, bool keep) {
    return drav::kernel::bitCast<double>(drav::kernel::bitCast<std::uint64_t>(v) &
                                         -std::uint64_t{keep});
}

// The value, negated where `negate` (b = -q read from q).
template <bool negate>
double read(const double* values, std::size_t k) {
    return negate ? -values[k] : values[k];
}

// The kernel's own output pass, which also takes the sums its accuracy check
// reads. Every method writes its outputs with it, so that the columns differ
// only in how they find the threshold.
void clip(const Call& c, double tau, double* x, double* y) {
    drav::kernel::clipFirstVectorized(c.p, x, c.m, tau);
    drav::kernel::clipSecondVectorized(c.q, y, c.n, tau);
}

// Neumaier's compensated sum: each addition's rounding error, carried in a
// second sum, whatever the terms' magnitudes.
struct CompensatedSum {
    double sum = 0.0;
    double error = 0.0;
    void add(double v) {
        const double t = sum + v;
        error += std::fabs(sum) >= std::fabs(v) ? (sum - t) + v : (v - t) + sum;
        sum = t;
    }
    double value() const { return sum + error; }
};

}  // namespace

double kernel(const Call& c, double* x, double* y) {
    thresholdClip(c.p, c.q, x, y, c.m, c.n);
    return std::numeric_limits<double>::quiet_NaN();
}

double outputPass(const Call& c, double* x, double* y) {
    clip(c, c.tau, x, y);
    return c.tau;
}

double copyFloor(const Call& c, double* x, double* y) {
    std::memcpy(x, c.p, c.m * sizeof(double));
    std::memcpy(y, c.q, c.n * sizeof(double));
    return std::numeric_limits<double>::quiet_NaN();
}

double plainReference(const Call& c, double* x, double* y) {
    using namespace drav::kernel;
    const Scratch s{static_cast<double*>(mxMalloc(c.m * sizeof(double))),
                    static_cast<double*>(mxMalloc(c.m * sizeof(double))),
                    static_cast<double*>(mxMalloc(c.n * sizeof(double))),
                    static_cast<double*>(mxMalloc(c.n * sizeof(double)))};
    const double tau = threshold(plainSearch(c.p, c.q, c.m, c.n, s), c.n);
    clip(c, tau, x, y);
    mxFree(s.firstAbove);
    mxFree(s.firstBelow);
    mxFree(s.secondAbove);
    mxFree(s.secondBelow);
    return tau;
}

// Sweeps t down over the breakpoints of both sides, largest first. Between two
// breakpoints F(t) = (s1 - k1 t) - (k2 t - s2), with k1 values of a above t (sum
// s1) and k2 values of b below it (sum s2); its root there is
// (s1 + s2) / (k1 + k2), and the first piece whose root lies on it holds tau.
//
// a is sorted descending and b ascending, and both sums are sums of the values
// in their sorted order from the end the sweep does not reach first: s1 grows
// as a value of a joins, and s2 is read from the prefix sums of b, never
// lowered by taking a value out. A sum that took every b first and then gave
// back the large ones would keep their rounding: with q masked at -1e15 (b =
// 1e15) that error alone is about 1e15 eps per masked value, and moved tau in
// the third digit with one masked value in 10^6 and in the first with 1%.
//
// Those sums only choose the piece. Its tau is then taken from compensated
// sums of the values of A and B: the running sums of sorted values carry an
// error that grows with their count (tau off by 1e-11 relative at 10^6
// Gaussian values, 1e-9 at 10^7), too much for the method the others are
// checked against.
namespace {

double sortCore(const Call& c, double* x, double* y) {
    const Fresh aScratch(c.m);
    const Fresh bScratch(c.n);
    const Fresh prefixScratch(c.n + 1);
    double* a = aScratch.get();
    double* b = bScratch.get();
    double* below = prefixScratch.get();  // below[k]: the sum of the k smallest b
    std::copy(c.p, c.p + c.m, a);         // (memcpy may not take the null p of an empty side)
    for (std::size_t j = 0; j < c.n; ++j) {
        b[j] = -c.q[j];
    }
    std::sort(a, a + c.m, std::greater<>());
    std::sort(b, b + c.n);
    below[0] = 0.0;
    for (std::size_t j = 0; j < c.n; ++j) {
        below[j + 1] = below[j] + b[j];
    }

    double s1 = 0.0;
    std::size_t k1 = 0;
    std::size_t k2 = c.n;  // b[0 .. k2) lie below t; b[k2 - 1] is the next breakpoint
    std::size_t i = 0;
    double tau = std::numeric_limits<double>::quiet_NaN();
    while (true) {
        if (k1 + k2 > 0) {
            tau = (s1 + below[k2]) / static_cast<double>(k1 + k2);
        }
        const bool moreA = i < c.m;
        const bool moreB = k2 > 0;
        if (!moreA && !moreB) {
            break;
        }
        const bool takeA = moreA && (!moreB || a[i] >= b[k2 - 1]);
        const double breakpoint = takeA ? a[i] : b[k2 - 1];
        if (k1 + k2 > 0 && tau > breakpoint) {
            break;
        }
        if (takeA) {
            s1 += a[i++];
            ++k1;
        } else {
            --k2;
        }
    }
    if (k1 + k2 > 0) {
        CompensatedSum sum;
        for (std::size_t k = 0; k < k1; ++k) {
            sum.add(a[k]);
        }
        for (std::size_t k = 0; k < k2; ++k) {
            sum.add(b[k]);
        }
        tau = sum.value() / static_cast<double>(k1 + k2);
    }
    clip(c, tau, x, y);
    return tau;
}

}  // namespace

// ---------------------------------------------------------------------------
// Splits and sums for the Condat-kind method and the quickselect: no branch on
// the data, several chains of additions each, and with AVX2 (asked of the
// processor once) four values an instruction and their kept ones packed by
// one permute and store. Sums are taken in an order of their own, so the
// peers' thresholds agree with the sort's up to rounding, not to the bit.
//
// Each split may write into the array it reads: the value read at position k
// goes to a position no greater than k, and a packed store of four values at
// position k' <= k reaches k + 3 at most, values already read.

namespace {

#ifdef DRAV_PEERS_AVX2
bool haveAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}

// For each mask of four doubles, the 32-bit lanes of a permute that moves the
// doubles whose bits are set to the front, in their order (a double is lanes
// 2j and 2j + 1). Lanes past them repeat the first double: what is stored
// there lies past the count and is overwritten by the next store.
struct alignas(32) FrontLanes {
    std::int32_t lanes[16][8];
};

constexpr FrontLanes makeFrontLanes() {
    FrontLanes t{};
    for (int mask = 0; mask < 16; ++mask) {
        int k = 0;
        for (int j = 0; j < 4; ++j) {
            if ((mask >> j) & 1) {
                t.lanes[mask][2 * k] = 2 * j;
                t.lanes[mask][2 * k + 1] = 2 * j + 1;
                ++k;
            }
        }
        for (; k < 4; ++k) {
            t.lanes[mask][2 * k] = 0;
            t.lanes[mask][2 * k + 1] = 1;
        }
    }
    return t;
}

constexpr FrontLanes kFrontLanes = makeFrontLanes();

#define DRAV_PEERS_TARGET __attribute__((target("avx2,popcnt")))

// The values of v whose bits are set in mask, stored from `to` on, in order,
// with one store of four doubles; returns how many.
DRAV_PEERS_TARGET inline std::size_t storeFront(double* to, __m256d v, int mask) {
    const __m256i lanes =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kFrontLanes.lanes[mask]));
    _mm256_storeu_pd(
        to, _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), lanes)));
    return static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(mask)));
}

// Four values from `at`, negated where `negate` (by the sign bit, exactly).
template <bool negate>
DRAV_PEERS_TARGET inline __m256d load4(const double* at) {
    const __m256d v = _mm256_loadu_pd(at);
    return negate ? _mm256_xor_pd(v, _mm256_set1_pd(-0.0)) : v;
}

DRAV_PEERS_TARGET inline double total(__m256d u, __m256d v) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(u, v));
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
#endif

// Four sums in turn, added at the end: four chains that overlap.
struct Sums4 {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    double total() const { return (s[0] + s[1]) + (s[2] + s[3]); }
};

// The sum of the values (negated where `negate`).
template <bool negate>
double sumScalar(const double* values, std::size_t begin, std::size_t len) {
    Sums4 s;
    std::size_t k = begin;
    for (; k + 4 <= len; k += 4) {
        for (int j = 0; j < 4; ++j) {
            s.s[j] += read<negate>(values, k + j);
        }
    }
    for (; k < len; ++k) {
        s.s[0] += read<negate>(values, k);
    }
    return s.total();
}

#ifdef DRAV_PEERS_AVX2
template <bool negate>
DRAV_PEERS_TARGET double sumAvx2(const double* values, std::size_t len) {
    __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
    std::size_t k = 0;
    for (; k + 16 <= len; k += 16) {
        s0 = _mm256_add_pd(s0, load4<negate>(values + k));
        s1 = _mm256_add_pd(s1, load4<negate>(values + k + 4));
        s2 = _mm256_add_pd(s2, load4<negate>(values + k + 8));
        s3 = _mm256_add_pd(s3, load4<negate>(values + k + 12));
    }
    return total(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)) + sumScalar<negate>(values, k, len);
}
#endif

template <bool negate>
double sumOf(const double* values, std::size_t len) {
#ifdef DRAV_PEERS_AVX2
    if (haveAvx2()) {
        return sumAvx2<negate>(values, len);
    }
#endif
    return sumScalar<negate>(values, 0, len);
}

// Where one side is empty every output is zero, which a threshold beyond the
// other side's values gives (as the kernel does).
double oneSided(const Call& c, double* x, double* y) {
    const double tau = c.n == 0 ? std::numeric_limits<double>::infinity()
                                : -std::numeric_limits<double>::infinity();
    clip(c, tau, x, y);
    return tau;
}

}  // namespace

// ---------------------------------------------------------------------------
// The Condat-kind projection.
//
// Write mean(A', B') = (sum(A') + sum(B')) / (|A'| + |B'|) for a set A' of values
// a and a set B' of values b. F(t) >= 0 exactly when some A' has, for every B',
// mean(A', B') >= t, so
//   tau = max over A' of lower(A'),   lower(A') = min over B' of mean(A', B'),
//   tau = min over B' of upper(B'),   upper(B') = max over A' of mean(A', B').
// Each lower(A') is a bound of tau from below and each upper(B') one from above,
// and each is a simplex-like problem: the largest mean of a fixed part and any
// subset of free values, which Condat's filter followed by Michelot's sweeps
// solves in a few passes over the values.
//
// The search keeps L <= tau <= U, starting from L = lower(every a) and
// U = upper(every b). Values a >= U are in A and b <= L in B for
// good; a <= L and b >= U are in neither; only values between L and U stay open.
// Then L = lower(every a above L) and U = upper(every b below U) in turn: from
// below this is Michelot's iteration, which rises to tau and stops there, and so
// does its mirror from above.

namespace {

// The largest mean of a fixed part (fixedSum, fixedCount) and a subset S of
// the free values is rho* = the mean of the fixed part and {u > rho*}. Any S
// gives a bound from below, and no value at or below such a bound belongs to
// the best S, so Condat's filter takes a value only when it lies above the
// bound of the values taken before it and keeps only those.
//
// Here the filter runs in eight lanes (the scalar pass in four), value k in
// lane k % 8, each lane with a bound of its own from the fixed part and the
// values it took, so that the lanes' chains (a product, a comparison and two
// additions a value) overlap. A lane's bound is weaker than one taken over
// every value, which keeps a few more values for the sweeps; after a few
// hundred values the lanes' bounds are as good. (Condat's restart from a
// single value is left out: without it no branch depends on a value.)
struct Filtered {
    std::size_t kept = 0;
    double bound = -std::numeric_limits<double>::infinity();  // the lanes' best
    double sum = 0.0;                                         // of every value read
    double keptSum = 0.0;                                     // of the values kept
};

// Takes value into a lane when the lane has no count yet or value > sum / count,
// tested without dividing.
struct Lane {
    double sum;
    double count;
    bool offer(double value) {
        const bool up = (count == 0.0) | (value * count > sum);
        sum += maskedBy(value, up);
        count += maskedBy(1.0, up);
        return up;
    }
    double bound() const {
        return count > 0.0 ? sum / count : -std::numeric_limits<double>::infinity();
    }
};

// The filter from value `begin` on, in four lanes that start from `start`.
template <bool negate>
void filterScalar(const double* values, std::size_t begin, std::size_t len, Lane start, double* out,
                  Filtered& f) {
    Lane lanes[4] = {start, start, start, start};
    Sums4 all;
    Sums4 kept;
    std::size_t k = begin;
    for (; k + 4 <= len; k += 4) {
        for (int j = 0; j < 4; ++j) {
            const double v = read<negate>(values, k + j);
            out[f.kept] = v;
            const bool up = lanes[j].offer(v);
            f.kept += up;
            kept.s[j] += maskedBy(v, up);
            all.s[j] += v;
        }
    }
    for (; k < len; ++k) {
        const double v = read<negate>(values, k);
        out[f.kept] = v;
        const bool up = lanes[0].offer(v);
        f.kept += up;
        kept.s[0] += maskedBy(v, up);
        all.s[0] += v;
    }
    for (const Lane& lane : lanes) {
        f.bound = std::max(f.bound, lane.bound());
    }
    f.sum += all.total();
    f.keptSum += kept.total();
}

#ifdef DRAV_PEERS_AVX2
template <bool negate>
DRAV_PEERS_TARGET Filtered filterAvx2(const double* values, std::size_t len, double fixedSum,
                                      double fixedCount, double* out) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd(1.0);
    __m256d sum0 = _mm256_set1_pd(fixedSum), sum1 = sum0;
    __m256d count0 = _mm256_set1_pd(fixedCount), count1 = count0;
    __m256d all0 = zero, all1 = zero, kept0 = zero, kept1 = zero;
    Filtered f;
    std::size_t k = 0;
    for (; k + 8 <= len; k += 8) {
        const __m256d v0 = load4<negate>(values + k);
        const __m256d v1 = load4<negate>(values + k + 4);
        const __m256d up0 =
            _mm256_or_pd(_mm256_cmp_pd(count0, zero, _CMP_EQ_OQ),
                         _mm256_cmp_pd(_mm256_mul_pd(v0, count0), sum0, _CMP_GT_OQ));
        const __m256d up1 =
            _mm256_or_pd(_mm256_cmp_pd(count1, zero, _CMP_EQ_OQ),
                         _mm256_cmp_pd(_mm256_mul_pd(v1, count1), sum1, _CMP_GT_OQ));
        sum0 = _mm256_add_pd(sum0, _mm256_and_pd(up0, v0));
        sum1 = _mm256_add_pd(sum1, _mm256_and_pd(up1, v1));
        count0 = _mm256_add_pd(count0, _mm256_and_pd(up0, one));
        count1 = _mm256_add_pd(count1, _mm256_and_pd(up1, one));
        all0 = _mm256_add_pd(all0, v0);
        all1 = _mm256_add_pd(all1, v1);
        kept0 = _mm256_add_pd(kept0, _mm256_and_pd(up0, v0));
        kept1 = _mm256_add_pd(kept1, _mm256_and_pd(up1, v1));
        f.kept += storeFront(out + f.kept, v0, _mm256_movemask_pd(up0));
        f.kept += storeFront(out + f.kept, v1, _mm256_movemask_pd(up1));
    }
    f.sum = total(all0, all1);
    f.keptSum = total(kept0, kept1);
    // The rest goes on from the lane with the best bound, which holds for the rest too.
    alignas(32) double sums[8];
    alignas(32) double counts[8];
    _mm256_store_pd(sums, sum0);
    _mm256_store_pd(sums + 4, sum1);
    _mm256_store_pd(counts, count0);
    _mm256_store_pd(counts + 4, count1);
    Lane best{fixedSum, fixedCount};
    for (int j = 0; j < 8; ++j) {
        const Lane lane{sums[j], counts[j]};
        if (lane.bound() > best.bound()) {
            best = lane;
        }
    }
    f.bound = best.bound();
    filterScalar<negate>(values, k, len, best, out, f);
    return f;
}
#endif

// The filter over values (negated where `negate`), keeping in out the values
// it takes; out has room for every value.
template <bool negate>
Filtered filter(const double* values, std::size_t len, double fixedSum, double fixedCount,
                double* out) {
#ifdef DRAV_PEERS_AVX2
    if (haveAvx2()) {
        return filterAvx2<negate>(values, len, fixedSum, fixedCount, out);
    }
#endif
    Filtered f;
    filterScalar<negate>(values, 0, len, Lane{fixedSum, fixedCount}, out, f);
    return f;
}

// Keeps in v those of its len values above rho, in order, with their count and sum.
struct Kept {
    std::size_t count = 0;
    double sum = 0.0;
};

Kept keepAboveScalar(double* v, std::size_t begin, std::size_t len, double rho, Kept kept) {
    Sums4 s;
    std::size_t k = begin;
    for (; k + 4 <= len; k += 4) {
        for (int j = 0; j < 4; ++j) {
            const double u = v[k + j];
            const bool up = u > rho;
            v[kept.count] = u;
            kept.count += up;
            s.s[j] += maskedBy(u, up);
        }
    }
    for (; k < len; ++k) {
        const double u = v[k];
        const bool up = u > rho;
        v[kept.count] = u;
        kept.count += up;
        s.s[0] += maskedBy(u, up);
    }
    kept.sum += s.total();
    return kept;
}

#ifdef DRAV_PEERS_AVX2
DRAV_PEERS_TARGET Kept keepAboveAvx2(double* v, std::size_t len, double rho) {
    const __m256d bound = _mm256_set1_pd(rho);
    __m256d sum0 = _mm256_setzero_pd(), sum1 = sum0;
    Kept kept;
    std::size_t k = 0;
    for (; k + 8 <= len; k += 8) {
        const __m256d u0 = _mm256_loadu_pd(v + k);
        const __m256d u1 = _mm256_loadu_pd(v + k + 4);
        const __m256d up0 = _mm256_cmp_pd(u0, bound, _CMP_GT_OQ);
        const __m256d up1 = _mm256_cmp_pd(u1, bound, _CMP_GT_OQ);
        sum0 = _mm256_add_pd(sum0, _mm256_and_pd(up0, u0));
        sum1 = _mm256_add_pd(sum1, _mm256_and_pd(up1, u1));
        kept.count += storeFront(v + kept.count, u0, _mm256_movemask_pd(up0));
        kept.count += storeFront(v + kept.count, u1, _mm256_movemask_pd(up1));
    }
    kept.sum = total(sum0, sum1);
    return keepAboveScalar(v, k, len, rho, kept);
}
#endif

Kept keepAbove(double* v, std::size_t len, double rho) {
#ifdef DRAV_PEERS_AVX2
    if (haveAvx2()) {
        return keepAboveAvx2(v, len, rho);
    }
#endif
    return keepAboveScalar(v, 0, len, rho, Kept{});
}

// The largest mean of the fixed part and a subset of the values the filter
// kept in v: Michelot's sweeps. The first bound is the mean of the fixed part
// and every kept value, the better of it and the lanes' best (a bound from
// below either way). Each sweep keeps the values above the bound, and the mean
// of the fixed part and them is the next bound: it never falls (every value
// above a bound from below raises the mean of a set whose mean is at most that
// bound), and once a sweep keeps every value the bound is that mean, rho*.
// NaN where there is no value and no fixed part.
double sweeps(const Filtered& f, double fixedSum, double fixedCount, double* v) {
    std::size_t kept = f.kept;
    if (kept == 0 && fixedCount == 0.0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double meanOfKept = (fixedSum + f.keptSum) / (fixedCount + static_cast<double>(kept));
    double rho = std::max(meanOfKept, f.bound);
    bool isMean = rho == meanOfKept;  // whether rho is the mean of the fixed part and v
    while (true) {
        const Kept k = keepAbove(v, kept, rho);
        if (k.count == kept && isMean) {
            return rho;
        }
        if (k.count == 0 && fixedCount == 0.0) {
            return rho;  // the largest value alone
        }
        kept = k.count;
        rho = (fixedSum + k.sum) / (fixedCount + static_cast<double>(k.count));
        isMean = true;
    }
}

// The filter and the sweeps over values (negated where `negate`); v has room
// for every value.
template <bool negate>
double largestMean(const double* values, std::size_t len, double fixedSum, double fixedCount,
                   double* v) {
    return sweeps(filter<negate>(values, len, fixedSum, fixedCount, v), fixedSum, fixedCount, v);
}

// The open values of one side and what that side has settled for good.
struct Side {
    double* open;
    std::size_t len;
    double openSum = 0.0;
    std::size_t settledCount = 0;  // in A (first side) or in B (second side)
    double settledSum = 0.0;
};

// Keeps in s.open those of the len values of `from` (each negated when `negate`)
// that lie in (low, high), with their sum. Values at or beyond high (first side,
// settleHigh) or low (second side) are settled; the rest are let go. `from`
// may be s.open.
template <bool negate, bool settleHigh>
void keepBetweenScalar(Side& s, const double* from, std::size_t begin, double low, double high,
                       std::size_t& out, Sums4& open, Sums4& settled) {
    for (std::size_t k = begin; k < s.len; ++k) {
        const double v = read<negate>(from, k);
        const bool inside = (v > low) & (v < high);
        const bool done = settleHigh ? !(v < high) : !(v > low);
        s.open[out] = v;
        out += inside;
        const int lane = static_cast<int>(k % 4);
        open.s[lane] += maskedBy(v, inside);
        s.settledCount += done;
        settled.s[lane] += maskedBy(v, done);
    }
}

#ifdef DRAV_PEERS_AVX2
template <bool negate, bool settleHigh>
DRAV_PEERS_TARGET void keepBetweenAvx2(Side& s, const double* from, double low, double high) {
    const __m256d lowest = _mm256_set1_pd(low);
    const __m256d highest = _mm256_set1_pd(high);
    __m256d open0 = _mm256_setzero_pd(), open1 = open0, done0 = open0, done1 = open0;
    std::size_t out = 0;
    std::size_t settledCount = 0;
    std::size_t k = 0;
    for (; k + 8 <= s.len; k += 8) {
        const __m256d v0 = load4<negate>(from + k);
        const __m256d v1 = load4<negate>(from + k + 4);
        const __m256d in0 = _mm256_and_pd(_mm256_cmp_pd(v0, lowest, _CMP_GT_OQ),
                                          _mm256_cmp_pd(v0, highest, _CMP_LT_OQ));
        const __m256d in1 = _mm256_and_pd(_mm256_cmp_pd(v1, lowest, _CMP_GT_OQ),
                                          _mm256_cmp_pd(v1, highest, _CMP_LT_OQ));
        const __m256d d0 = settleHigh ? _mm256_cmp_pd(v0, highest, _CMP_GE_OQ)
                                      : _mm256_cmp_pd(v0, lowest, _CMP_LE_OQ);
        const __m256d d1 = settleHigh ? _mm256_cmp_pd(v1, highest, _CMP_GE_OQ)
                                      : _mm256_cmp_pd(v1, lowest, _CMP_LE_OQ);
        open0 = _mm256_add_pd(open0, _mm256_and_pd(in0, v0));
        open1 = _mm256_add_pd(open1, _mm256_and_pd(in1, v1));
        done0 = _mm256_add_pd(done0, _mm256_and_pd(d0, v0));
        done1 = _mm256_add_pd(done1, _mm256_and_pd(d1, v1));
        settledCount += static_cast<std::size_t>(__builtin_popcount(
            static_cast<unsigned>(_mm256_movemask_pd(d0) | (_mm256_movemask_pd(d1) << 4))));
        out += storeFront(s.open + out, v0, _mm256_movemask_pd(in0));
        out += storeFront(s.open + out, v1, _mm256_movemask_pd(in1));
    }
    Sums4 open;
    Sums4 settled;
    open.s[0] = total(open0, open1);
    settled.s[0] = total(done0, done1);
    s.settledCount += settledCount;
    keepBetweenScalar<negate, settleHigh>(s, from, k, low, high, out, open, settled);
    s.len = out;
    s.openSum = open.total();
    s.settledSum += settled.total();
}
#endif

template <bool negate, bool settleHigh>
void keepBetween(Side& s, const double* from, double low, double high) {
#ifdef DRAV_PEERS_AVX2
    if (haveAvx2()) {
        keepBetweenAvx2<negate, settleHigh>(s, from, low, high);
        return;
    }
#endif
    std::size_t out = 0;
    Sums4 open;
    Sums4 settled;
    keepBetweenScalar<negate, settleHigh>(s, from, 0, low, high, out, open, settled);
    s.len = out;
    s.openSum = open.total();
    s.settledSum += settled.total();
}

double condatCore(const Call& c, double* x, double* y) {
    if (c.m == 0 || c.n == 0) {
        return oneSided(c, x, y);
    }
    // Each side's array holds first what the filter of the first bounds keeps
    // and then that side's open values; the bounds after them keep what their
    // filters take in one array of the size of the larger open side. The first
    // touch of a fresh page costs more than a pass over its values (with four
    // arrays, page faults took about a third of a call at 10^6 values), so the
    // fewer pages touched the better.
    const Fresh aScratch(c.m);
    const Fresh bScratch(c.n);
    Side a{aScratch.get(), c.m};
    Side b{bScratch.get(), c.n};

    // The first bounds take every a, or every b. The filter for U reads p and
    // sums it on the way, for the fixed part of L's.
    const double sumB = sumOf<true>(c.q, c.n);
    const Filtered fromP = filter<false>(c.p, c.m, sumB, static_cast<double>(c.n), a.open);
    double high = sweeps(fromP, sumB, static_cast<double>(c.n), a.open);
    double low = -largestMean<false>(c.q, c.n, -fromP.sum, static_cast<double>(c.m), b.open);
    keepBetween<false, true>(a, c.p, low, high);
    keepBetween<true, false>(b, c.q, low, high);
    const Fresh kept(std::max(a.len, b.len));
    double* va = kept.get();
    double* vb = kept.get();

    while (low < high) {
        if (a.len + b.len == 0) {
            high = low = (a.settledSum + b.settledSum) /
                         static_cast<double>(a.settledCount + b.settledCount);
            break;
        }
        // lower(every a above low): the smallest mean of them and some b.
        const double lower =
            -largestMean<true>(b.open, b.len, -(a.settledSum + a.openSum + b.settledSum),
                               static_cast<double>(a.settledCount + a.len + b.settledCount), vb);
        if (!(lower > low)) {
            break;  // F(low) = 0 up to rounding
        }
        low = lower;
        keepBetween<false, true>(a, a.open, low, high);
        keepBetween<false, false>(b, b.open, low, high);

        // upper(every b below high): the largest mean of them and some a.
        const double upper =
            largestMean<false>(a.open, a.len, a.settledSum + b.settledSum + b.openSum,
                               static_cast<double>(a.settledCount + b.settledCount + b.len), va);
        if (!(upper < high)) {
            low = high;
            break;
        }
        high = upper;
        keepBetween<false, true>(a, a.open, low, high);
        keepBetween<false, false>(b, b.open, low, high);
    }
    clip(c, low, x, y);
    return low;
}

}  // namespace
// ---------------------------------------------------------------------------
// The quickselect.

namespace {

// What one side's count found: the values above and below the pivot, and the
// sum of those on the side that F counts (above on the first side, below on the
// second).
struct Split {
    std::size_t above = 0;
    std::size_t below = 0;
    double sum = 0.0;
};

// The count from value `begin` on.
template <bool negate, bool sumAbove>
void countScalar(const double* values, std::size_t begin, std::size_t len, double t, Split& s) {
    Sums4 sums;
    for (std::size_t k = begin; k < len; ++k) {
        const double v = read<negate>(values, k);
        const bool up = v > t;
        const bool down = t > v;
        sums.s[k % 4] += maskedBy(v, sumAbove ? up : down);
        s.above += up;
        s.below += down;
    }
    s.sum += sums.total();
}

// Values kept from `from` into `to` (which may be `from`): those above t where
// `above`, else those below it. Returns how many.
template <bool negate, bool above>
std::size_t keepScalar(const double* from, std::size_t begin, std::size_t len, double t, double* to,
                       std::size_t kept) {
    for (std::size_t k = begin; k < len; ++k) {
        const double v = read<negate>(from, k);
        to[kept] = v;
        kept += above ? v > t : v < t;
    }
    return kept;
}

#ifdef DRAV_PEERS_AVX2
template <bool negate, bool sumAbove>
DRAV_PEERS_TARGET Split countAvx2(const double* values, std::size_t len, double t) {
    const __m256d pivot = _mm256_set1_pd(t);
    __m256d sum0 = _mm256_setzero_pd(), sum1 = sum0;
    // A true comparison is all ones, -1 as an integer: each lane counts down.
    __m256i up = _mm256_setzero_si256(), down = up;
    Split s;
    std::size_t k = 0;
    for (; k + 8 <= len; k += 8) {
        const __m256d v0 = load4<negate>(values + k);
        const __m256d v1 = load4<negate>(values + k + 4);
        const __m256d up0 = _mm256_cmp_pd(v0, pivot, _CMP_GT_OQ);
        const __m256d up1 = _mm256_cmp_pd(v1, pivot, _CMP_GT_OQ);
        const __m256d down0 = _mm256_cmp_pd(v0, pivot, _CMP_LT_OQ);
        const __m256d down1 = _mm256_cmp_pd(v1, pivot, _CMP_LT_OQ);
        sum0 = _mm256_add_pd(sum0, _mm256_and_pd(sumAbove ? up0 : down0, v0));
        sum1 = _mm256_add_pd(sum1, _mm256_and_pd(sumAbove ? up1 : down1, v1));
        up = _mm256_add_epi64(up,
                              _mm256_add_epi64(_mm256_castpd_si256(up0), _mm256_castpd_si256(up1)));
        down = _mm256_add_epi64(
            down, _mm256_add_epi64(_mm256_castpd_si256(down0), _mm256_castpd_si256(down1)));
    }
    alignas(32) std::int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), up);
    s.above = static_cast<std::size_t>(-(lanes[0] + lanes[1] + lanes[2] + lanes[3]));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), down);
    s.below = static_cast<std::size_t>(-(lanes[0] + lanes[1] + lanes[2] + lanes[3]));
    s.sum = total(sum0, sum1);
    countScalar<negate, sumAbove>(values, k, len, t, s);
    return s;
}

template <bool negate, bool above>
DRAV_PEERS_TARGET std::size_t keepAvx2(const double* from, std::size_t len, double t, double* to) {
    const __m256d pivot = _mm256_set1_pd(t);
    std::size_t kept = 0;
    std::size_t k = 0;
    for (; k + 8 <= len; k += 8) {
        const __m256d v0 = load4<negate>(from + k);
        const __m256d v1 = load4<negate>(from + k + 4);
        const __m256d in0 =
            above ? _mm256_cmp_pd(v0, pivot, _CMP_GT_OQ) : _mm256_cmp_pd(v0, pivot, _CMP_LT_OQ);
        const __m256d in1 =
            above ? _mm256_cmp_pd(v1, pivot, _CMP_GT_OQ) : _mm256_cmp_pd(v1, pivot, _CMP_LT_OQ);
        kept += storeFront(to + kept, v0, _mm256_movemask_pd(in0));
        kept += storeFront(to + kept, v1, _mm256_movemask_pd(in1));
    }
    return keepScalar<negate, above>(from, k, len, t, to, kept);
}
#endif

// One side's values counted around t.
template <bool negate, bool sumAbove>
Split count(const double* values, std::size_t len, double t) {
#ifdef DRAV_PEERS_AVX2
    if (haveAvx2()) {
        return countAvx2<negate, sumAbove>(values, len, t);
    }
#endif
    Split s;
    countScalar<negate, sumAbove>(values, 0, len, t, s);
    return s;
}

template <bool negate>
std::size_t keep(bool above, const double* from, std::size_t len, double t, double* to) {
#ifdef DRAV_PEERS_AVX2
    if (haveAvx2()) {
        return above ? keepAvx2<negate, true>(from, len, t, to)
                     : keepAvx2<negate, false>(from, len, t, to);
    }
#endif
    return above ? keepScalar<negate, true>(from, 0, len, t, to, 0)
                 : keepScalar<negate, false>(from, 0, len, t, to, 0);
}

double medianOfThree(double u, double v, double w) {
    return std::max(std::min(u, v), std::min(std::max(u, v), w));
}

// Positions for the pivot's three candidates, from a fixed-seed generator
// (splitmix64). The first, middle and last open values would do on random
// input, but on sides that are both sorted (or organ-pipe, or zig-zag), read
// one after the other, all three lie near one end, and the quickselect became
// quadratic: 2 us per value at 3e4 values. Positions drawn at random keep it
// linear in expectation on every order, and cost nothing next to a split.
class Positions {
   public:
    std::size_t below(std::size_t len) {
        state_ += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<std::size_t>((z ^ (z >> 31)) % len);
    }

   private:
    std::uint64_t state_ = 0;
};

}  // namespace

// At pivot t, F(t) < 0 puts tau below t: the values a at or above t join A for
// good, the b at or above t can no longer join B, and the search goes on below
// t. Otherwise a at or below t can no longer join A, b at or below t join B,
// and the search goes on above t.
//
// Each iteration counts both sides around the pivot without writing, then
// keeps the side of the pivot the search goes on in, in place. Writing every
// value to one of two arrays in one pass instead was slower (6.9 against 5.0
// ns per value, Gaussian, 10^6): half its writes go to values the search
// drops, and its first pass touches fresh pages for all m + n values, where
// this one touches them for the half it keeps.
namespace {

double quickselectCore(const Call& c, double* x, double* y) {
    if (c.m == 0 || c.n == 0) {
        return oneSided(c, x, y);
    }
    const Fresh aScratch(c.m);
    const Fresh bScratch(c.n);
    double* aOpen = aScratch.get();
    double* bOpen = bScratch.get();

    // The open values of both sides, read as one sequence: a first, then b.
    const double* aSet = c.p;
    std::size_t aLen = c.m;
    bool fromInputs = true;  // the first iteration reads p and q themselves
    std::size_t bLen = c.n;
    const auto openValue = [&](std::size_t k) {
        return k < aLen ? aSet[k] : (fromInputs ? -c.q[k - aLen] : bOpen[k - aLen]);
    };

    double inA = 0.0;  // sum and count of the values settled in A and in B
    std::size_t countA = 0;
    double inB = 0.0;
    std::size_t countB = 0;
    Positions at;
    while (aLen + bLen > 0) {
        const std::size_t len = aLen + bLen;
        const double t = medianOfThree(openValue(at.below(len)), openValue(at.below(len)),
                                       openValue(at.below(len)));
        const Split sa = count<false, true>(aSet, aLen, t);
        const Split sb =
            fromInputs ? count<true, false>(c.q, bLen, t) : count<false, false>(bOpen, bLen, t);
        const double f = ((inA + sa.sum) - static_cast<double>(countA + sa.above) * t) -
                         (static_cast<double>(countB + sb.below) * t - (inB + sb.sum));
        const bool goAbove = !(f < 0.0);
        if (goAbove) {
            const std::size_t equal = bLen - sb.above - sb.below;
            countB += sb.below + equal;
            inB += sb.sum + static_cast<double>(equal) * t;
        } else {
            const std::size_t equal = aLen - sa.above - sa.below;
            countA += sa.above + equal;
            inA += sa.sum + static_cast<double>(equal) * t;
        }
        aLen = keep<false>(goAbove, aSet, aLen, t, aOpen);
        bLen = fromInputs ? keep<true>(goAbove, c.q, bLen, t, bOpen)
                          : keep<false>(goAbove, bOpen, bLen, t, bOpen);
        aSet = aOpen;
        fromInputs = false;
    }
    const double tau = (inA + inB) / static_cast<double>(countA + countB);
    clip(c, tau, x, y);
    return tau;
}

// Where the values are so large that a method's sums pass the top of the
// double range (10^7 values times 2^1004 do), it finds no finite threshold:
// then it solves the problem scaled down by a power of two, which is exact
// but for values some 2^-1000 of the largest, and the threshold is scaled
// back, as a careful implementation would. Other inputs pay one test.
double inRange(Method core, const Call& c, double* x, double* y) {
    const double tau = core(c, x, y);
    if (std::isfinite(tau) || c.m == 0 || c.n == 0) {
        return tau;
    }
    double largest = 0.0;
    for (std::size_t i = 0; i < c.m; ++i) {
        largest = std::max(largest, std::fabs(c.p[i]));
    }
    for (std::size_t j = 0; j < c.n; ++j) {
        largest = std::max(largest, std::fabs(c.q[j]));
    }
    if (!std::isfinite(largest) || largest <= 0x1p960) {
        return tau;
    }
    const int shift = std::ilogb(largest) - 960;
    std::vector<double> p(c.m), q(c.n), xs(c.m), ys(c.n);
    for (std::size_t i = 0; i < c.m; ++i) {
        p[i] = std::ldexp(c.p[i], -shift);
    }
    for (std::size_t j = 0; j < c.n; ++j) {
        q[j] = std::ldexp(c.q[j], -shift);
    }
    const Call scaled{p.data(), q.data(), c.m, c.n, c.tau};
    const double back = std::ldexp(core(scaled, xs.data(), ys.data()), shift);
    clip(c, back, x, y);
    return back;
}

}  // namespace

double sortProjection(const Call& c, double* x, double* y) { return inRange(sortCore, c, x, y); }

double condatProjection(const Call& c, double* x, double* y) {
    return inRange(condatCore, c, x, y);
}

double quickselectProjection(const Call& c, double* x, double* y) {
    return inRange(quickselectCore, c, x, y);
}

}  // namespace drav::bench
