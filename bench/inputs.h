// Inputs for the benchmarks: families of vectors that a caller may hand over,
// each drawn afresh from a seed so that every run times the same values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace drav::bench {

// One call's inputs.
struct Problem {
    std::vector<double> p;
    std::vector<double> q;
};

enum class Family {
    gaussian,      // p and q standard normal
    uniform,       // p and q uniform on [-1, 1)
    ties,          // small integers in -8..8: most values tie with many others
    mixed,         // signs random, magnitudes 10^-6 to 10^6, log-uniform
    fewFirst,      // m << n: m = (m + n) / 64, Gaussian
    fewSecond,     // m >> n: n = (m + n) / 64, Gaussian
    ascending,     // p ascending, q descending, so both sides ascend
    descending,    // both sides descend
    organPipe,     // each side rises to the middle and falls again
    zigZag,        // each side takes its smallest, largest, next smallest, next largest, ...
    nearlySorted,  // both sides ascend but for one value in a hundred swapped with another
};

// Families in the order the table shows them.
const std::vector<Family>& allFamilies();

std::string name(Family f);

// Ordered families make the first-value pivot rule take about one iteration per
// value: the plain search is quadratic in the size there, and the kernel hands
// them over to its accelerated search.
bool isOrdered(Family f);

// `count` distinct problems of the family with m + n = size.
std::vector<Problem> makeProblems(Family f, std::size_t size, std::size_t count,
                                  std::uint64_t seed);

// A size as the tables write it: 1e6, 3e5.
std::string sizeLabel(std::size_t size);

}  // namespace drav::bench
