// The plain search's sums over one side's open values, in set order, without
// reading every value: the accelerated search's evaluation of D where no bound
// proves its sign, and the sums a lower branch commits.
//
// The plain sum adds the values v with least <= v <= greatest, in input order,
// from +0.0. While the running sum s stays inside one binade [2^E, 2^(E+1)) of
// magnitudes, every addition rounds to one grid, g = 2^(E-52): s is a multiple
// of g, and fl(s + v) = s + k g with k the multiple of g nearest to v, or,
// where v lies exactly halfway between two (a tie), the one of the two that
// makes the significand of the result even, which depends only on the parity
// of s / g. So a run of values that cannot carry s out of its binade adds k
// steps of g, where k depends on the run and on that parity alone: two
// integers, exact. The input's positions are cut into leaves of kLeaf and a
// binary tree over them; each node keeps, for the values it held under the
// filter of its last use, the steps it adds for a running sum in the binade of
// that use (for each parity), and how far the sum can move inside it. A later
// sum adds a whole node in one exact addition while the filter picks the same
// values of it and the sum enters in the same binade, far enough from its
// edges; it goes down to the children otherwise, and adds a leaf's values one
// by one where even the leaf cannot be added whole (and keeps what it learns).
// Each node also knows the least and greatest of all its values, so nodes
// without a value inside the filter cost nothing. Sorted and similar orders
// keep an open set in a few runs of positions and change few nodes' picks from
// one sum to the next; the result is the plain sum's, to the bit, whatever the
// order.
#pragma once

// clang-format off: first, so that its pragmas cover this header's inline code
// in every file that includes it.
#include "strict_fp.h"
// clang-format on

#include <cstdint>

#include "search_rule.h"
#include "sorted_side.h"

namespace drav::kernel::accelerated {

class SetOrderSums {
   public:
    static constexpr Count kLeaf = 64;

    // The tree will live in storage, room doubles of scratch, from the first
    // sum on (until then the storage is left as it is); with too little room
    // (a few dozen values) every sum adds its values one by one.
    SetOrderSums(const OriginalOrder& source, double* storage, Count room)
        : source_(source), storage_(storage), room_(room) {}

    // Whether a sum has been taken, and with it the storage.
    bool started() const { return started_; }
    // The positions summed over.
    Count length() const { return source_.len; }

    // The sum, from +0.0 and in input order, of the values v of positions
    // [from, to) with least <= v <= greatest, with the plain search's bits.
    // Values below floor or above greatest are out of every later sum too
    // (the open interval only shrinks), which lets the tree forget them.
    double sum(Count from, Count to, double least, double greatest, double floor);

    // What the last sum cost: the nodes it looked at and the values it read,
    // for callers that weigh it against other work.
    Count lastWork() const { return work_; }

   private:
    struct Node {
        // Of the values of the node's positions that may still be picked (NaN
        // aside), at least: bounds on the least and the greatest. minAll >
        // maxAll where there is none.
        double minAll;
        double maxAll;
        // The filter of its last use picked the values in [minIn, maxIn]
        // (none if minIn > maxIn) and left out gapLo and gapHi, the nearest
        // values below and above them (NaN where none).
        double gapLo;
        double gapHi;
        double minIn;
        double maxIn;
        // For a running sum in the binade of exponent `exponent`: the steps
        // of the grid the picked values add, for a sum whose significand is
        // even (steps[0]) or odd (steps[1]), and the most steps the sum can
        // move away from where it entered.
        std::int64_t steps[2];
        std::int64_t spread;
        // The running sum its last use entered with and left with, where it
        // could not be added whole: the same picks from the same sum add the
        // same values with the same roundings.
        double entered;
        double left;
        std::int32_t exponent;
        bool known;     // the picks above hold
        bool summable;  // steps and spread hold for exponent
        bool recalls;   // entered and left hold for the picks
    };

    // The picks of a node under the filter, as learn() would find them:
    // from what it keeps, or, for a node with no value in the filter, from
    // its least and greatest.
    bool pickless(const Node& node) const;
    // A node's bounds on its values, from its children's.
    void tighten(Node& node, Count k) const;
    bool stale(const Node& node) const;
    // Adds the picks of node k, which covers span positions from lo.
    void visit(Count k, Count lo, Count span);
    struct Picks {
        double gapLo, gapHi, minIn, maxIn;
    };
    static void keepLearned(Node& node, const Picks& picks, const std::int64_t steps[2],
                            std::int64_t spread, int exponent, bool summable);
    // Learns a leaf's picks and steps for the binade of exponent, and returns
    // s with the picked values added one by one.
    double learnLeaf(Node& node, Count lo, Count hi, int exponent, double s) const;
    void learnFromChildren(Node& node, Count node1, int exponent) const;
    double walk(double s, Count from, Count to) const;

    void build();

    OriginalOrder source_;
    double* storage_;
    Count room_;
    bool started_ = false;
    Node* nodes_ = nullptr;  // 1-based heap order: node k has children 2k and 2k + 1
    Count leaves_ = 0;       // a power of two
    // The sum in progress.
    Count from_ = 0;
    Count to_ = 0;
    double floor_ = 0.0;
    double least_ = 0.0;
    double greatest_ = 0.0;
    double s_ = 0.0;
    Count work_ = 0;
};

}  // namespace drav::kernel::accelerated
