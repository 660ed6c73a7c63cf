// Sorting of (key, companion) pairs held in two arrays of doubles, in place.
//
// The accelerated search keeps each side's open values as two parallel arrays
// (value, original index), since its scratch memory comes as separate arrays
// of doubles. Keys are never NaN; -0.0 and +0.0 are equal keys.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it, tests and fuzz targets too.
#include "strict_fp.h"
// clang-format on

#include <cstddef>
#include <utility>

namespace drav::kernel {

namespace pair_sort_detail {

using Count = std::size_t;

inline void swapPairs(double* key, double* other, Count i, Count j) {
    std::swap(key[i], key[j]);
    std::swap(other[i], other[j]);
}

// Insertion sort that gives up once it has moved more than budget pairs: fast
// where few pairs are out of place. The pairs stay a permutation either way.
inline bool insertionSortWithin(double* key, double* other, Count len, Count budget) {
    Count moved = 0;
    for (Count i = 1; i < len; ++i) {
        const double k = key[i];
        if (!(k < key[i - 1])) {
            continue;
        }
        const double o = other[i];
        Count j = i;
        for (; j > 0 && k < key[j - 1]; --j) {
            key[j] = key[j - 1];
            other[j] = other[j - 1];
        }
        key[j] = k;
        other[j] = o;
        moved += i - j;
        if (moved > budget) {
            return false;
        }
    }
    return true;
}

inline void insertionSort(double* key, double* other, Count len) {
    insertionSortWithin(key, other, len, ~Count{0});
}

inline void siftDown(double* key, double* other, Count root, Count len) {
    for (;;) {
        Count child = 2 * root + 1;
        if (child >= len) {
            return;
        }
        if (child + 1 < len && key[child] < key[child + 1]) {
            ++child;
        }
        if (!(key[root] < key[child])) {
            return;
        }
        swapPairs(key, other, root, child);
        root = child;
    }
}

inline void heapSort(double* key, double* other, Count len) {
    for (Count i = len / 2; i-- > 0;) {
        siftDown(key, other, i, len);
    }
    for (Count end = len; end-- > 1;) {
        swapPairs(key, other, 0, end);
        siftDown(key, other, 0, end);
    }
}

// Hoare partition around the median of the first, middle and last key, moved
// to the front. Returns the split: [0, split) <= pivot <= [split, len), both
// nonempty.
inline Count partition(double* key, double* other, Count len) {
    const Count mid = len / 2;
    if (key[mid] < key[0]) {
        swapPairs(key, other, mid, 0);
    }
    if (key[len - 1] < key[0]) {
        swapPairs(key, other, len - 1, 0);
    }
    if (key[len - 1] < key[mid]) {
        swapPairs(key, other, len - 1, mid);
    }
    swapPairs(key, other, 0, mid);  // the median is the pivot, at 0
    const double pivot = key[0];
    Count i = 0;
    Count j = len;
    for (;;) {
        do {
            ++i;
        } while (key[i] < pivot);
        do {
            --j;
        } while (pivot < key[j]);
        if (i >= j) {
            break;
        }
        swapPairs(key, other, i, j);
    }
    swapPairs(key, other, 0, j);
    // key[j] is the pivot, everything before it <= and after it >=.
    return j + 1 < len ? j + 1 : j;
}

inline void introSort(double* key, double* other, Count len, int depth) {
    while (len > 24) {
        if (depth-- == 0) {
            heapSort(key, other, len);
            return;
        }
        const Count split = partition(key, other, len);
        // Recurse into the smaller part, loop on the larger.
        if (split < len - split) {
            introSort(key, other, split, depth);
            key += split;
            other += split;
            len -= split;
        } else {
            introSort(key + split, other + split, len - split, depth);
            len = split;
        }
    }
    insertionSort(key, other, len);
}

inline void reversePairs(double* key, double* other, Count from, Count to) {
    if (to - from < 2) {
        return;
    }
    for (Count i = from, j = to - 1; i < j; ++i, --j) {
        swapPairs(key, other, i, j);
    }
}

inline void introSort(double* key, double* other, Count len) {
    int depth = 0;
    for (Count k = len; k > 1; k /= 2) {
        depth += 2;
    }
    introSort(key, other, len, depth);
}

// Pairs a merge may hold aside: on the stack, so nothing is allocated.
constexpr Count kMergeBuffer = 1024;

// Merges the ascending runs [0, mid) and [mid, len) when the shorter fits in
// the buffer; false (and nothing moved) when it does not.
inline bool mergeRuns(double* key, double* other, Count mid, Count len) {
    double bufferKey[kMergeBuffer];
    double bufferOther[kMergeBuffer];
    if (mid <= len - mid && mid <= kMergeBuffer) {
        // The left run aside, then forward: the write position never passes
        // the right run's read position.
        for (Count i = 0; i < mid; ++i) {
            bufferKey[i] = key[i];
            bufferOther[i] = other[i];
        }
        Count a = 0, b = mid, out = 0;
        while (a < mid && b < len) {
            if (key[b] < bufferKey[a]) {
                key[out] = key[b];
                other[out++] = other[b++];
            } else {
                key[out] = bufferKey[a];
                other[out++] = bufferOther[a++];
            }
        }
        while (a < mid) {
            key[out] = bufferKey[a];
            other[out++] = bufferOther[a++];
        }
        return true;
    }
    if (len - mid <= kMergeBuffer) {
        // The right run aside, then backward.
        const Count right = len - mid;
        for (Count i = 0; i < right; ++i) {
            bufferKey[i] = key[mid + i];
            bufferOther[i] = other[mid + i];
        }
        Count a = mid, b = right, out = len;
        while (a > 0 && b > 0) {
            if (bufferKey[b - 1] < key[a - 1]) {
                key[--out] = key[a - 1];
                other[out] = other[--a];
            } else {
                key[--out] = bufferKey[b - 1];
                other[out] = bufferOther[--b];
            }
        }
        while (b > 0) {
            key[--out] = bufferKey[b - 1];
            other[out] = bufferOther[--b];
        }
        return true;
    }
    return false;
}

}  // namespace pair_sort_detail

// Sorts the pairs (key[i], other[i]), i < len, by key, ascending. Orders that
// a search meets on inputs close to sorted are recognized and sorted in about
// linear time: ascending, descending, a rising run followed by a falling one
// (or the other way round) and pairs with few out of place.
inline void sortPairs(double* key, double* other, std::size_t len) {
    using namespace pair_sort_detail;
    Count ascending = 1;
    while (ascending < len && !(key[ascending] < key[ascending - 1])) {
        ++ascending;
    }
    if (ascending >= len) {
        return;
    }
    Count descending = 1;
    while (descending < len && !(key[descending - 1] < key[descending])) {
        ++descending;
    }
    if (descending >= len) {
        reversePairs(key, other, 0, len);
        return;
    }
    // A rising run, then a falling one to the end.
    Count falling = ascending;
    while (falling < len && !(key[falling - 1] < key[falling])) {
        ++falling;
    }
    if (falling >= len) {
        reversePairs(key, other, ascending, len);
        if (!mergeRuns(key, other, ascending, len)) {
            introSort(key, other, len);
        }
        return;
    }
    // A falling run, then a rising one to the end.
    Count rising = descending;
    while (rising < len && !(key[rising] < key[rising - 1])) {
        ++rising;
    }
    if (rising >= len) {
        reversePairs(key, other, 0, descending);
        if (!mergeRuns(key, other, descending, len)) {
            introSort(key, other, len);
        }
        return;
    }
    // Few descents: most pairs already in place.
    Count descents = 0;
    for (Count i = 1; i < len; ++i) {
        descents += key[i] < key[i - 1] ? 1 : 0;
    }
    if (descents <= len / 16 && insertionSortWithin(key, other, len, 4 * len)) {
        return;
    }
    introSort(key, other, len);
}

}  // namespace drav::kernel
