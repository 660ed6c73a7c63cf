// The input orders the tests, the fuzz targets and the benchmarks give their
// values: sorted either way, organ-pipe, zig-zag, nearly sorted, and entries
// masked at random places of ordered data. The shapes work on any element type
// (the order table arranges integers) and draw their random positions from
// the caller's own generator, so that each caller keeps the inputs it had.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "bit_cast.h"

namespace drav::test {

enum class Order { random, ascending, descending, organPipe, zigZag, nearlySorted };

inline const char* name(Order o) {
    constexpr const char* names[] = {"random",    "ascending", "descending",
                                     "organPipe", "zigZag",    "nearlySorted"};
    return names[static_cast<int>(o)];
}

inline constexpr Order kAllOrders[] = {Order::random,    Order::ascending, Order::descending,
                                       Order::organPipe, Order::zigZag,    Order::nearlySorted};

// Every other value rising, the rest falling: 1 3 5 ... 6 4 2.
template <class T>
std::vector<T> organPipe(const std::vector<T>& sorted) {
    std::vector<T> out;
    out.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); i += 2)
        out.push_back(sorted[i]);
    for (std::size_t i = sorted.size() - (sorted.size() % 2 == 0 ? 1 : 2); i < sorted.size();
         i -= 2)
        out.push_back(sorted[i]);
    return out;
}

// Smallest, largest, next smallest, next largest, ...
template <class T>
std::vector<T> zigZag(const std::vector<T>& sorted) {
    std::vector<T> out;
    out.reserve(sorted.size());
    for (std::size_t i = 0, j = sorted.size(); i < j;) {
        out.push_back(sorted[i++]);
        if (i < j)
            out.push_back(sorted[--j]);
    }
    return out;
}

// Ascending values put in one of the sorted shapes (ascending, descending,
// organ-pipe, zig-zag); random and nearly sorted leave them as they are.
template <class T>
void shapeSorted(std::vector<T>& v, Order order) {
    switch (order) {
        case Order::descending:
            std::reverse(v.begin(), v.end());
            break;
        case Order::organPipe:
            v = organPipe(v);
            break;
        case Order::zigZag:
            v = zigZag(v);
            break;
        default:
            break;
    }
}

// Nearly sorted: `count` swaps of two positions, each drawn by below(size),
// which returns a position below size (at least two values).
template <class T, class Below>
void swapSome(std::vector<T>& v, std::size_t count, Below below) {
    if (v.size() < 2)
        return;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t a = below(v.size());
        const std::size_t b = below(v.size());
        std::swap(v[a], v[b]);
    }
}

// Sets `count` entries of v at distinct random positions to `masked`, where a
// user's data had them (not sorted to an end); below(k) draws from 0 .. k - 1.
template <class Below>
void maskEntries(std::vector<double>& v, std::size_t count, double masked, Below below) {
    std::vector<std::size_t> at(v.size());
    for (std::size_t i = 0; i < at.size(); ++i)
        at[i] = i;
    for (std::size_t k = 0; k < count && k < at.size(); ++k) {
        std::swap(at[k], at[k + below(at.size() - k)]);
        v[at[k]] = masked;
    }
}

// One entry (or one in a hundred, at least one) the count maskEntries takes.
inline std::size_t maskCount(std::size_t size, bool one) {
    return size == 0 ? 0 : one ? 1 : std::max<std::size_t>(1, size / 100);
}

// Orders with NaN last, so that sorted orders stay sorted around them.
inline bool lessNaNLast(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

// A total order of the bit patterns: numeric order, -0.0 before +0.0, NaNs at
// the ends (by sign). std::sort with < on NaN would be undefined.
inline std::uint64_t orderKey(double v) {
    const std::uint64_t b = drav::kernel::bitCast<std::uint64_t>(v);
    return (b >> 63) ? ~b : (b | (1ULL << 63));
}

inline void sortByBits(std::vector<double>& v) {
    std::sort(v.begin(), v.end(), [](double a, double b) { return orderKey(a) < orderKey(b); });
}

}  // namespace drav::test
