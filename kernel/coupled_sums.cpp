// The plain sums of one side derived from the chain before (coupled_sums.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <cstdint>
#include <limits>

#include "bit_cast.h"
#include "coupled_sums.h"

namespace drav::kernel::accelerated {
namespace {

// The least value a kept chain may hold: its binades' grids are then normal
// doubles, and so is every sum.
constexpr double kLeastValue = 0x1p-968;
// Positions walked to drop the values in front of a chain, and in all while
// a derived chain is not beside the one before.
constexpr Count kMostDropped = 256;
constexpr Count kMostWalked = 4096;

// The exponent E of a positive normal double r: 2^E <= r < 2^(E+1).
int exponentOf(double r) {
    return static_cast<int>((bitCast<std::uint64_t>(r) >> 52) & 0x7ff) - 1023;
}

// The grid of binade E: 2^(E-52), a normal double for the binades of a kept
// chain.
double gridOf(int e) { return bitCast<double>(static_cast<std::uint64_t>(e - 52 + 1023) << 52); }

// 1 / gridOf(e), 2^(52-e): a normal double for the binades of a kept chain.
double inverseGridOf(int e) {
    return bitCast<double>(static_cast<std::uint64_t>(52 - e + 1023) << 52);
}

// r = fl(s + v) and its error e, s + v = r + e exactly (two-sum; s, v, r
// finite).
double errorOf(double s, double v, double r) {
    const double vPart = r - s;
    const double sPart = r - vPart;
    return (s - sPart) + (v - vPart);
}

}  // namespace

double CoupledSums::Chain::add(Count i, double s, double v) {
    const double r = s + v;
    step(i, s, r, errorOf(s, v, r));
    return r;
}

void CoupledSums::Chain::step(Count i, double s, double r, double e) {
    const int exponent = exponentOf(r);
    if (binadeCount == 0 || binades[binadeCount - 1].exponent != exponent) {
        if (binadeCount > 0) {
            binades[binadeCount - 1].out = s;
        }
        if (binadeCount == kMostBinades) {
            full = true;
            return;
        }
        binades[binadeCount++] = {i, r, r, tieCount, tieCount, exponent};
        return;
    }
    // s and r in one binade: so is s + v, which rounds to its grid.
    const double half = 0.5 * gridOf(exponent);
    if (e == half || e == -half) {
        if (tieCount == kMostTies) {
            full = true;
            return;
        }
        ties[tieCount++] = {i, e < 0.0};
        binades[binadeCount - 1].tieEnd = tieCount;
    }
}

bool CoupledSums::walked(double least, double greatest, double& out) {
    kept_ = false;
    least_ = least;
    greatest_ = greatest;
    Chain& c = chains_[current_];
    c.clear();
    double s = 0.0;
    double previous = std::numeric_limits<double>::quiet_NaN();
    bool rises = true;
    bool falls = true;
    for (Count i = 0; i < source_.len; ++i) {
        const double v = source_.at(i);
        if (!picked(v)) {
            continue;
        }
        rises = rises && !(v < previous);
        falls = falls && !(v > previous);
        if (!(v >= kLeastValue) || !(rises || falls)) {
            return false;
        }
        previous = v;
        s = c.add(i, s, v);
        if (!(s < std::numeric_limits<double>::infinity()) || c.full) {
            return false;
        }
        last_ = i;
    }
    c.finish(s);
    kept_ = true;
    rises_ = rises;
    out = s;
    return true;
}

bool CoupledSums::withoutLast(double least, double& out) {
    Chain& c = chains_[current_];
    const double oldLeast = least_;
    const double greatest = greatest_;
    const auto inOld = [&](double v) { return oldLeast <= v && v <= greatest; };
    const auto fail = [this] {
        kept_ = false;
        return false;
    };
    // The values dropped lie at the chain's end: too many of them, and the
    // chain stays as it is for the next sums.
    for (Count i = last_, walked = 0; source_.at(i) < least || !inOld(source_.at(i)); --i) {
        if (++walked > kMostDropped) {
            return false;
        }
        if (i == 0) {
            break;
        }
    }
    while (c.binadeCount > 0 && source_.at(last_) < least) {
        const double v = source_.at(last_);
        Binade& b = c.binades[c.binadeCount - 1];
        if (b.enter == last_) {
            // The step into the binade: the sum before it is the one the
            // binade before ended with.
            c.tieCount = b.tieBegin;
            --c.binadeCount;
        } else {
            // Inside the binade the step added a multiple of the grid, which
            // undoing it finds unless the exact sum was a tie: then the way
            // it rounded tells.
            const double r = b.out;
            double before;
            if (b.tieEnd > b.tieBegin && c.ties[b.tieEnd - 1].at == last_) {
                const double half = 0.5 * gridOf(b.exponent);
                before = r - (c.ties[b.tieEnd - 1].up ? v + half : v - half);
                --b.tieEnd;
                c.tieCount = b.tieEnd;
            } else {
                before = r - v;
            }
            if (exponentOf(before) != b.exponent || !(before + v == r)) {
                return fail();
            }
            b.out = before;
        }
        if (c.binadeCount == 0) {
            break;
        }
        // The chain's position before.
        Count walked = 0;
        do {
            if (last_ == 0 || ++walked > kMostWalked) {
                return fail();
            }
            --last_;
        } while (!inOld(source_.at(last_)));
    }
    least_ = least;
    out = c.binadeCount > 0 ? c.binades[c.binadeCount - 1].out : 0.0;
    return true;
}

bool CoupledSums::derived(double least, double greatest, double& out) {
    if (!kept_ || !(greatest == greatest_) || !(least >= least_)) {
        return false;
    }
    const Chain& c = chains_[current_];
    Chain& d = chains_[1 - current_];
    d.clear();
    if (c.binadeCount == 0) {
        least_ = least;
        out = 0.0;
        return true;
    }
    if (!rises_) {
        return withoutLast(least, out);
    }
    // Fails for good: the kept chain is no longer the one before.
    const auto fail = [this] {
        kept_ = false;
        return false;
    };
    // The new chain's first position: the old one's values rise, so those it
    // drops come first.
    const double oldLeast = least_;
    const auto inOld = [&](double v) { return oldLeast <= v && v <= greatest; };
    Count walked = 0;
    Count i = c.binades[0].enter;
    for (;; ++i) {
        if (i > last_) {
            // Every value dropped: an empty chain.
            least_ = least;
            current_ = 1 - current_;
            out = 0.0;
            return true;
        }
        if (++walked > kMostDropped) {
            // Too far ahead for this chain, which the next sums may still use.
            return false;
        }
        const double v = source_.at(i);
        if (inOld(v) && least <= v) {
            break;
        }
    }
    // The old chain's sum at i: from where it entered its binade there.
    Count k = 0;
    while (k + 1 < c.binadeCount && c.binades[k + 1].enter <= i) {
        ++k;
    }
    double old = c.binades[k].in;
    for (Count j = c.binades[k].enter + 1; j <= i; ++j) {
        const double v = source_.at(j);
        if (inOld(v)) {
            old = old + v;
        }
    }
    double sum = source_.at(i);
    d.step(i, 0.0, sum, 0.0);
    walked = 0;
    for (;;) {
        if (exponentOf(sum) == c.binades[k].exponent) {
            // Beside the old chain in its binade k: the same steps up to where
            // it leaves, but at its ties while the distance is an odd number
            // of steps.
            double distance = old - sum;
            Count t = c.binades[k].tieBegin;
            while (t < c.binades[k].tieEnd && c.ties[t].at <= i) {
                ++t;
            }
            // distance over the grid is a whole number below 2^53, and the
            // scale a power of two: the product is exact. Only ties ahead
            // ask for it.
            const int exponent = c.binades[k].exponent;
            bool odd = t < c.binades[k].tieEnd &&
                       (static_cast<std::int64_t>(distance * inverseGridOf(exponent)) & 1) != 0;
            for (; t < c.binades[k].tieEnd; ++t) {
                const double grid = gridOf(exponent);
                bool up = c.ties[t].up;
                if (odd) {
                    // The new chain rounds the other way.
                    distance = up ? distance + grid : distance - grid;
                    up = !up;
                    odd = false;
                }
                if (d.tieCount == kMostTies) {
                    return fail();
                }
                d.ties[d.tieCount++] = {c.ties[t].at, up};
                d.binades[d.binadeCount - 1].tieEnd = d.tieCount;
            }
            sum = c.binades[k].out - distance;
            if (k + 1 == c.binadeCount) {
                break;
            }
            ++k;
            i = c.binades[k].enter;
            old = c.binades[k].in;
            sum = d.add(i, sum, source_.at(i));
        } else {
            // Not yet beside it: both chains a value further.
            do {
                ++i;
                if (i > last_) {
                    break;
                }
                if (++walked > kMostWalked) {
                    return fail();
                }
            } while (!inOld(source_.at(i)));
            if (i > last_) {
                break;
            }
            const double v = source_.at(i);
            if (k + 1 < c.binadeCount && i == c.binades[k + 1].enter) {
                ++k;
                old = c.binades[k].in;
            } else {
                old = old + v;
            }
            sum = d.add(i, sum, v);
        }
        if (d.full) {
            return fail();
        }
    }
    d.finish(sum);
    least_ = least;
    current_ = 1 - current_;
    out = sum;
    return true;
}

}  // namespace drav::kernel::accelerated
