// Sorting of (key, companion) pairs held in two arrays of doubles, in place.
//
// The accelerated search keeps each side's open values as two parallel arrays
// (value, original index), since its scratch memory comes as separate arrays
// of doubles. Keys are never NaN; -0.0 and +0.0 are equal keys.
#pragma once

#include <cstddef>
#include <utility>

namespace drav::kernel {

namespace pair_sort_detail {

using Count = std::size_t;

inline void swapPairs(double* key, double* other, Count i, Count j) {
    std::swap(key[i], key[j]);
    std::swap(other[i], other[j]);
}

inline void insertionSort(double* key, double* other, Count len) {
    for (Count i = 1; i < len; ++i) {
        const double k = key[i];
        const double o = other[i];
        Count j = i;
        for (; j > 0 && k < key[j - 1]; --j) {
            key[j] = key[j - 1];
            other[j] = other[j - 1];
        }
        key[j] = k;
        other[j] = o;
    }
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

}  // namespace pair_sort_detail

// Sorts the pairs (key[i], other[i]), i < len, by key, ascending. Ascending
// and descending input are recognized in one pass and not sorted again.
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
        for (Count i = 0, j = len - 1; i < j; ++i, --j) {
            swapPairs(key, other, i, j);
        }
        return;
    }
    int depth = 0;
    for (Count k = len; k > 1; k /= 2) {
        depth += 2;
    }
    introSort(key, other, len, depth);
}

}  // namespace drav::kernel
