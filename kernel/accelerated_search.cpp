// The accelerated search: the rule of search_rule.h on value-sorted open sets.
//
// Each iteration finds the same pivot as the plain search (the first open value
// in original order), counts each side's values above, at and below it by
// binary search, and decides the branch from the sign of D. The plain search
// evaluates D with sums in set order; here a bound on how far that evaluation
// can round away from D's exact value proves the plain result's sign, in three
// tries of rising cost: from rounded sums that each side keeps up to date, with
// bounds on their errors (constant time an iteration, amortized); from the
// same sums taken afresh; from exact sums. Where none decides, D is evaluated
// the plain way, in set order. Sums that a lower branch commits are summed in
// original order, as the plain search sums them, so s1 and s2 get the same
// bits; decision(), goesLower(), commitLower() are those of the plain search.
//
// Cost: O((m + n) log(m + n)) for the gathering and sorting and for every
// iteration whose sign the first try proves; each of the others costs time
// linear in the open values, as a plain iteration does.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "accelerated_search.h"
#include "exact_accumulator.h"
#include "pair_sort.h"

namespace drav::kernel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A side's values in their original order: p itself, or b = -q computed from q.
struct OriginalOrder {
    const double* data;
    Count len;
    bool negated;

    double at(Count i) const { return negated ? -0.0 - data[i] : data[i]; }
};

// A rounded sum with a bound on its distance from the exact one:
// |sum - exact| <= error.
struct Approx {
    double sum = 0.0;
    double error = 0.0;
};

// The sum and the magnitude sum of some finite values, both rounded.
struct Sums {
    Approx value;
    Approx magnitude;
};

// One side's open values: value[begin, end) sorted ascending, with index[k] the
// original position of value[k]. The infinite values sit at both ends of the
// sorted array, outside [finiteBegin, finiteEnd); totals covers the finite open
// values only.
struct SortedSide {
    OriginalOrder source;
    double* value;
    double* index;
    Count begin = 0;
    Count end = 0;
    Count finiteBegin = 0;
    Count finiteEnd = 0;
    Sums totals;
    // Original positions: before next nothing is open any more (the interval
    // only shrinks), and nothing from last on.
    Count next = 0;
    Count last = 0;

    Count size() const { return end - begin; }
};

// The first position in [from, to) whose value fails pred, where pred holds on
// a prefix. Probing from both ends at doubling distances before bisecting makes
// a position k values from either end cost O(log k): the pivots of sorted
// inputs lie near an end of their range.
template <class Pred>
Count partitionPoint(const double* v, Count from, Count to, Pred pred) {
    Count a = from;  // the answer lies in [a, b]
    Count b = to;
    for (Count step = 1; b - a > 2 * step; step *= 2) {
        const Count i = a + step - 1;
        if (!pred(v[i])) {
            b = i;
            break;
        }
        a = i + 1;
        const Count j = b - step;  // b - a > step, so a < j < b
        if (pred(v[j])) {
            a = j + 1;
            break;
        }
        b = j;
    }
    return static_cast<Count>(std::partition_point(v + a, v + b, pred) - v);
}

// Adds (sign +1) or subtracts (-1) the finite values of value[from, to) and
// their magnitudes.
void addFinite(const SortedSide& side, Count from, Count to, int sign, ExactAccumulator& sum,
               ExactAccumulator& abs) {
    const Count lo = std::max(from, side.finiteBegin);
    const Count hi = std::min(to, side.finiteEnd);
    for (Count k = lo; k < hi; ++k) {
        const double v = side.value[k];
        if (sign > 0) {
            sum.add(v);
            abs.add(std::fabs(v));
        } else {
            sum.subtract(v);
            abs.subtract(std::fabs(v));
        }
    }
}

// The unit roundoff, 2^-53: a rounded addition or product x has error at most
// u |x| (a product also up to 2^-1075 once it underflows).
constexpr double kUnit = 0x1p-53;

// Above this many terms the error bounds here are not used (they assume
// count * u <= 2^-23).
constexpr Count kMostTerms = Count{1} << 30;

// The finite values of value[from, to), summed in sorted order from +0.0, with
// their magnitudes. A recursive sum of k terms is within gamma_(k-1) of the
// sum of their magnitudes, gamma_j = j u / (1 - j u); the computed magnitude
// sum is at least (1 - gamma_(k-1)) times the exact one, and the factor
// 1 + 2^-16 covers both denominators and the rounding of the bound itself.
Sums directSums(const SortedSide& side, Count from, Count to) {
    const Count lo = std::max(from, side.finiteBegin);
    const Count hi = std::min(to, side.finiteEnd);
    double sum = 0.0;
    double magnitude = 0.0;
    for (Count k = lo; k < hi; ++k) {
        sum += side.value[k];
        magnitude += std::fabs(side.value[k]);
    }
    const Count terms = hi > lo ? hi - lo : 0;
    const double error = terms > kMostTerms
                             ? kInf
                             : static_cast<double>(terms) * kUnit * magnitude * (1.0 + 0x1p-16);
    return {{sum, error}, {magnitude, error}};
}

// a - b with the errors of both and of the subtraction.
Approx difference(const Approx& a, const Approx& b) {
    const double d = a.sum - b.sum;
    return {d, (a.error + b.error + 2.0 * kUnit * std::fabs(d)) * (1.0 + 0x1p-40)};
}

Sums difference(const Sums& a, const Sums& b) {
    return {difference(a.value, b.value), difference(a.magnitude, b.magnitude)};
}

// a less count copies of the finite value t.
Approx lessCopies(const Approx& a, double t, Count count) {
    if (count == 0) {
        return a;
    }
    const double product = static_cast<double>(count) * t;
    const double d = a.sum - product;
    return {d, (a.error + 2.0 * kUnit * (std::fabs(product) + std::fabs(d)) + 0x1p-1070) *
                   (1.0 + 0x1p-40)};
}

// A side cut at position x: the sums of its finite values in [begin, x) and
// in [x, end). Whichever part is shorter is summed; the other is the side's
// total less it. The branch drops at least that shorter part (see
// continueAccelerated), so all iterations together sum O(m + n) values.
struct Parts {
    Sums below;
    Sums above;
};

Parts partsAt(const SortedSide& side, Count x) {
    // A cut at an end, as most cuts of sorted inputs are: the side's total and
    // nothing, the empty part exactly +0.0.
    if (x == side.begin) {
        return {Sums{}, side.totals};
    }
    if (x == side.end) {
        return {side.totals, Sums{}};
    }
    if (side.end - x <= x - side.begin) {
        const Sums above = directSums(side, x, side.end);
        return {difference(side.totals, above), above};
    }
    const Sums below = directSums(side, side.begin, x);
    return {below, difference(side.totals, below)};
}

// Both parts summed afresh, their errors no longer carried from earlier
// iterations.
Parts freshPartsAt(const SortedSide& side, Count x) {
    return {directSums(side, side.begin, x), directSums(side, x, side.end)};
}

// The bucket of a value when a side's open values are gathered for sorting.
// Bucket numbers never decrease with the value, so sorting each bucket sorts
// them all. Two ways to count: linear in the value (an even spread for values
// of one scale) or linear in the ordered bit pattern (for values spread over
// many binades); the gathering counts a sample both ways and uses the one whose
// buckets take less sorting. Infinite values go to the first and last bucket.
constexpr int kBuckets = 16384;
// The counts are 32-bit (64 KiB on the stack); a side with more open values is
// sorted whole.
constexpr Count kMostBucketed = 0xffffffffu;

std::uint64_t orderedBits(double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    return (u >> 63) != 0 ? ~u : u | (std::uint64_t{1} << 63);
}

struct Bucketing {
    double lo;     // the least finite value
    double scale;  // buckets per unit of value
    std::uint64_t keyLo;
    std::uint64_t keyHi;
    int shift;    // bit patterns per bucket, as a power of two
    int buckets;  // at most kBuckets
    bool byValue = true;

    Bucketing(double least, double greatest, int count)
        : lo(least),
          scale((count - 1) / (greatest - least)),
          keyLo(orderedBits(least)),
          keyHi(orderedBits(greatest)),
          shift(0),
          buckets(count) {
        while (((keyHi - keyLo) >> shift) >= static_cast<std::uint64_t>(buckets)) {
            ++shift;
        }
    }

    int byValueOf(double v) const {
        const double x = (v - lo) * scale;  // rounding keeps it nondecreasing in v
        if (!(x > 0.0)) {
            return 0;  // also -inf, and every value when scale is 0 or NaN
        }
        return x < buckets - 1 ? static_cast<int>(x) : buckets - 1;
    }
    int byBitsOf(double v) const {
        const std::uint64_t key = orderedBits(v);
        if (key <= keyLo) {
            return 0;
        }
        if (key >= keyHi) {
            return buckets - 1;
        }
        return static_cast<int>((key - keyLo) >> shift);
    }
    int operator()(double v) const { return byValue ? byValueOf(v) : byBitsOf(v); }
};

// What sorting buckets of these sizes costs, roughly.
std::uint64_t sortingCost(const std::uint32_t* count, int buckets) {
    std::uint64_t cost = 0;
    for (int b = 0; b < buckets; ++b) {
        cost += std::uint64_t{count[b]} * count[b];
    }
    return cost;
}

// The open values of a side at positions from, from + stride, ... (count
// positions), which rise or fall: read in ascending order of value, forward
// when they rise and backward when they fall. It checks that they do: ordered()
// is false once a value read is below the one before it.
class RunReader {
   public:
    RunReader(const OriginalOrder& src, const OpenInterval& open, Count from, Count stride,
              Count count, bool rising)
        : src_(src),
          open_(open),
          position_(rising || count == 0 ? from : from + stride * (count - 1)),
          left_(count),
          stride_(stride),
          forward_(rising) {}

    // The next open value and its position; false when there is none.
    bool next(double& v, Count& i) {
        while (left_ > 0) {
            i = position_;
            v = src_.at(i);
            // Unsigned: a backward step past 0 wraps, but is never read.
            position_ = forward_ ? position_ + stride_ : position_ - stride_;
            --left_;
            if (open_.contains(v)) {
                ordered_ = ordered_ && !(v < last_);
                last_ = v;
                return true;
            }
        }
        return false;
    }

    bool ordered() const { return ordered_; }

   private:
    const OriginalOrder& src_;
    const OpenInterval& open_;
    Count position_;
    Count left_;
    Count stride_;
    bool forward_;
    double last_ = -kInf;
    bool ordered_ = true;
};

// Merges the values of two runs into value[] and index[]; returns how many.
// They are in ascending order when ordered is set, which holds when each run
// was read in ascending order.
Count mergeRunReads(RunReader a, RunReader b, double* value, double* index, bool& ordered) {
    Count out = 0;
    double va = 0.0, vb = 0.0;
    Count ia = 0, ib = 0;
    bool hasA = a.next(va, ia);
    bool hasB = b.next(vb, ib);
    while (hasA && hasB) {
        if (vb < va) {
            value[out] = vb;
            index[out++] = static_cast<double>(ib);
            hasB = b.next(vb, ib);
        } else {
            value[out] = va;
            index[out++] = static_cast<double>(ia);
            hasA = a.next(va, ia);
        }
    }
    for (; hasA; hasA = a.next(va, ia)) {
        value[out] = va;
        index[out++] = static_cast<double>(ia);
    }
    for (; hasB; hasB = b.next(vb, ib)) {
        value[out] = vb;
        index[out++] = static_cast<double>(ib);
    }
    ordered = a.ordered() && b.ordered();
    return out;
}

// How the open values of a side that neither rise nor fall throughout arrive:
// as two runs that each rise or fall, interleaved at even and odd positions
// (zig-zag order) or one after the other (organ-pipe order), or otherwise.
struct Runs {
    enum Kind { none, interleaved, consecutive };
    Kind kind = none;
    bool firstRises = false;   // the run at even positions, or the first one
    bool secondRises = false;  // the run at odd positions, or the second one
    Count turn = 0;            // where the second of consecutive runs starts
};

// Reads the open values until neither way is left, or until one way alone is
// left and has shown itself: interleaved runs in 16 values, and consecutive
// ones at their turn. Orders that are neither give up within a few values; the
// merge checks the rest of the runs.
Runs runsOf(const OriginalOrder& src, const OpenInterval& open) {
    // NaN, never open, compares false: the first values have none before them.
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    double before[2] = {kNone, kNone};  // the last values at even and odd positions
    unsigned turns[2] = {0, 0};         // bits: they rose (1), they fell (2)
    double previous = kNone;
    int headDirection = 0;  // +1 rising, -1 falling, 0 while every value is equal
    Count turn = src.len;   // src.len until the first value against headDirection
    bool consecutive = true;
    Count seen = 0;  // open values read
    const auto interleaved = [&] { return turns[0] != 3u && turns[1] != 3u; };
    const auto shown = [&] {
        return (interleaved() && !consecutive && seen >= 16) ||
               (consecutive && !interleaved() && turn != src.len);
    };
    for (Count i = 0; i < src.len && (consecutive || interleaved()) && !shown(); ++i) {
        const double v = src.at(i);
        if (!open.contains(v)) {
            continue;
        }
        ++seen;
        double& last = before[i % 2];
        turns[i % 2] |= (last < v ? 1u : 0u) | (v < last ? 2u : 0u);
        last = v;
        const int direction = (previous < v ? 1 : 0) - (v < previous ? 1 : 0);
        previous = v;
        if (direction == 0) {
            continue;
        }
        if (headDirection == 0) {
            headDirection = direction;
        } else if (turn == src.len) {
            turn = direction != headDirection ? i : turn;
        } else if (direction == headDirection) {
            consecutive = false;
        }
    }
    Runs runs;
    if (interleaved()) {
        runs.kind = Runs::interleaved;
        runs.firstRises = (turns[0] & 2u) == 0;
        runs.secondRises = (turns[1] & 2u) == 0;
    } else if (consecutive) {
        runs.kind = Runs::consecutive;
        runs.firstRises = headDirection > 0;
        runs.secondRises = !runs.firstRises;
        runs.turn = turn;
    }
    return runs;
}

// Writes a side's values inside the interval into value[] and their positions
// into index[], sorted by value; returns how many. Values that arrive in
// ascending or descending order are copied in order; values that arrive as
// two such runs, one after the other (organ-pipe order) or interleaved at even
// and odd positions (zig-zag order), are merged from the input straight into
// place; others are counted into buckets, scattered from the input straight
// into place, and each bucket is sorted.
Count gatherSorted(const SortedSide& side, const OpenInterval& open) {
    const OriginalOrder& src = side.source;
    // Read only until the values have both risen and fallen: most orders that
    // are neither show it within a few values, and the runs are read next.
    Count k = 0;
    bool ascending = true;
    bool descending = true;
    double previous = 0.0;
    for (Count i = 0; i < src.len && (ascending || descending); ++i) {
        const double v = src.at(i);
        if (!open.contains(v)) {
            continue;
        }
        if (k > 0) {
            ascending = ascending && !(v < previous);
            descending = descending && !(previous < v);
        }
        previous = v;
        ++k;
    }
    if (ascending || descending) {
        Count out = descending && !ascending ? k : 0;
        for (Count i = 0; i < src.len; ++i) {
            const double v = src.at(i);
            if (open.contains(v)) {
                const Count at = descending && !ascending ? --out : out++;
                side.value[at] = v;
                side.index[at] = static_cast<double>(i);
            }
        }
        return k;
    }

    const Runs runs = runsOf(src, open);
    if (runs.kind != Runs::none) {
        const bool interleaved = runs.kind == Runs::interleaved;
        const RunReader first = interleaved
                                    ? RunReader(src, open, 0, 2, (src.len + 1) / 2, runs.firstRises)
                                    : RunReader(src, open, 0, 1, runs.turn, runs.firstRises);
        const RunReader second =
            interleaved ? RunReader(src, open, 1, 2, src.len / 2, runs.secondRises)
                        : RunReader(src, open, runs.turn, 1, src.len - runs.turn, runs.secondRises);
        bool ordered = true;
        const Count merged = mergeRunReads(first, second, side.value, side.index, ordered);
        if (ordered) {
            return merged;
        }
        // A run broke its order beyond where runsOf read: sorted as any other.
    }

    k = 0;
    double least = kInf;
    double greatest = -kInf;
    for (Count i = 0; i < src.len; ++i) {
        const double v = src.at(i);
        if (open.contains(v)) {
            ++k;
            if (std::isfinite(v)) {
                least = std::min(least, v);
                greatest = std::max(greatest, v);
            }
        }
    }
    if (k > kMostBucketed) {
        // More values than the counts hold: copied in order and sorted whole.
        Count out = 0;
        for (Count i = 0; i < src.len; ++i) {
            const double v = src.at(i);
            if (open.contains(v)) {
                side.value[out] = v;
                side.index[out++] = static_cast<double>(i);
            }
        }
        sortPairs(side.value, side.index, k);
        return k;
    }

    // About eight values a bucket, at least 16 buckets and at most kBuckets.
    int buckets = 16;
    while (buckets < kBuckets && static_cast<Count>(buckets) * 8 < k) {
        buckets *= 2;
    }
    Bucketing bucket(least, greatest, buckets);
    std::uint32_t count[kBuckets];
    // Which way to count is chosen from every 16th value.
    const auto sampledCost = [&](auto bucketOf) {
        std::fill(count, count + buckets, 0u);
        for (Count i = 0; i < src.len; i += 16) {
            const double v = src.at(i);
            if (open.contains(v)) {
                ++count[bucketOf(v)];
            }
        }
        return sortingCost(count, buckets);
    };
    bucket.byValue = sampledCost([&](double v) { return bucket.byValueOf(v); }) <=
                     sampledCost([&](double v) { return bucket.byBitsOf(v); });
    std::fill(count, count + buckets, 0u);
    for (Count i = 0; i < src.len; ++i) {
        const double v = src.at(i);
        if (open.contains(v)) {
            ++count[bucket(v)];
        }
    }
    // count[b] becomes where bucket b's next value goes.
    std::uint32_t start = 0;
    for (int b = 0; b < buckets; ++b) {
        const std::uint32_t size = count[b];
        count[b] = start;
        start += size;
    }
    for (Count i = 0; i < src.len; ++i) {
        const double v = src.at(i);
        if (open.contains(v)) {
            const std::uint32_t at = count[bucket(v)]++;
            side.value[at] = v;
            side.index[at] = static_cast<double>(i);
        }
    }
    Count from = 0;
    for (int b = 0; b < buckets; ++b) {
        sortPairs(side.value + from, side.index + from, count[b] - from);
        from = count[b];
    }
    return k;
}

// Fills a side's arrays with its open values, sorted, and sets up its totals.
void build(SortedSide& side, const OpenInterval& open) {
    const Count k = gatherSorted(side, open);
    side.begin = 0;
    side.end = k;
    side.finiteBegin = partitionPoint(side.value, 0, k, [](double v) { return v == -kInf; });
    side.finiteEnd =
        partitionPoint(side.value, side.finiteBegin, k, [](double v) { return v != kInf; });
    side.totals = directSums(side, 0, k);
    side.next = 0;
    side.last = side.source.len;
}

// The original-order position of the next pivot from this side.
Count nextOpen(SortedSide& side, const OpenInterval& open) {
    while (!open.contains(side.source.at(side.next))) {
        ++side.next;
    }
    return side.next;
}

// Moves a side's last back past positions that are open no longer.
void trimLast(SortedSide& side, const OpenInterval& open) {
    while (side.last > side.next && !open.contains(side.source.at(side.last - 1))) {
        --side.last;
    }
}

// The plain rule's tally of one side, from its open values in set order (the
// same comparisons and sums as the plain split, without moving values).
template <NeitherSum rule>
Tally tallyInSetOrder(SortedSide& side, const OpenInterval& open, double t) {
    trimLast(side, open);
    Tally s;
    for (Count i = side.next; i < side.last; ++i) {
        const double v = side.source.at(i);
        if (open.contains(v)) {
            tallyValue<rule>(s, v, t);
        }
    }
    return s;
}

// The sequential sum, from 0.0, of value[from, to) in original order: the
// range is sorted by position first. Its entries then leave the search, so
// their value order is no longer needed.
double sumInOriginalOrder(SortedSide& side, Count from, Count to) {
    sortPairs(side.index + from, side.value + from, to - from);
    double sum = 0.0;
    for (Count k = from; k < to; ++k) {
        sum += side.value[k];
    }
    return sum;
}

// Where the pivot falls in a side: [begin, equalBegin) below it, [equalBegin,
// equalEnd) equal to it, [equalEnd, end) above it.
struct Cut {
    Count equalBegin;
    Count equalEnd;
};

Cut cutAt(const SortedSide& side, double t) {
    const Count eb =
        partitionPoint(side.value, side.begin, side.end, [t](double v) { return v < t; });
    // Few values equal the pivot as a rule: step past them one by one first.
    Count ee = eb;
    for (int k = 0; k < 4 && ee < side.end && !(t < side.value[ee]); ++k) {
        ++ee;
    }
    if (ee < side.end && !(t < side.value[ee])) {
        ee = partitionPoint(side.value, ee, side.end, [t](double v) { return !(t < v); });
    }
    return {eb, ee};
}

// The infinite terms of D, with the sign they enter it with.
struct InfiniteTerms {
    bool plus = false;
    bool minus = false;
    bool nan = false;

    void add(double term) {
        if (std::isnan(term)) {
            nan = true;
        } else if (term == kInf) {
            plus = true;
        } else if (term == -kInf) {
            minus = true;
        }
    }
    bool any() const { return plus || minus || nan; }
    // The plain D when no finite partial sum overflows: IEEE arithmetic keeps
    // an infinity through finite terms and turns opposite ones into NaN.
    double value() const {
        if (nan || (plus && minus)) {
            return std::numeric_limits<double>::quiet_NaN();
        }
        return plus ? kInf : -kInf;
    }
};

// Below this, no partial sum of terms whose magnitudes add up to at most
// kNoOverflow can overflow, whatever the order and rounding.
constexpr double kNoOverflow = 0x1p1020;

enum class Sign { lower, upper, unknown };

// What D needs to know of the values in value[from, end) of a side, the part
// that a sum of D runs over: whether it holds infinities, and a cheap upper
// bound on the magnitudes of its finite values (the count times the larger
// magnitude at either end, the values being sorted).
struct PartFacts {
    bool plusInf;
    bool minusInf;
    double cheapMagnitudes;
};

PartFacts partFacts(const SortedSide& side, Count from) {
    const Count lo = std::max(from, side.finiteBegin);
    const Count hi = std::min(side.end, side.finiteEnd);
    double cheap = 0.0;
    if (lo < hi) {
        const double largest = std::max(std::fabs(side.value[lo]), std::fabs(side.value[hi - 1]));
        cheap = static_cast<double>(hi - lo) * largest;
    }
    return {side.end > std::max(from, side.finiteEnd), from < std::min(side.end, side.finiteBegin),
            cheap};
}

// Everything one iteration needs to know about D without its plain evaluation.
struct Evidence {
    double sq, s1, s2, t;
    double c1, c2;  // the counts that multiply t
    Count terms1;   // values summed into u1
    Count terms2;   // values summed into u2
    PartFacts part1;
    PartFacts part2;
};

// The infinities of u1's values, which enter D as they are, and of u2's, which
// enter it negated.
void addPartInfinities(InfiniteTerms& inf, const Evidence& e) {
    inf.add(e.part1.plusInf ? kInf : 0.0);
    inf.add(e.part1.minusInf ? -kInf : 0.0);
    inf.add(e.part2.plusInf ? -kInf : 0.0);
    inf.add(e.part2.minusInf ? kInf : 0.0);
}

// The sign of the plain D, proved from the exact value of D's terms: D is a
// sum of terms (sq, -s2, s1, -c1 t, -c2 t, u1's values, minus u2's values)
// evaluated in some order with the products rounded first; every term passes
// through at most h = max(terms1, terms2) + 5 roundings, so the plain D lies
// within gamma_h * S of the exact sum, S the sum of the terms' magnitudes and
// gamma_h = h u / (1 - h u) with u = 2^-53 (a product that underflows adds at
// most 2^-1075 more). The exact sum here leaves out infinite terms; those
// decide D by IEEE rules when no finite partial sum can overflow.
struct Accumulators {
    ExactAccumulator d, u1, abs1, u2, abs2, magnitudes;
};

// The sum of the magnitudes of u1's and u2's values, rounded up.
double exactMagnitudes(Accumulators& acc) {
    acc.magnitudes.clear();
    acc.magnitudes.add(acc.abs1);
    acc.magnitudes.add(acc.abs2);
    return acc.magnitudes.estimate().magnitude * (1.0 + 0x1p-49);
}

Sign provedSign(const Evidence& e, Accumulators& acc) {
    ExactAccumulator& d = acc.d;
    d.clear();
    InfiniteTerms inf;
    double s = 0.0;  // magnitudes of the finite scalar terms
    for (const double term : {e.sq, -e.s2, e.s1}) {
        inf.add(term);
        if (std::isfinite(term)) {
            s += std::fabs(term);
            d.add(term);
        }
    }
    if (std::isfinite(e.t)) {
        s += (e.c1 + e.c2) * std::fabs(e.t);
        d.subtractMultiple(e.t, static_cast<std::uint64_t>(e.c1));
        d.subtractMultiple(e.t, static_cast<std::uint64_t>(e.c2));
    } else {
        // 0 * inf is NaN.
        inf.add(-(e.c1 * e.t));
        inf.add(-(e.c2 * e.t));
    }
    addPartInfinities(inf, e);
    const double cheapMagnitudes = e.part1.cheapMagnitudes + e.part2.cheapMagnitudes;

    if (inf.any()) {
        // No finite partial sum may overflow: S bounds them all.
        const bool safe =
            s + cheapMagnitudes <= kNoOverflow || s + exactMagnitudes(acc) <= kNoOverflow;
        if (!safe) {
            return Sign::unknown;
        }
        return goesLower(inf.value()) ? Sign::lower : Sign::upper;
    }
    d.add(acc.u1);
    d.subtract(acc.u2);
    const Estimate exact = d.estimate();
    if (std::max(e.terms1, e.terms2) > kMostTerms) {
        return Sign::unknown;
    }
    const double h = static_cast<double>(std::max(e.terms1, e.terms2) + 5);
    const auto proves = [&](double magnitudes) {
        const double sum = s + magnitudes;
        // The factor 1 + 2^-20 covers gamma_h's denominator (h u <= 2^-22) and
        // the rounding of S and of this bound; the sum itself is known to 2^-50.
        const double bound = h * 0x1p-53 * sum * (1.0 + 0x1p-20) + 0x1p-1060;
        return sum <= kNoOverflow && exact.magnitude * (1.0 - 0x1p-45) > bound + 0x1p-1070;
    };
    if (proves(cheapMagnitudes) || proves(exactMagnitudes(acc))) {
        return exact.sign < 0 ? Sign::lower : Sign::upper;
    }
    return Sign::unknown;
}

// An upper bound on the magnitudes of a part's finite values: the smaller of
// the cheap one of its facts and its rounded magnitude sum plus that sum's
// error, each raised past its own rounding.
double magnitudeBound(const PartFacts& facts, const Sums& part) {
    const double cheap = facts.cheapMagnitudes * (1.0 + 0x1p-50);
    const double summed = (part.magnitude.sum + part.magnitude.error) * (1.0 + 0x1p-50);
    return summed < cheap ? summed : cheap;
}

// The sign of the plain D, proved from rounded sums, the cheap first try: the
// same argument as provedSign, with D's exact value replaced by an
// approximation a and a bound on their distance. The plain D lies within
// gamma_h * S of the exact value X of its terms (see provedSign), and a is
// within e of X, e the errors of u1 and u2 plus gamma_7 times the magnitudes
// of a's own terms (its six additions and the rounding of its products). If
// |a| > e + gamma_h * S, X has a's sign and lies farther than gamma_h * S from
// zero, so the plain D has that sign too and is not zero.
//
// hopeless is set where even the largest |X| that a allows lies well within
// gamma_h * S: no proof from X can then succeed, and the search evaluates D
// the plain way at once (values far from the answer, such as a -1e15
// sentinel, make S dwarf D).
// provedCheaply where a term of D is infinite or NaN (an infinite t, sq, s1
// or s2, or an infinity among u1's or u2's values): IEEE rules decide D when
// no finite partial sum can overflow. magnitudes bounds those of u1's and u2's
// finite values.
Sign signOfInfiniteTerms(const Evidence& e, double magnitudes) {
    InfiniteTerms inf;
    for (const double term : {e.sq, -e.s2, e.s1}) {
        inf.add(term);
    }
    if (!std::isfinite(e.t)) {
        inf.add(-(e.c1 * e.t));
        inf.add(-(e.c2 * e.t));
    }
    addPartInfinities(inf, e);
    double s = 0.0;  // magnitudes of the finite scalar terms
    for (const double term : {e.sq, e.s2, e.s1}) {
        if (std::isfinite(term)) {
            s += std::fabs(term);
        }
    }
    if (std::isfinite(e.t)) {
        s += (e.c1 + e.c2) * std::fabs(e.t);
    }
    // No finite partial sum may overflow: s + magnitudes bounds them all.
    if (!(s + magnitudes <= kNoOverflow)) {
        return Sign::unknown;
    }
    return goesLower(inf.value()) ? Sign::lower : Sign::upper;
}

Sign provedCheaply(const Evidence& e, const Sums& part1, const Sums& part2, bool& hopeless) {
    hopeless = false;
    const double magnitudes = magnitudeBound(e.part1, part1) + magnitudeBound(e.part2, part2);
    // An infinite or NaN term shows in sq, s1, s2 or t, or in a part's facts.
    const bool finite = std::isfinite(e.sq) && std::isfinite(e.s2) && std::isfinite(e.s1) &&
                        std::isfinite(e.t) && !e.part1.plusInf && !e.part1.minusInf &&
                        !e.part2.plusInf && !e.part2.minusInf;
    if (!finite) {
        return signOfInfiniteTerms(e, magnitudes);
    }
    // The magnitudes of the scalar terms.
    const double s =
        std::fabs(e.sq) + std::fabs(e.s2) + std::fabs(e.s1) + (e.c1 + e.c2) * std::fabs(e.t);
    const double total = s + magnitudes;
    const Count h = std::max(e.terms1, e.terms2) + 5;
    if (!(total <= kNoOverflow) || h > kMostTerms) {
        return Sign::unknown;
    }
    const double plainBound = static_cast<double>(h) * kUnit * total * (1.0 + 0x1p-16) + 0x1p-1060;
    double a = e.sq - e.s2;
    a = a + e.s1;
    a = a - e.c1 * e.t;
    a = a - e.c2 * e.t;
    const double u = part1.value.sum - part2.value.sum;
    a = a + u;
    const double own = 8.0 * kUnit * (s + std::fabs(part1.value.sum) + std::fabs(part2.value.sum)) *
                           (1.0 + 0x1p-16) +
                       0x1p-1060;
    const double bound =
        (part1.value.error + part2.value.error + own + plainBound) * (1.0 + 0x1p-40);
    if (std::fabs(a) > bound) {
        return a < 0.0 ? Sign::lower : Sign::upper;
    }
    hopeless = std::fabs(a) + (bound - plainBound) < 0.5 * plainBound;
    return Sign::unknown;
}

// The sums that a lower branch commits, in original order, as the plain split
// sums them. The pivot's equals on the second side are bitwise equal (or
// zeros, which sum to +0.0 either way), so their in-order sum is t added e2
// times.
//
// A range that is large against the side's span of original positions is
// summed by reading the side in original order instead of being sorted: the
// plain split's sums, from the same values in the same order.
double committedSum(SortedSide& side, Count from, const OpenInterval& open, double t) {
    const Count count = side.end - from;
    trimLast(side, open);
    if (count >= (side.last - side.next) / 16) {
        // The first side sums its values at or above t, the second (b = -q)
        // those above it.
        return side.source.negated ? tallyInSetOrder<NeitherSum::ownSum>(side, open, t).aboveSum
                                   : tallyInSetOrder<NeitherSum::withAbove>(side, open, t).aboveSum;
    }
    return sumInOriginalOrder(side, from, side.end);
}

void sumCommitted(SortedSide& first, Cut c1, SortedSide& second, Cut c2, const OpenInterval& open,
                  double t, Tally& f, Tally& s) {
    f.aboveSum = committedSum(first, c1.equalBegin, open, t);
    s.aboveSum = committedSum(second, c2.equalEnd, open, t);
    s.neitherSum = 0.0;
    for (Count k = c2.equalBegin; k < c2.equalEnd; ++k) {
        s.neitherSum += t;
    }
}

// After an upper branch a side keeps the values above t: the part from x on,
// less the pivot's equals in [x, equalEnd).
void keepAbove(SortedSide& side, Cut cut, double t, const Parts& parts, Count x) {
    side.totals = parts.above;
    if (std::isfinite(t)) {
        side.totals.value = lessCopies(parts.above.value, t, cut.equalEnd - x);
        side.totals.magnitude = lessCopies(parts.above.magnitude, std::fabs(t), cut.equalEnd - x);
    }
    side.begin = cut.equalEnd;
}

// After a lower branch a side keeps the values below t: the part before x,
// less the pivot's equals in [equalBegin, x).
void keepBelow(SortedSide& side, Cut cut, double t, const Parts& parts, Count x) {
    side.totals = parts.below;
    if (std::isfinite(t)) {
        side.totals.value = lessCopies(parts.below.value, t, x - cut.equalBegin);
        side.totals.magnitude = lessCopies(parts.below.magnitude, std::fabs(t), x - cut.equalBegin);
    }
    side.end = cut.equalBegin;
}

}  // namespace

SearchResult continueAccelerated(const double* p, const double* q, Count m, Count n,
                                 const Scratch& s, SearchResult sofar, SearchProgress& progress,
                                 AcceleratedStats* stats) {
    SearchResult r = sofar;
    const OpenInterval& open = progress;
    Committed& c = r.committed;
    SortedSide first;
    first.source = {p, m, false};
    first.value = s.firstAbove;
    first.index = s.firstBelow;
    SortedSide second;
    second.source = {q, n, true};
    second.value = s.secondAbove;
    second.index = s.secondBelow;
    build(first, open);
    build(second, open);
    Accumulators acc;
    AcceleratedStats local;

    while (first.size() + second.size() > 0) {
        ++local.iterations;
        progress.scanned += first.size() + second.size();
        const double t = first.size() > 0 ? first.source.at(nextOpen(first, open))
                                          : second.source.at(nextOpen(second, open));
        const Cut cut1 = cutAt(first, t);
        const Cut cut2 = cutAt(second, t);
        Tally f;
        f.above = first.end - cut1.equalEnd;
        f.neither = cut1.equalEnd - cut1.equalBegin;
        f.below = cut1.equalBegin - first.begin;
        Tally g;
        g.above = second.end - cut2.equalEnd;
        g.neither = cut2.equalEnd - cut2.equalBegin;
        g.below = cut2.equalBegin - second.begin;

        // u1 sums the first side from its pivot's equals on, u2 the second
        // side above them: each side is cut there.
        const Count x1 = cut1.equalBegin;
        const Count x2 = cut2.equalEnd;
        Parts parts1 = partsAt(first, x1);
        Parts parts2 = partsAt(second, x2);
        const Evidence e{r.sq,
                         c.s1,
                         c.s2,
                         t,
                         static_cast<double>(c.k1 + f.neither + f.above),
                         static_cast<double>(n - c.k2 - g.above),
                         f.above + f.neither,
                         g.above,
                         partFacts(first, x1),
                         partFacts(second, x2)};
        bool hopeless = false;
        Sign sign = provedCheaply(e, parts1.above, parts2.above, hopeless);
        bool summed = false;  // f.aboveSum, g.aboveSum and g.neitherSum hold the plain sums
        if (sign == Sign::unknown && !hopeless) {
            // Everything from here on costs time linear in the open values:
            // the parts are summed afresh, which also drops the errors carried
            // so far, and exactly.
            parts1 = freshPartsAt(first, x1);
            parts2 = freshPartsAt(second, x2);
            sign = provedCheaply(e, parts1.above, parts2.above, hopeless);
        }
        if (sign == Sign::unknown && !hopeless) {
            acc.u1.clear();
            acc.abs1.clear();
            addFinite(first, x1, first.end, 1, acc.u1, acc.abs1);
            acc.u2.clear();
            acc.abs2.clear();
            addFinite(second, x2, second.end, 1, acc.u2, acc.abs2);
            sign = provedSign(e, acc);
        }
        if (sign == Sign::unknown) {
            ++local.evaluated;
            f = tallyInSetOrder<NeitherSum::withAbove>(first, open, t);
            g = tallyInSetOrder<NeitherSum::ownSum>(second, open, t);
            const double w = f.aboveSum + c.s1;
            sign = goesLower(decision(r.sq, c, w, f, g, n, t)) ? Sign::lower : Sign::upper;
            summed = true;
        } else {
            ++local.proved;
        }

        if (sign == Sign::lower) {
            if (!summed) {
                sumCommitted(first, cut1, second, cut2, open, t, f, g);
            }
            commitLower(c, f.aboveSum + c.s1, f, g);
            keepBelow(first, cut1, t, parts1, x1);
            keepBelow(second, cut2, t, parts2, x2);
            r.lowerPivot = t;
            progress.below(t);
        } else {
            keepAbove(first, cut1, t, parts1, x1);
            keepAbove(second, cut2, t, parts2, x2);
            progress.above(t);
        }
    }
    if (stats != nullptr) {
        stats->iterations += local.iterations;
        stats->proved += local.proved;
        stats->evaluated += local.evaluated;
    }
    return r;
}

}  // namespace drav::kernel
