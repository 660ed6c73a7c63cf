// The fast check that certifies the accuracy of the output pass.
//
// Writing x = max(p - tau, 0) and y = max(q + tau, 0), the output pass
// (output_pass.h) also takes the sums of x and y, the count of positive outputs and the largest
// magnitude among the values they come from. From these the check proves, with the rounding of its
// own sums, that every output lies within the bound of accuracy_bound.h, or reports that it cannot
// (the exact check then decides).
//
// Why the balance tells: with G(t) = sum(max(p - t, 0)) - sum(max(q + t, 0))
// and tau* the exact threshold nearest tau (G(tau*) = 0), every output moves
// the same way between tau and tau*, so |G(tau)| is the sum of all output
// errors; G is nonzero only where some value is active, so |tau - tau*| is at
// most |G(tau)|; and if tau is off by more than W, |G(tau)| is at least W for
// every positive output on the side that moves by the whole offset plus
// min(W, output) for each on the other. A small imbalance therefore bounds the
// offset of tau. With that offset at most W, the M of the bound, taken with
// the exact threshold, is at least the M of tau less W: where some exact
// output is positive, tau* is unique and within W of tau; where none is, every
// value with a positive output here lies between tau and the interval of exact
// thresholds, so |tau| exceeds its magnitude by at most W.
#pragma once

#include "output_pass.h"
#include "search_rule.h"

namespace drav::kernel {

// How the check finds sum(min(W, output)) over a side, which it needs where
// some output lies below W: from a lower bound that the side's balance gives
// (its sum, count and smallest output), reading the outputs again only where
// that bound leaves the comparison open; or always by reading them. Both give
// the same answer on every input (the bound lies below the sum as computed);
// sequential is for tests that hold the first to it.
enum class MovedSum { boundFirst, sequential };

// True when the outputs written with tau are certified within the bound of
// accuracy_bound.h, and
// also when an input value is not finite (such inputs keep the search's own
// answer). False for a non-finite tau or sum while every input is finite.
bool fastCheckCertifies(double tau, const double* x, Count m, const SideBalance& first,
                        const double* y, Count n, const SideBalance& second,
                        MovedSum moved = MovedSum::boundFirst);

}  // namespace drav::kernel
