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

// The kernel's own output pass, which also takes the sums its accuracy check
// reads. Every method writes its outputs with it, so that the columns differ
// only in how they find the threshold.
void clip(const Call& c, double tau, double* x, double* y) {
    drav::kernel::clipFirstVectorized(c.p, x, c.m, tau);
    drav::kernel::clipSecondVectorized(c.q, y, c.n, tau);
}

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
double sortProjection(const Call& c, double* x, double* y) {
    const Fresh aScratch(c.m);
    const Fresh bScratch(c.n);
    double* a = aScratch.get();
    double* b = bScratch.get();
    std::memcpy(a, c.p, c.m * sizeof(double));
    for (std::size_t j = 0; j < c.n; ++j) {
        b[j] = -c.q[j];
    }
    std::sort(a, a + c.m, std::greater<>());
    std::sort(b, b + c.n, std::greater<>());

    double s1 = 0.0;
    std::size_t k1 = 0;
    double s2 = 0.0;
    for (std::size_t j = 0; j < c.n; ++j) {
        s2 += b[j];
    }
    std::size_t k2 = c.n;
    std::size_t i = 0;
    std::size_t j = 0;
    double tau = std::numeric_limits<double>::quiet_NaN();
    while (true) {
        if (k1 + k2 > 0) {
            tau = (s1 + s2) / static_cast<double>(k1 + k2);
        }
        const bool moreA = i < c.m;
        const bool moreB = j < c.n;
        if (!moreA && !moreB) {
            break;
        }
        const bool takeA = moreA && (!moreB || a[i] >= b[j]);
        const double breakpoint = takeA ? a[i] : b[j];
        if (k1 + k2 > 0 && tau > breakpoint) {
            break;
        }
        if (takeA) {
            s1 += a[i++];
            ++k1;
        } else {
            s2 -= b[j++];
            --k2;
        }
    }
    clip(c, tau, x, y);
    return tau;
}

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

// A lower bound of the largest (sum(S) + fixedSum) / (|S| + fixedCount) over the
// subsets S of the values offered to it, from the values taken into S so far.
// Any S gives such a bound, and no value at or below a bound belongs to the best
// S, so, as in Condat's filter, a value is taken only when it lies above the
// bound of the values taken before it. (His restart from a single value is left
// out: without it no branch depends on a value.)
struct RunningBound {
    double sum;    // of S, plus fixedSum
    double count;  // |S| + fixedCount

    // Takes value when value > sum / count, tested without dividing; count is
    // positive once a value has been taken or when fixedCount is.
    bool offer(double value) {
        const bool up = count == 0.0 || value * count > sum;
        sum += maskedBy(value, up);
        count += maskedBy(1.0, up);
        return up;
    }
    double bound() const { return sum / count; }
};

// The largest (sum(S) + fixedSum) / (|S| + fixedCount) over the subsets S of the
// values offered, the empty set counted only when fixedCount > 0: the filter's
// pass keeps in v the values it takes, then Michelot's sweeps drop the kept
// values at or below the bound of the kept ones until none is. v has room for
// every value offered.
class LargestMean {
   public:
    LargestMean(double fixedSum, double fixedCount, double* v)
        : fixedSum_(fixedSum), fixedCount_(fixedCount), running_{fixedSum, fixedCount}, v_(v) {}

    void offer(double value) {
        v_[kept_] = value;
        kept_ += running_.offer(value);
    }

    double result() {
        double rho = running_.bound();
        while (true) {
            RunningBound next{fixedSum_, fixedCount_};
            std::size_t out = 0;
            for (std::size_t i = 0; i < kept_; ++i) {
                const double u = v_[i];
                const bool up = u > rho;
                v_[out] = u;
                out += up;
                next.sum += maskedBy(u, up);
                next.count += maskedBy(1.0, up);
            }
            if (out == kept_ || next.count == 0.0) {
                return rho;  // no value left at or below it, or the largest value alone
            }
            kept_ = out;
            rho = next.bound();
        }
    }

   private:
    double fixedSum_;
    double fixedCount_;
    RunningBound running_;
    double* v_;
    std::size_t kept_ = 0;
};

// LargestMean of the values of one array, each negated when `negate`.
template <bool negate>
double largestMean(const double* values, std::size_t len, double fixedSum, double fixedCount,
                   double* v) {
    LargestMean best(fixedSum, fixedCount, v);
    for (std::size_t k = 0; k < len; ++k) {
        best.offer(negate ? -values[k] : values[k]);
    }
    return best.result();
}

// Sum of the values (each negated when `negate`) in four chains, so that the
// additions overlap.
template <bool negate>
double sumOf(const double* values, std::size_t len) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (; k + 4 <= len; k += 4) {
        for (int j = 0; j < 4; ++j) {
            s[j] += negate ? -values[k + j] : values[k + j];
        }
    }
    for (; k < len; ++k) {
        s[0] += negate ? -values[k] : values[k];
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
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
// that lie in (low, high), with their sum. Values at or beyond low (second side)
// or high (first side) are settled; the rest are let go. `from` may be s.open:
// a value read at k is written at k or before. No branch depends on a value.
template <bool negate>
void keepBetween(Side& s, const double* from, double low, double high, bool settleHigh) {
    std::size_t out = 0;
    double sum = 0.0;
    for (std::size_t k = 0; k < s.len; ++k) {
        const double v = negate ? -from[k] : from[k];
        const bool inside = (v > low) & (v < high);
        const bool settled = settleHigh ? !(v < high) : !(v > low);
        s.open[out] = v;
        out += inside;
        sum += maskedBy(v, inside);
        s.settledCount += settled;
        s.settledSum += maskedBy(v, settled);
    }
    s.len = out;
    s.openSum = sum;
}

}  // namespace

double condatProjection(const Call& c, double* x, double* y) {
    const Fresh aScratch(c.m);
    const Fresh bScratch(c.n);
    const Fresh vaScratch(c.m);
    const Fresh vbScratch(c.n);
    double* va = vaScratch.get();
    double* vb = vbScratch.get();
    Side a{aScratch.get(), c.m};
    Side b{bScratch.get(), c.n};

    // The first bounds take every a, or every b, and read p and q themselves.
    // Their filter passes share one loop, so that their chains overlap.
    LargestMean fromQ(-sumOf<false>(c.p, c.m), static_cast<double>(c.m), vb);  // -low
    LargestMean fromP(sumOf<true>(c.q, c.n), static_cast<double>(c.n), va);    // high
    const std::size_t both = std::min(c.m, c.n);
    for (std::size_t k = 0; k < both; ++k) {
        fromQ.offer(c.q[k]);
        fromP.offer(c.p[k]);
    }
    for (std::size_t k = both; k < c.n; ++k) {
        fromQ.offer(c.q[k]);
    }
    for (std::size_t k = both; k < c.m; ++k) {
        fromP.offer(c.p[k]);
    }
    double low = -fromQ.result();
    double high = fromP.result();
    keepBetween<false>(a, c.p, low, high, true);
    keepBetween<true>(b, c.q, low, high, false);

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
        keepBetween<false>(a, a.open, low, high, true);
        keepBetween<false>(b, b.open, low, high, false);

        // upper(every b below high): the largest mean of them and some a.
        const double upper =
            largestMean<false>(a.open, a.len, a.settledSum + b.settledSum + b.openSum,
                               static_cast<double>(a.settledCount + b.settledCount + b.len), va);
        if (!(upper < high)) {
            low = high;
            break;
        }
        high = upper;
        keepBetween<false>(a, a.open, low, high, true);
        keepBetween<false>(b, b.open, low, high, false);
    }
    clip(c, low, x, y);
    return low;
}

// ---------------------------------------------------------------------------
// The quickselect.

namespace {

// What one side's split found: the values above and below the pivot, and the
// sum of those on the side that F counts (above on the first side, below on the
// second).
struct Split {
    std::size_t above = 0;
    std::size_t below = 0;
    double sum = 0.0;
};

// Writes v to both destinations and moves on only the one it belongs to; a value
// equal to t goes on in neither. No branch depends on v.
template <bool sumAbove>
inline void place(double v, double t, double* above, double* below, Split& s) {
    above[s.above] = v;
    below[s.below] = v;
    const bool up = v > t;
    const bool down = t > v;
    s.sum += maskedBy(v, sumAbove ? up : down);
    s.above += up;
    s.below += down;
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
double quickselectProjection(const Call& c, double* x, double* y) {
    const Fresh aAboveScratch(c.m);
    const Fresh aBelowScratch(c.m);
    const Fresh bAboveScratch(c.n);
    const Fresh bBelowScratch(c.n);
    double* aAbove = aAboveScratch.get();
    double* aBelow = aBelowScratch.get();
    double* bAbove = bAboveScratch.get();
    double* bBelow = bBelowScratch.get();

    // The open values of both sides, read as one sequence: a first, then b.
    const double* aSet = c.p;
    std::size_t aLen = c.m;
    const double* bSet = nullptr;  // the first split reads q itself
    std::size_t bLen = c.n;
    const auto openValue = [&](std::size_t k) {
        return k < aLen ? aSet[k] : (bSet ? bSet[k - aLen] : -c.q[k - aLen]);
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
        Split sa;
        Split sb;
        for (std::size_t i = 0; i < aLen; ++i) {
            place<true>(aSet[i], t, aAbove, aBelow, sa);
        }
        for (std::size_t j = 0; j < bLen; ++j) {
            place<false>(bSet ? bSet[j] : -c.q[j], t, bAbove, bBelow, sb);
        }
        const double f = ((inA + sa.sum) - static_cast<double>(countA + sa.above) * t) -
                         (static_cast<double>(countB + sb.below) * t - (inB + sb.sum));
        if (f < 0.0) {
            const std::size_t equal = aLen - sa.above - sa.below;
            countA += sa.above + equal;
            inA += sa.sum + static_cast<double>(equal) * t;
            aSet = aBelow;
            aLen = sa.below;
            bSet = bBelow;
            bLen = sb.below;
        } else {
            const std::size_t equal = bLen - sb.above - sb.below;
            countB += sb.below + equal;
            inB += sb.sum + static_cast<double>(equal) * t;
            aSet = aAbove;
            aLen = sa.above;
            bSet = bAbove;
            bLen = sb.above;
        }
    }
    const double tau = (inA + inB) / static_cast<double>(countA + countB);
    clip(c, tau, x, y);
    return tau;
}

}  // namespace drav::bench
