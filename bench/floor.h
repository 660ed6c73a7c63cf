// The floor of the search rule on one input: the work no implementation of the
// rule can leave out, on the same values, with the iteration count and split
// sizes of the kernel's own search on that input.
//
// Each iteration of the rule adds, in set order, the open values of each side
// that lie at or above its pivot (above it, on the second side) into one
// running sum per side: two dependency chains of additions, side by side, of
// which the longer sets the iteration's time. The first iteration also forms
// sq, the sum of every b in order, a chain beside the others. And each
// iteration reads its open values: the first streams p and q once, later ones
// read sets that once they no longer fit in cache come from memory again. Then
// the output pass writes x and y. The floor program does exactly that: the
// chains of additions of each iteration's length, while reading as many values
// as the iteration splits (the first len1 of p and the first len2 of q, so
// that sets small enough stay in cache from one iteration to the next), then
// the kernel's output pass. It stores nothing else: no implementation needs
// less than its chains, its reads and its outputs.
#pragma once

#include <cstddef>
#include <vector>

namespace drav::bench {

// One iteration of the kernel's search: the values it split on each side and
// the lengths of the rule's chains of additions in it (sq's included in the
// first).
struct FloorStep {
    std::size_t len1 = 0;
    std::size_t len2 = 0;
    std::size_t chain1 = 0;  // first-side values at or above the pivot
    std::size_t chain2 =
        0;  // second-side values above it, or every b for sq in the first iteration
};

struct FloorPlan {
    std::vector<FloorStep> steps;
    std::size_t scanned = 0;  // values split in all, the kernel's count
    double tau = 0.0;         // the kernel's threshold, for the output pass
    // Sum over the iterations of the longer chain, the rule's additions as a
    // dependency chain.
    std::size_t chained() const;
};

// The plan of the kernel's own fast search on (p, q); empty steps where the
// search hands over to the accelerated search or the input is small enough for
// the plain search (the floor is then not measured).
FloorPlan floorPlan(const double* p, const double* q, std::size_t m, std::size_t n);

// Runs the floor of plan on (p, q), writing x and y with the output pass at
// plan.tau. Returns a value that depends on every chain, so that none is left
// out.
double runFloor(const FloorPlan& plan, const double* p, const double* q, std::size_t m,
                std::size_t n, double* x, double* y);

}  // namespace drav::bench
