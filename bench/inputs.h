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
    // Users' data with both sides ascending, p ~ N(0, 1), q ~ N(-0.3, 1), and:
    maskedOneQ,      // one entry of q set to -1e15 (masked), at a random position after sorting
    maskedPercentQ,  // one in a hundred of q masked, at random positions
    maskedPercentP,  // one in a hundred of p masked
    offset1e6,       // p + 1e6 and q - 1e6, like time stamps: tau moves by 1e6
    offset1e9,       // p + 1e9 and q - 1e9
    nearConverged,   // x >= 0, y >= 0, sum x = sum y, half of each side 0, plus 1e-12 noise
    huge1000,        // times 2^1000
    huge1004,        // times 2^1004
    clustered,       // p = 1 + k 2^-52, q = -(1 + k 2^-52), k < 2^20
    timeStamps,      // p = 1.7e9 + 0.3 g, q = -(1.7e9 + 0.3 g + 0.1): dense time stamps
    below2to53,      // 2^53 - integers below 4 (m + n), q the same negated and moved
};

// Families in the order the table shows them.
const std::vector<Family>& allFamilies();

std::string name(Family f);

// Ordered families make the first-value pivot rule take about one iteration per
// value: the plain search is quadratic in the size there, and the kernel hands
// them over to its accelerated search.
bool isOrdered(Family f);

// Ordered families on which the kernel's accelerated search takes time that
// grows faster than (m + n) log(m + n): near-equal values against an offset
// far larger than their spread, where neither a bound nor a bracket proves
// the decisions near the answer, so that each takes the plain sums, a walk
// down the tree. They run only up to kSlowCap values and not in a quick run.
bool isSlow(Family f);
inline constexpr std::size_t kSlowCap = 100'000;

// The most values a family runs at in the table: kSlowCap for the slow ones,
// no limit for the others.
std::size_t sizeCap(Family f);

// `count` distinct problems of the family with m + n = size.
std::vector<Problem> makeProblems(Family f, std::size_t size, std::size_t count,
                                  std::uint64_t seed);

// A size as the tables write it: 1e6, 3e5.
std::string sizeLabel(std::size_t size);

}  // namespace drav::bench
