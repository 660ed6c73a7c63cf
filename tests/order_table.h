// The order table: inputs of a few hundred to a few thousand values in
// ascending, descending, organ-pipe, zig-zag and random order, large enough for
// the fast search's vectorized splits and, ordered, for the accelerated
// search, with the stored bits of their outputs. The decimal table's inputs
// are too small to reach either search.
//
// The inputs are not stored: each case names how to make them (order, unit,
// kind, sizes of at least 200, seed), and makeInputs() makes them by integer
// arithmetic alone (a 64-bit LCG, integer sorting), every value an integer
// divided once by 10 or 100, so that every build reads the same doubles. The
// outputs are stored compactly: how many of x and of y are positive, a 64-bit
// digest of the bits of every output in order, and the first positive output
// of each side in full. One case a line:
//
//   order unit kind m n seed ; positives in x, in y ; digest ; i x[i] j y[j]
//
// makeInputs() is part of the table: changing it changes the cases, and the
// table must then be written again (tests/make_order_table.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace drav::test {

enum class InputOrder { ascending, descending, organPipe, zigZag, random };

// What the table stores of one call's outputs.
struct OutputDigest {
    std::uint64_t positiveX = 0;
    std::uint64_t positiveY = 0;
    std::uint64_t digest = 0;
    // The first positive output of each side, its index and bits; index -1
    // (and bits 0) when every output of the side is +0.0.
    std::int64_t firstX = -1;
    std::uint64_t firstXBits = 0;
    std::int64_t firstY = -1;
    std::uint64_t firstYBits = 0;

    bool operator==(const OutputDigest& o) const {
        return positiveX == o.positiveX && positiveY == o.positiveY && digest == o.digest &&
               firstX == o.firstX && firstXBits == o.firstXBits && firstY == o.firstY &&
               firstYBits == o.firstYBits;
    }
};

struct OrderCase {
    InputOrder order = InputOrder::random;
    int unit = 10;  // every value is an integer divided by this: 10 or 100
    // Free: decimals k / unit from -20 to 20 on both sides. Tied: integers
    // and one decimal t0 that is tau in exact arithmetic, so that the
    // decision at t0 is zero but for rounding, and the rounding of each of its
    // operations decides the branch (see makeInputs()).
    bool tied = false;
    std::uint64_t m = 0;
    std::uint64_t n = 0;
    std::uint64_t seed = 0;
    OutputDigest expected;
};

// p (m values) and q (n values) of the case.
void makeInputs(const OrderCase& c, std::vector<double>& p, std::vector<double>& q);
OutputDigest digestOutputs(const std::vector<double>& x, const std::vector<double>& y);

const char* orderName(InputOrder order);
std::string formatCase(const OrderCase& c);
std::string formatDigest(const OutputDigest& d);
// Reads the table; an unreadable file or line yields no cases and a message.
std::vector<OrderCase> readOrderTable(const std::string& path, std::string& error);

}  // namespace drav::test
