// The exact threshold by quickselect over the breakpoints of F, with exact
// sums.
//
// F is piecewise linear and nonincreasing with a kink at every a and every b,
// and F(t) = S - K t, where S sums the values active at t (the a > t and the
// b < t) and K counts them. The candidates are the values inside an open
// interval known to hold the root; every value outside it is either active
// everywhere inside (an a at or above the interval, a b at or below it: their
// exact sum and count are kept aside) or nowhere. Each pass splits the
// candidates around a pivot, evaluates F there exactly, and also looks at the
// nearest candidate on the root's side: no kink lies between the two, so F is
// linear there, and when its sign changes on the way the root is the exact
// mean of the values active on that piece. Otherwise the candidates on the
// root's side go on to the next pass.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <cstdint>
#include <limits>

#include "exact_threshold.h"

namespace drav::kernel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What one pass over one side's candidates finds around the pivot t.
struct Split {
    ExactSum activeSum;  // of the candidates active at t: a > t, or b < t
    Count active = 0;
    Count equal = 0;              // candidates equal to t, active on one side of it
    double nearestAbove = kInf;   // the least candidate above t
    double nearestBelow = -kInf;  // the largest candidate below t
};

// The second side's values are b = -q: read from q on the first pass, from
// the work array (already negated) afterwards. Subtracting from -0.0 flips the
// sign exactly, zeros included.
template <bool fromQ>
inline double load(const double* v, Count i) {
    return fromQ ? -0.0 - v[i] : v[i];
}

template <bool firstSide, bool fromQ>
void split(const double* v, Count len, double t, BinnedSum& sum, Split& s) {
    sum.sumInto(s.activeSum);
    Count active = 0;
    Count equal = 0;
    double nearestAbove = kInf;
    double nearestBelow = -kInf;
    // Without branches on the data: the values come in no useful order.
    for (Count i = 0; i < len; ++i) {
        const double e = load<fromQ>(v, i);
        const bool above = e > t;
        const bool below = e < t;
        const double up = above ? e : kInf;
        const double down = below ? e : -kInf;
        nearestAbove = up < nearestAbove ? up : nearestAbove;
        nearestBelow = down > nearestBelow ? down : nearestBelow;
        const bool isActive = firstSide ? above : below;
        active += isActive ? 1 : 0;
        equal += above || below ? 0 : 1;
        sum.add(e, isActive);
    }
    sum.flush();
    s.active = active;
    s.equal = equal;
    s.nearestAbove = nearestAbove;
    s.nearestBelow = nearestBelow;
}

// Keeps the values below t (or above it) of v, in order, at the front of out;
// out may be v itself, since a value is never written past where it was read.
template <bool fromQ>
Count keep(const double* v, Count len, double t, bool below, double* out) {
    Count kept = 0;
    for (Count i = 0; i < len; ++i) {
        const double e = load<fromQ>(v, i);
        out[kept] = e;
        kept += (below ? e < t : e > t) ? 1 : 0;
    }
    return kept;
}

// The window's pass over one side: the values active everywhere inside
// (lo, hi) go into fixed, those inside it to the front of out, in order, and
// the others nowhere.
template <bool firstSide, bool fromQ>
Count gatherWindow(const double* v, Count len, double lo, double hi, BinnedSum& sum,
                   ExactSum& fixed, Count& fixedCount, double* out) {
    Count kept = 0;
    Count always = 0;
    sum.sumInto(fixed);
    Count i = 0;
#ifdef DRAV_EXACT_SUM_SSE2
    // Two values at a time; only the kept values' stores are one at a time.
    struct Pairs {
        const double* v;
        __m128d lo;
        __m128d hi;
        double* out;
        Count kept;
        __m128i always;

        __m128d operator()(Count k, __m128d& take) {
            __m128d e = _mm_loadu_pd(v + 2 * k);
            if (fromQ) {
                e = _mm_sub_pd(_mm_set1_pd(-0.0), e);
            }
            const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(e, lo), _mm_cmplt_pd(e, hi));
            take = firstSide ? _mm_cmpge_pd(e, hi) : _mm_cmple_pd(e, lo);
            always = _mm_sub_epi64(always, _mm_castpd_si128(take));
            const int in = _mm_movemask_pd(inside);
            _mm_storel_pd(out + kept, e);
            kept += static_cast<Count>(in & 1);
            _mm_storeh_pd(out + kept, e);
            kept += static_cast<Count>(in >> 1);
            return e;
        }
    } pairs{v, _mm_set1_pd(lo), _mm_set1_pd(hi), out, 0, _mm_setzero_si128()};
    sum.addPairs(len / 2, pairs);
    kept = pairs.kept;
    alignas(16) std::uint64_t counts[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), pairs.always);
    always = counts[0] + counts[1];
    i = len - len % 2;
#endif
    for (; i < len; ++i) {
        const double e = load<fromQ>(v, i);
        const bool take = firstSide ? e >= hi : e <= lo;
        out[kept] = e;
        kept += ((e > lo) && (e < hi)) ? 1 : 0;
        always += take ? 1 : 0;
        sum.add(e, take);
    }
    sum.flush();
    fixedCount += always;
    return kept;
}

int signOf(ExactSum f, double t, Count count) {
    f.subtractMultiple(t, count);
    return f.sign();
}

ExactThreshold rootAt(const ExactSum& sum, Count count) {
    ExactThreshold r;
    r.sum = sum;
    r.count = count;
    r.tau = r.sum.quotient(count);
    r.offset = signOf(r.sum, r.tau, count);
    return r;
}

// A fixed sequence of pseudo-random positions: the pivots depend only on the
// input, and the result on nothing but the values.
struct Positions {
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    Count next(Count size) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<Count>((state >> 17) % size);
    }
};

double median(double a, double b, double c) {
    if (a > b) {
        const double t = a;
        a = b;
        b = t;
    }
    // a <= b
    return c < a ? a : (c > b ? b : c);
}

double pivotOf(const OpenSets& c, Positions& pos) {
    const Count size = c.size();
    return median(c[pos.next(size)], c[pos.next(size)], c[pos.next(size)]);
}

}  // namespace

ExactThreshold exactThreshold(const double* p, const double* q, Count m, Count n, double guess,
                              double reach, double* firstWork, double* secondWork) {
    // Values outside the candidates' interval that are active everywhere in it.
    ExactSum fixedSum;
    Count fixedCount = 0;
    OpenSets c{p, m, q, n};
    bool fromInputs = true;
    Positions pos;
    bool newton = false;  // whether t came from a Newton step
    // One set of bins for every pass's exact sums, each flushed into its own.
    BinnedSum bins(fixedSum);

    // The window (guess - reach, guess + reach): where it holds the root, one
    // pass leaves only the values inside it as candidates.
    const double lo = guess - reach;
    const double hi = guess + reach;
    if (reach > 0 && std::isfinite(lo) && std::isfinite(hi) && lo < guess && guess < hi) {
        ExactSum windowSum;
        Count windowCount = 0;
        const Count firstKept =
            gatherWindow<true, false>(p, m, lo, hi, bins, windowSum, windowCount, firstWork);
        const Count secondKept =
            gatherWindow<false, true>(q, n, lo, hi, bins, windowSum, windowCount, secondWork);
        // F just above lo: every a inside is active too; just below hi, every b.
        ExactSum atLo = windowSum;
        ExactSum atHi = windowSum;
        for (Count i = 0; i < firstKept; ++i) {
            atLo.add(firstWork[i]);
        }
        for (Count j = 0; j < secondKept; ++j) {
            atHi.add(secondWork[j]);
        }
        const int signLo = signOf(atLo, lo, windowCount + firstKept);
        const int signHi = signOf(atHi, hi, windowCount + secondKept);
        if (signLo == 0 && signHi == 0) {
            // F is zero throughout the window, so no value is active in it:
            // every output is zero at guess.
            ExactThreshold r;
            r.tau = guess;
            return r;
        }
        if (signLo > 0 && signHi < 0) {
            fixedSum = windowSum;
            fixedCount = windowCount;
            c = {firstWork, firstKept, secondWork, secondKept};
            fromInputs = false;
        }
        // Otherwise the root lies outside the window, or on its edge: the
        // search goes on over every value, as without a window.
    }
    // On the first pass the second side is still q, not b; a pivot drawn from
    // it is negated.
    double t = guess;
    if (!std::isfinite(t)) {
        const Count size = c.size();
        const Count i = pos.next(size);
        t = i < m ? p[i] : -0.0 - q[i - m];
    }

    for (;;) {
        Split first;
        Split second;
        split<true, false>(c.set1, c.len1, t, bins, first);
        if (fromInputs) {
            split<false, true>(c.set2, c.len2, t, bins, second);
        } else {
            split<false, false>(c.set2, c.len2, t, bins, second);
        }

        ExactSum f = fixedSum;
        f.addSum(first.activeSum);
        f.addSum(second.activeSum);
        Count count = fixedCount + first.active + second.active;
        const int sign = signOf(f, t, count);
        if (sign == 0) {
            if (count == 0) {
                // No value is active at t and F(t) = 0: t gives the exact
                // projection, every output zero.
                ExactThreshold r;
                r.tau = t;
                return r;
            }
            return rootAt(f, count);
        }

        const bool below = sign < 0;  // the root lies below t
        if (below) {
            // Just below t the a equal to t are active too.
            f.addMultiple(t, first.equal);
            count += first.equal;
            const double v =
                first.nearestBelow > second.nearestBelow ? first.nearestBelow : second.nearestBelow;
            if (v == -kInf || signOf(f, v, count) >= 0) {
                return rootAt(f, count);
            }
            fixedSum.addSum(first.activeSum);
            fixedSum.addMultiple(t, first.equal);
            fixedCount += first.active + first.equal;
        } else {
            // Just above t the b equal to t are active too.
            f.addMultiple(t, second.equal);
            count += second.equal;
            const double v =
                first.nearestAbove < second.nearestAbove ? first.nearestAbove : second.nearestAbove;
            if (v == kInf || signOf(f, v, count) <= 0) {
                return rootAt(f, count);
            }
            fixedSum.addSum(second.activeSum);
            fixedSum.addMultiple(t, second.equal);
            fixedCount += second.active + second.equal;
        }

        // The candidates on the root's side of t go on; the others leave.
        const Count before = c.size();
        const Count firstKept = keep<false>(c.set1, c.len1, t, below, firstWork);
        const Count secondKept = fromInputs ? keep<true>(c.set2, c.len2, t, below, secondWork)
                                            : keep<false>(c.set2, c.len2, t, below, secondWork);
        c = {firstWork, firstKept, secondWork, secondKept};
        fromInputs = false;

        // The next pivot: where the line of F's piece beside t meets zero (a
        // Newton step; F's pieces are short, so it lands near the root),
        // unless the last Newton step failed to halve the candidates; then the
        // median of three candidates, which removes at least itself. The
        // count is not zero: F is nonzero at t only where values are active.
        // At least the nearest candidate on the root's side is left.
        newton = !newton || c.size() <= before / 2;
        t = newton ? f.quotient(count) : pivotOf(c, pos);
    }
}

}  // namespace drav::kernel
