// The vectorized output pass. The reference pass defines the results:
// the outputs, the sum of lane i % 4 with the lanes added as (0 + 1) + (2 + 3),
// the count of positive outputs, the largest input magnitude and the smallest
// output among them, and whether every input is finite. With AVX2 the four
// lanes are those of one register; with SSE2 lanes 0 and 1 live in one
// register and lanes 2 and 3 in another. Either way every lane still receives
// its outputs one by one in order; the largest, the smallest, the count and
// the finiteness do not depend on the order at all (none of them is ever NaN,
// and the largest and smallest never a zero of the other sign).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <cstdint>
#include <limits>

#include "output_pass.h"
#include "processor.h"

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DRAV_CLIP_PASS_SSE2 1
#endif

#if defined(DRAV_CLIP_PASS_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define DRAV_CLIP_PASS_AVX2 1
#endif

namespace drav::kernel {
namespace {

enum class OutputSide { first, second };

#ifdef DRAV_CLIP_PASS_SSE2

// The running results for two values at a time.
struct PairBalance {
    __m128d sum = _mm_setzero_pd();  // lanes 0 and 1, or 2 and 3
    __m128i positives = _mm_setzero_si128();
    __m128d largest = _mm_setzero_pd();
    __m128d smallest = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d finite = _mm_castsi128_pd(_mm_set1_epi64x(-1));
};

template <OutputSide side, bool store>
inline void clipPair(const double* in, double* out, __m128d tau, PairBalance& b) {
    const __m128d magnitudeMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
    const __m128d largestFinite = _mm_set1_pd(std::numeric_limits<double>::max());
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d v = _mm_loadu_pd(in);
    const __m128d d = side == OutputSide::first ? _mm_sub_pd(v, tau) : _mm_add_pd(v, tau);
    // d > 0 is false for -0.0 and NaN: both give +0.0, the all-zero bit pattern.
    const __m128d positive = _mm_cmplt_pd(_mm_setzero_pd(), d);
    const __m128d o = _mm_and_pd(positive, d);
    if (store) {
        _mm_storeu_pd(out, o);
    }
    b.sum = _mm_add_pd(b.sum, o);  // +0.0 leaves a lane's bits as they are
    b.positives = _mm_sub_epi64(b.positives, _mm_castpd_si128(positive));
    const __m128d magnitude = _mm_and_pd(v, magnitudeMask);
    b.finite = _mm_and_pd(b.finite, _mm_cmple_pd(magnitude, largestFinite));
    // Values without a positive output count as 0.0 for the largest (which
    // starts there) and +inf for the smallest; neither ever is NaN.
    b.largest = _mm_max_pd(b.largest, _mm_and_pd(positive, magnitude));
    b.smallest = _mm_min_pd(b.smallest, _mm_or_pd(o, _mm_andnot_pd(positive, infinity)));
}

template <OutputSide side, bool store>
inline SideBalance finishPass(const PairBalance& low, const PairBalance& high, const double* in,
                              double* out, Count quads, Count len, double t);

template <OutputSide side, bool store>
SideBalance clipVectorized(const double* in, double* out, Count len, double t) {
    const __m128d tau = _mm_set1_pd(t);
    PairBalance low;   // lanes 0 and 1
    PairBalance high;  // lanes 2 and 3
    const Count quads = len - len % 4;
    for (Count i = 0; i < quads; i += 4) {
        // Without outputs, out is null: no offset is taken from it.
        clipPair<side, store>(in + i, store ? out + i : nullptr, tau, low);
        clipPair<side, store>(in + i + 2, store ? out + i + 2 : nullptr, tau, high);
    }
    return finishPass<side, store>(low, high, in, out, quads, len, t);
}

#ifdef DRAV_CLIP_PASS_AVX2
// The same four values at a time, lane i of each register lane i of the
// reference's sums.
template <OutputSide side, bool store>
__attribute__((target("avx2"))) SideBalance clipQuads(const double* in, double* out, Count len,
                                                      double t) {
    const __m256d tau = _mm256_set1_pd(t);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d magnitudeMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d largestFinite = _mm256_set1_pd(std::numeric_limits<double>::max());
    const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
    __m256d sum = zero;
    __m256i positives = _mm256_setzero_si256();
    __m256d largest = zero;
    __m256d smallest = infinity;
    __m256d finite = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const Count quads = len - len % 4;
    for (Count i = 0; i < quads; i += 4) {
        const __m256d v = _mm256_loadu_pd(in + i);
        const __m256d d = side == OutputSide::first ? _mm256_sub_pd(v, tau) : _mm256_add_pd(v, tau);
        const __m256d positive = _mm256_cmp_pd(zero, d, _CMP_LT_OQ);
        const __m256d o = _mm256_and_pd(positive, d);
        if (store) {
            _mm256_storeu_pd(out + i, o);
        }
        sum = _mm256_add_pd(sum, o);
        positives = _mm256_sub_epi64(positives, _mm256_castpd_si256(positive));
        const __m256d magnitude = _mm256_and_pd(v, magnitudeMask);
        finite = _mm256_and_pd(finite, _mm256_cmp_pd(magnitude, largestFinite, _CMP_LE_OQ));
        largest = _mm256_max_pd(largest, _mm256_and_pd(positive, magnitude));
        smallest = _mm256_min_pd(smallest, _mm256_or_pd(o, _mm256_andnot_pd(positive, infinity)));
    }
    // Lanes 0 and 1, and 2 and 3, in registers as the pass two values at a
    // time has them (out of memory, halves read back from a 256-bit store wait
    // for it: some 60 ns a call of 100 values).
    PairBalance low;
    PairBalance high;
    low.sum = _mm256_castpd256_pd128(sum);
    high.sum = _mm256_extractf128_pd(sum, 1);
    low.positives = _mm256_castsi256_si128(positives);
    high.positives = _mm256_extracti128_si256(positives, 1);
    low.largest = _mm256_castpd256_pd128(largest);
    high.largest = _mm256_extractf128_pd(largest, 1);
    low.smallest = _mm256_castpd256_pd128(smallest);
    high.smallest = _mm256_extractf128_pd(smallest, 1);
    low.finite = _mm256_castpd256_pd128(finite);
    high.finite = _mm256_extractf128_pd(finite, 1);
    return finishPass<side, store>(low, high, in, out, quads, len, t);
}
#endif

// The lanes' results into one, with the last len % 4 values. Inlined, so
// that with AVX2 the whole pass runs as AVX code: a call from it to legacy
// SSE code and back cost some 120 ns a pass (measured on AMD EPYC).
template <OutputSide side, bool store>
inline __attribute__((always_inline)) SideBalance finishPass(const PairBalance& low,
                                                             const PairBalance& high,
                                                             const double* in, double* out,
                                                             Count quads, Count len, double t) {
    alignas(16) double lanes[4];
    _mm_store_pd(lanes, low.sum);
    _mm_store_pd(lanes + 2, high.sum);
    alignas(16) std::uint64_t counts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), low.positives);
    _mm_store_si128(reinterpret_cast<__m128i*>(counts + 2), high.positives);
    alignas(16) double largest[4];
    _mm_store_pd(largest, _mm_max_pd(low.largest, high.largest));
    alignas(16) double smallest[4];
    _mm_store_pd(smallest, _mm_min_pd(low.smallest, high.smallest));
    const int finite = _mm_movemask_pd(_mm_and_pd(low.finite, high.finite));

    SideBalance b;
    b.positives = counts[0] + counts[1] + counts[2] + counts[3];
    b.largest = largest[0] > largest[1] ? largest[0] : largest[1];
    b.smallest = smallest[0] < smallest[1] ? smallest[0] : smallest[1];
    b.finite = finite == 3;
    // The last len % 4 values, into lanes 0, 1 and 2, as the reference pass does them.
    for (Count i = quads; i < len; ++i) {
        const double v = in[i];
        const double d = side == OutputSide::first ? v - t : v + t;
        const bool positive = d > 0.0;
        const double o = positive ? d : 0.0;
        if (store) {
            out[i] = o;
        }
        lanes[i % 4] += o;
        b.positives += positive ? 1 : 0;
        const double magnitude = std::fabs(v);
        b.finite = b.finite && magnitude <= std::numeric_limits<double>::max();
        if (positive) {
            b.largest = magnitude > b.largest ? magnitude : b.largest;
            b.smallest = o < b.smallest ? o : b.smallest;
        }
    }
    b.sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    return b;
}

#endif

}  // namespace

namespace {

// One side's pass: with AVX2 where asked, else vectorized where SSE2 is, the
// reference pass elsewhere.
template <OutputSide side, bool store = true>
SideBalance clipSide(const double* in, double* out, Count len, double tau, bool avx2) {
#ifdef DRAV_CLIP_PASS_AVX2
    if (avx2) {
        return clipQuads<side, store>(in, out, len, tau);
    }
#endif
    (void)avx2;
#ifdef DRAV_CLIP_PASS_SSE2
    return clipVectorized<side, store>(in, out, len, tau);
#else
    return side == OutputSide::first ? clipFirstReference(in, out, len, tau)
                                     : clipSecondReference(in, out, len, tau);
#endif
}

}  // namespace

SideBalance clipFirstVectorized(const double* p, double* x, Count m, double tau, bool avx2) {
    return clipSide<OutputSide::first>(p, x, m, tau, avx2);
}

SideBalance clipSecondVectorized(const double* q, double* y, Count n, double tau, bool avx2) {
    return clipSide<OutputSide::second>(q, y, n, tau, avx2);
}

SideBalance clipFirstVectorized(const double* p, double* x, Count m, double tau) {
    return clipSide<OutputSide::first>(p, x, m, tau, processorHasAvx2());
}

SideBalance clipSecondVectorized(const double* q, double* y, Count n, double tau) {
    return clipSide<OutputSide::second>(q, y, n, tau, processorHasAvx2());
}

#ifdef DRAV_CLIP_PASS_SSE2
SideBalance balanceFirst(const double* p, Count m, double tau) {
    return clipSide<OutputSide::first, false>(p, nullptr, m, tau, processorHasAvx2());
}

SideBalance balanceSecond(const double* q, Count n, double tau) {
    return clipSide<OutputSide::second, false>(q, nullptr, n, tau, processorHasAvx2());
}
#else
SideBalance balanceFirst(const double* p, Count m, double tau) {
    return clipFirstReference(p, nullptr, m, tau);
}

SideBalance balanceSecond(const double* q, Count n, double tau) {
    return clipSecondReference(q, nullptr, n, tau);
}
#endif

}  // namespace drav::kernel
