// The plain sums in set order from a tree of summaries (set_order_sums.h).

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "bit_cast.h"
#include "set_order_sums.h"

namespace drav::kernel::accelerated {
namespace {

constexpr int kNoBinade = -100000;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// The most steps a node may move the sum: half the steps of a binade, which
// also keeps every count of steps exact in 64 bits and in a double.
constexpr std::int64_t kMostSpread = std::int64_t{1} << 51;

std::uint64_t bitsOf(double v) { return drav::kernel::bitCast<std::uint64_t>(v); }

// The exponent E of s's binade when s is a normal double (2^E <= |s| <
// 2^(E+1)); kNoBinade for zeros, subnormals, infinities and NaN, where no grid
// holds for a whole binade that a node could use.
int binadeOf(double s) {
    const int biased = static_cast<int>((bitsOf(s) >> 52) & 0x7ff);
    return biased == 0 || biased == 0x7ff ? kNoBinade : biased - 1023;
}

// 2^e for a normal double's exponent (-1022 <= e <= 1023), from its bits.
double powerOfTwo(int e) {
    return drav::kernel::bitCast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
}

// The grid of the binade of exponent e (>= -1022): 2^(e-52), the spacing of
// the doubles there.
double gridOf(int e) {
    return e - 52 >= -1022 ? powerOfTwo(e - 52)
                           : drav::kernel::bitCast<double>(std::uint64_t{1} << (e - 52 + 1074));
}

// The larger of two bounds below the picks, NaN standing for none; the
// smaller of two above them.
double higherGap(double a, double b) { return !(a >= b) && b == b ? b : a; }
double lowerGap(double a, double b) { return !(a <= b) && b == b ? b : a; }

// The position of the lowest set bit of a nonzero word.
Count lowestBit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<Count>(__builtin_ctzll(word));
#else
    Count k = 0;
    while ((word & 1) == 0) {
        word >>= 1;
        ++k;
    }
    return k;
#endif
}

// Whether a word has at most 8 bits set: few picks, added one by one where
// they are, rather than a pass over all 64 positions.
bool fewBits(std::uint64_t word) {
    for (int k = 0; k < 8 && word != 0; ++k) {
        word &= word - 1;
    }
    return word == 0;
}

}  // namespace

void SetOrderSums::build() {
    started_ = true;
    const OriginalOrder& source = source_;
    const Count leafCount = (source.len + kLeaf - 1) / kLeaf;
    Count leaves = 1;
    while (leaves < leafCount) {
        leaves *= 2;
    }
    const Count nodes = 2 * leaves;  // node 0 unused
    if (source.len == 0 || nodes > room_ / sizeof(Node) * sizeof(double)) {
        return;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(storage_);
    for (Count k = 0; k < nodes; ++k) {
        new (bytes + k * sizeof(Node)) Node{};
    }
    nodes_ = std::launder(reinterpret_cast<Node*>(storage_));
    leaves_ = leaves;
    for (Count j = 0; j < leaves; ++j) {
        Node& leaf = nodes_[leaves + j];
        leaf.minAll = kInf;
        leaf.maxAll = -kInf;
        const Count lo = j * kLeaf;
        const Count hi = lo + kLeaf < source.len ? lo + kLeaf : source.len;
        for (Count i = lo; i < hi; ++i) {
            const double v = source.at(i);
            leaf.minAll = v < leaf.minAll ? v : leaf.minAll;
            leaf.maxAll = v > leaf.maxAll ? v : leaf.maxAll;
        }
    }
    for (Count k = leaves - 1; k >= 1; --k) {
        tighten(nodes_[k], k);
    }
}

double SetOrderSums::walk(double s, Count from, Count to) const {
    // Sixty-four positions at a time: first which values the filter picks,
    // without branches, then the picked ones added in order, or, where most
    // are picked, every value with +0.0 for those left out (a sum from +0.0 is
    // never -0.0, so adding +0.0 keeps its bits).
    const double least = least_;
    const double greatest = greatest_;
    for (Count base = from; base < to; base += 64) {
        const Count end = base + 64 < to ? base + 64 : to;
        std::uint64_t picks = 0;
        for (Count i = base; i < end; ++i) {
            const double v = source_.at(i);
            picks |= static_cast<std::uint64_t>((least <= v) & (v <= greatest)) << (i - base);
        }
        if (fewBits(picks)) {
            while (picks != 0) {
                s = s + source_.at(base + lowestBit(picks));
                picks &= picks - 1;
            }
        } else {
            for (Count i = base; i < end; ++i) {
                s = s + ((picks >> (i - base)) & 1 ? source_.at(i) : 0.0);
            }
        }
    }
    return s;
}

// Whether a node's bounds are worth taking again: its greatest lies above
// every later filter, or its least below every later one while the filters
// end below +inf (only then can a least raised past the floor exceed one).
inline bool SetOrderSums::stale(const Node& node) const {
    return node.maxAll > greatest_ || (node.minAll < floor_ && greatest_ < kInf);
}

void SetOrderSums::tighten(Node& node, Count k) const {
    const Node& a = nodes_[2 * k];
    const Node& b = nodes_[2 * k + 1];
    node.minAll = a.minAll < b.minAll ? a.minAll : b.minAll;
    node.maxAll = a.maxAll > b.maxAll ? a.maxAll : b.maxAll;
}

inline bool SetOrderSums::pickless(const Node& node) const {
    return !(node.minAll <= greatest_) || !(node.maxAll >= least_);
}

void SetOrderSums::keepLearned(Node& node, const Picks& picks, const std::int64_t steps[2],
                               std::int64_t spread, int exponent, bool summable) {
    node.gapLo = picks.gapLo;
    node.gapHi = picks.gapHi;
    node.minIn = picks.minIn;
    node.maxIn = picks.maxIn;
    node.steps[0] = steps[0];
    node.steps[1] = steps[1];
    node.spread = spread;
    node.exponent = exponent;
    node.known = true;
    node.recalls = false;  // the picks may have changed
    node.summable = summable;
}

double SetOrderSums::learnLeaf(Node& node, Count lo, Count hi, int exponent, double s) const {
    double gapLo = kNone;
    double gapHi = kNone;
    double minIn = kInf;
    double maxIn = -kInf;
    // Rounding v to the grid g: v + c with c = 1.5 * 2^exponent lies in c's
    // binade, of spacing g, for |v| <= 2^(exponent-2); its bits less c's are
    // the multiple k of g nearest to v (the even one at a tie, c / g being
    // even), and v - ((v + c) - c) is exact. At a tie the other candidate is
    // k + 1 or k - 1, odd: a sum of odd significand takes it, to end even.
    const bool gridded = exponent != kNoBinade;
    const double c = gridded ? 1.5 * powerOfTwo(exponent) : 0.0;
    const double g = gridded ? gridOf(exponent) : 0.0;
    const double halfGrid = gridded && exponent - 53 >= -1074 ? 0.5 * g : 0.0;
    const double largest = gridded ? 0.25 * powerOfTwo(exponent) : 0.0;
    const std::uint64_t cBits = bitsOf(c);
    bool summable = gridded;
    std::int64_t steps[2] = {0, 0};
    std::int64_t parity[2] = {0, 1};
    std::int64_t spread = 0;
    for (Count i = lo; i < hi; ++i) {
        const double v = source_.at(i);
        // A NaN is never picked, whatever the filter.
        if (v < least_) {
            gapLo = higherGap(gapLo, v);
        } else if (v > greatest_) {
            gapHi = lowerGap(gapHi, v);
        } else if (v == v) {
            s = s + v;
            minIn = v < minIn ? v : minIn;
            maxIn = v > maxIn ? v : maxIn;
            if (!summable) {
                continue;
            }
            if (!(std::fabs(v) <= largest)) {
                summable = false;  // infinities too
                continue;
            }
            const double sum = v + c;
            const auto k = static_cast<std::int64_t>(bitsOf(sum) - cBits);
            const double d = v - (sum - c);
            const bool tie = halfGrid != 0.0 && std::fabs(d) == halfGrid;
            const std::int64_t other = d > 0.0 ? k + 1 : k - 1;
            for (int p = 0; p < 2; ++p) {
                const std::int64_t chosen = tie && (parity[p] & 1) != 0 ? other : k;
                steps[p] += chosen;
                parity[p] ^= chosen & 1;
            }
            spread += (k < 0 ? -k : k) + (tie ? 1 : 0);
            summable = spread <= kMostSpread;
        }
    }
    keepLearned(node, {gapLo, gapHi, minIn, maxIn}, steps, spread, exponent, summable);
    return s;
}

void SetOrderSums::learnFromChildren(Node& node, Count child, int exponent) const {
    double gapLo = kNone;
    double gapHi = kNone;
    double minIn = kInf;
    double maxIn = -kInf;
    bool summable = exponent != kNoBinade;
    std::int64_t steps[2] = {0, 0};
    std::int64_t parity[2] = {0, 1};
    std::int64_t spread = 0;
    for (Count k = child; k < child + 2; ++k) {
        const Node& c = nodes_[k];
        if (pickless(c)) {
            // No value inside the filter: every value lies below least or
            // above greatest, so the nearest doubles outside bound them.
            gapLo = c.minAll < least_ ? higherGap(gapLo, nextDown(least_)) : gapLo;
            gapHi = c.maxAll > greatest_ ? lowerGap(gapHi, nextUp(greatest_)) : gapHi;
            continue;
        }
        // Visited just now under this filter: its picks hold.
        gapLo = higherGap(gapLo, c.gapLo);
        gapHi = lowerGap(gapHi, c.gapHi);
        minIn = c.minIn < minIn ? c.minIn : minIn;
        maxIn = c.maxIn > maxIn ? c.maxIn : maxIn;
        if (c.minIn > c.maxIn) {
            continue;
        }
        summable = summable && c.summable && c.exponent == exponent;
        if (summable) {
            for (int p = 0; p < 2; ++p) {
                const std::int64_t add = c.steps[parity[p] & 1];
                steps[p] += add;
                parity[p] ^= add & 1;
            }
            spread += c.spread;
            summable = spread <= kMostSpread;
        }
    }
    keepLearned(node, {gapLo, gapHi, minIn, maxIn}, steps, spread, exponent, summable);
}

void SetOrderSums::visit(Count k, Count lo, Count span) {
    const Count mid = lo + span / 2;
    const Count hi = lo + span < source_.len ? lo + span : source_.len;
    if (hi <= from_ || lo >= to_ || lo >= hi) {
        return;
    }
    Node& node = nodes_[k];
    ++work_;
    const bool leaf = k >= leaves_;
    if (leaf && stale(node)) {
        // Values of the leaf have left the open interval for good: its least
        // and greatest are taken again from those still inside.
        node.minAll = kInf;
        node.maxAll = -kInf;
        for (Count i = lo; i < hi; ++i) {
            const double v = source_.at(i);
            if ((floor_ <= v) & (v <= greatest_)) {
                node.minAll = v < node.minAll ? v : node.minAll;
                node.maxAll = v > node.maxAll ? v : node.maxAll;
            }
        }
        work_ += hi - lo;
    }
    if (pickless(node)) {
        return;
    }
    // A NaN sum stays NaN, and an infinite one stays as it is through finite
    // values, such as the rest of a sum that has overflowed.
    if (s_ != s_ || (std::fabs(s_) == kInf && -kInf < node.minAll && node.maxAll < kInf)) {
        return;
    }
    if (!(from_ <= lo && hi <= to_)) {
        if (leaf) {
            const Count a = lo > from_ ? lo : from_;
            const Count b = hi < to_ ? hi : to_;
            s_ = walk(s_, a, b);
            work_ += b - a;
            return;
        }
        visit(2 * k, lo, span / 2);
        visit(2 * k + 1, mid, span / 2);
        if (stale(node)) {
            tighten(node, k);
        }
        return;
    }
    const int exponent = binadeOf(s_);
    const bool same = node.known && !(least_ <= node.gapLo) && least_ <= node.minIn &&
                      node.maxIn <= greatest_ && !(greatest_ >= node.gapHi);
    if (same && node.minIn > node.maxIn) {
        return;
    }
    if (same && node.recalls && bitsOf(s_) == bitsOf(node.entered)) {
        s_ = node.left;
        return;
    }
    const double entered = s_;
    if (leaf && !(same && node.exponent == exponent)) {
        // Learning reads the leaf's values anyway: it adds them too.
        s_ = learnLeaf(node, lo, hi, exponent, s_);
        work_ += hi - lo;
        node.entered = entered;
        node.left = s_;
        node.recalls = true;
        return;
    }
    if (same && node.summable && node.exponent == exponent) {
        // The running sum and its moves in this node, multiples of the grid g,
        // stay a grid step inside the binade, so every exact sum in between
        // rounds to the grid of this binade.
        const double g = gridOf(exponent);
        const double bottom = powerOfTwo(exponent);
        const double moves = static_cast<double>(node.spread) * g;
        const double magnitude = std::fabs(s_);
        if (magnitude - moves >= bottom + g && magnitude + moves <= bottom + (bottom - 2.0 * g)) {
            const auto parity = static_cast<int>(bitsOf(s_) & 1);
            s_ = s_ + static_cast<double>(node.steps[parity]) * g;
            return;
        }
    }
    if (leaf) {
        s_ = walk(s_, lo, hi);
        work_ += hi - lo;
    } else {
        visit(2 * k, lo, span / 2);
        visit(2 * k + 1, mid, span / 2);
        if (stale(node)) {
            tighten(node, k);
        }
        learnFromChildren(node, 2 * k, exponent);
    }
    node.entered = entered;
    node.left = s_;
    node.recalls = true;
}

double SetOrderSums::sum(Count from, Count to, double least, double greatest, double floor) {
    floor_ = floor;
    least_ = least;
    greatest_ = greatest;
    work_ = 0;
    if (!started_) {
        build();
    }
    if (from >= to) {
        return 0.0;
    }
    if (nodes_ == nullptr) {
        work_ = to - from;
        return walk(0.0, from, to);
    }
    from_ = from;
    to_ = to;
    s_ = 0.0;
    visit(1, 0, leaves_ * kLeaf);
    return s_;
}

}  // namespace drav::kernel::accelerated
