// The gathering of the accelerated search (accelerated_gather.h): values that
// arrive in order are copied, two interleaved or consecutive runs are merged,
// others are counted into buckets and each bucket is sorted.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "accelerated_gather.h"
#include "bit_cast.h"
#include "pair_sort.h"

namespace drav::kernel::accelerated {
namespace {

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
    const auto u = drav::kernel::bitCast<std::uint64_t>(v);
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

// The sums of a side's finite values and of their magnitudes as it is
// copied, in four lanes (any order of a recursive sum keeps within the bound
// recursiveSums gives), with that bound.
class LaneSums {
   public:
    void add(double v) {
        if (std::isfinite(v)) {
            sum_[finite_ % 4] += v;
            magnitude_[finite_ % 4] += std::fabs(v);
            ++finite_;
        }
    }
    Sums sums() const {
        return recursiveSums((sum_[0] + sum_[1]) + (sum_[2] + sum_[3]),
                             (magnitude_[0] + magnitude_[1]) + (magnitude_[2] + magnitude_[3]),
                             finite_);
    }

   private:
    double sum_[4] = {0.0, 0.0, 0.0, 0.0};
    double magnitude_[4] = {0.0, 0.0, 0.0, 0.0};
    Count finite_ = 0;
};

// A bucket is sorted in sub-buckets above this many values, through a copy
// on the stack of at most kMostSubBucketed pairs (larger ones, rare after an
// even first spread, are sorted whole).
constexpr Count kSubBucketAbove = 32;
constexpr Count kMostSubBucketed = 2048;

// Sorts the pairs (value[k], index[k]) of one bucket: a large one spread once
// more over sub-buckets linear in its values, about four values each, so that
// each is a short insertion sort (the values of a normal bucket's peak would
// otherwise be sorted a hundred or more at a time).
void sortBucket(double* value, double* index, Count len) {
    if (len <= kSubBucketAbove || len > kMostSubBucketed) {
        sortPairs(value, index, len);
        return;
    }
    double least = value[0];
    double greatest = value[0];
    for (Count k = 1; k < len; ++k) {
        least = std::min(least, value[k]);
        greatest = std::max(greatest, value[k]);
    }
    int subs = 8;
    while (static_cast<Count>(subs) * 4 < len) {
        subs *= 2;
    }
    const double scale = (subs - 1) / (greatest - least);
    if (!(least < greatest) || !std::isfinite(scale) || !std::isfinite(greatest - least)) {
        sortPairs(value, index, len);
        return;
    }
    const auto subOf = [&](double v) {
        const double x = (v - least) * scale;  // nondecreasing in v
        return x > 0.0 ? (x < subs - 1 ? static_cast<int>(x) : subs - 1) : 0;
    };
    double copyValue[kMostSubBucketed];
    double copyIndex[kMostSubBucketed];
    std::uint16_t start[kMostSubBucketed / 4 + 1] = {};
    for (Count k = 0; k < len; ++k) {
        copyValue[k] = value[k];
        copyIndex[k] = index[k];
        ++start[subOf(value[k]) + 1];
    }
    for (int b = 0; b < subs; ++b) {
        start[b + 1] = static_cast<std::uint16_t>(start[b + 1] + start[b]);
    }
    std::uint16_t at[kMostSubBucketed / 4 + 1];
    std::copy(start, start + subs + 1, at);
    for (Count k = 0; k < len; ++k) {
        const std::uint16_t to = at[subOf(copyValue[k])]++;
        value[to] = copyValue[k];
        index[to] = copyIndex[k];
    }
    for (int b = 0; b < subs; ++b) {
        pair_sort_detail::insertionSort(value + start[b], index + start[b],
                                        static_cast<Count>(start[b + 1] - start[b]));
    }
}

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

// Values displaced from a rising order, at most one in kMostDisplacedPer
// beyond the first kDisplacedAtFirst, read so far; more, and the side is
// sorted as any other. A value below the last kept one takes the place of up
// to kMostUnkept kept values above it (a displaced large value kept by
// mistake), else it is displaced itself.
constexpr Count kMostDisplacedPer = 8;
constexpr Count kDisplacedAtFirst = 64;
constexpr Count kMostUnkept = 8;

// A side whose open values rise but for a few displaced ones (nearly sorted
// data), read forward, or fall so, read backward: the values that keep the
// order go to value[] and index[] as they come; the others go to the spare
// array (values in its first half, positions in its second), are sorted, and
// are merged in from the back. Returns how many values it gathered, or 0
// where too many were out of order (or none open).
Count gatherNearlySorted(SortedSide& side, const OpenInterval& open, bool backward) {
    const OriginalOrder& src = side.source;
    double* outValue = side.spare;
    double* outIndex = side.spare + src.len / 2;
    Count kept = 0;
    Count displaced = 0;
    Count seen = 0;
    const auto displace = [&](double v, double at) {
        outValue[displaced] = v;
        outIndex[displaced++] = at;
    };
    for (Count step = 0; step < src.len; ++step) {
        const Count i = backward ? src.len - 1 - step : step;
        const double v = src.at(i);
        if (!open.contains(v)) {
            continue;
        }
        ++seen;
        if (kept == 0 || !(v < side.value[kept - 1])) {
            side.value[kept] = v;
            side.index[kept++] = static_cast<double>(i);
            continue;
        }
        // Room in the spare halves for what this value may displace.
        if (2 * (displaced + kMostUnkept + 1) > src.len) {
            return 0;
        }
        // How many kept values lie above v, up to one more than kMostUnkept.
        Count above = 1;
        while (above <= kMostUnkept && above < kept && v < side.value[kept - 1 - above]) {
            ++above;
        }
        if (above <= kMostUnkept) {
            for (Count k = 0; k < above; ++k) {
                --kept;
                displace(side.value[kept], side.index[kept]);
            }
            side.value[kept] = v;
            side.index[kept++] = static_cast<double>(i);
        } else {
            displace(v, static_cast<double>(i));
        }
        if (displaced > kDisplacedAtFirst + seen / kMostDisplacedPer) {
            return 0;
        }
    }
    if (displaced == 0) {
        return kept;
    }
    sortPairs(outValue, outIndex, displaced);
    // From the back: position w = a + b - 1 is never below the kept value
    // still to be read, a - 1.
    Count a = kept;
    Count b = displaced;
    while (b > 0) {
        const Count w = a + b - 1;
        if (a > 0 && outValue[b - 1] < side.value[a - 1]) {
            side.value[w] = side.value[a - 1];
            side.index[w] = side.index[a - 1];
            --a;
        } else {
            side.value[w] = outValue[b - 1];
            side.index[w] = outIndex[b - 1];
            --b;
        }
    }
    return kept + displaced;
}

// A side whose values all rise or all fall (as stored: b = -q falls where q
// rises): its open values are one range of positions, found by search, then
// copied in one pass, backward where they fall, with their sums.
Count gatherRange(SortedSide& side, const OpenInterval& open, Sums* totals) {
    const OriginalOrder& src = side.source;
    const bool storedRise = src.len < 2 || src.data[0] <= src.data[src.len - 1];
    const bool rises = storedRise != src.negated;
    // Positions [from, to) of the stored data hold the open values: along the
    // way the values go, those below the interval come first (above it where
    // they fall), then the open ones.
    const auto before = [&](double d) {
        const double v = src.negated ? -0.0 - d : d;
        return rises ? v < open.least : open.greatest < v;
    };
    const auto inside = [&](double d) {
        const double v = src.negated ? -0.0 - d : d;
        return rises ? !(open.greatest < v) : !(v < open.least);
    };
    const Count from = partitionPoint(src.data, 0, src.len, before);
    const Count to = partitionPoint(src.data, from, src.len, inside);
    const Count k = to - from;
    LaneSums sums;
    bool distinct = true;
    for (Count j = 0; j < k; ++j) {
        const double v = src.at(rises ? from + j : to - 1 - j);
        distinct = distinct && (j == 0 || side.value[j - 1] != v);
        side.value[j] = v;
        sums.add(v);
    }
    side.positions = rises ? Positions::rising : Positions::falling;
    side.distinct = distinct;
    if (totals != nullptr) {
        *totals = sums.sums();
    }
    return k;
}

}  // namespace

// Writes a side's values inside the interval into value[], sorted by value,
// with their positions in index[]; returns how many. Values that arrive in
// ascending or descending order are copied in order, their positions implied
// by it (no fresh scratch page is written for them); values that arrive as
// two such runs, one after the other (organ-pipe order) or interleaved at even
// and odd positions (zig-zag order), are merged from the input straight into
// place; others are counted into buckets, scattered from the input straight
// into place, and each bucket is sorted.
Count gatherSorted(SortedSide& side, const OpenInterval& open, Sums* totals) {
    const OriginalOrder& src = side.source;
    side.distinct = false;
    const bool monotone = side.order == KnownOrder::unknown
                              ? risesOrFalls(src.data, src.len)
                              : side.order == KnownOrder::risesOrFalls;
    if (monotone) {
        return gatherRange(side, open, totals);
    }
    // Copied in order while the values have not both risen and fallen, with
    // their sums; most orders that are neither show it within a few values,
    // and the runs are read next.
    Count k = 0;
    bool ascending = true;
    bool descending = true;
    double previous = 0.0;
    LaneSums sums;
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
        side.value[k] = v;
        sums.add(v);
        ++k;
    }
    if (ascending || descending) {
        const bool falling = descending && !ascending;
        side.positions = falling ? Positions::falling : Positions::rising;
        if (falling) {
            std::reverse(side.value, side.value + k);
        }
        if (totals != nullptr) {
            *totals = sums.sums();
        }
        return k;
    }
    side.positions = Positions::indexed;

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
    if (side.spare != nullptr) {
        // Rising but for a few values, read forward, or falling, read backward.
        for (const bool backward : {false, true}) {
            const Count gathered = gatherNearlySorted(side, open, backward);
            if (gathered > 0) {
                return gathered;
            }
        }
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

    // About 128 values a bucket (each sorted in sub-buckets: fewer streams to scatter
    // to), at least 16 buckets and at most kBuckets.
    int buckets = 16;
    while (buckets < kBuckets && static_cast<Count>(buckets) * 128 < k) {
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
        sortBucket(side.value + from, side.index + from, count[b] - from);
        from = count[b];
    }
    return k;
}
}  // namespace drav::kernel::accelerated
