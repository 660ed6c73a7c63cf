// thresholdClip with a report of how it reached its answer, for tests,
// fuzzers and benchmarks: the threshold it wrote the outputs with, and which
// of the accuracy checks kept them.
#pragma once

#include "search_rule.h"

namespace drav::kernel {

// How the outputs were reached: the search's own, certified by the fast check;
// the search's own, which the fast check could not certify and the exact check
// found within the bound; or written again from the exact threshold, where
// the search's outputs miss the bound.
enum class ThresholdPath { fastCheck, exactCheck, exactThreshold };

struct ClipOutcome {
    double tau;  // the threshold x and y were written with
    ThresholdPath path;
};

ClipOutcome clipWithOutcome(const double* p, const double* q, double* x, double* y, Count m,
                            Count n);

}  // namespace drav::kernel
