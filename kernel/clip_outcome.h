// thresholdClip with a report of how it reached its answer, for tests and
// fuzzers: the threshold it used, and whether the accuracy check sent it to
// the exact threshold.
#pragma once

#include "search_rule.h"

namespace drav::kernel {

// How the threshold was found: the search's own evaluation, certified by the
// check; the exact mean of the search's partition or an exact Newton step from
// it, certified by the check; or the exact sweep over sorted copies.
enum class ThresholdPath { search, partition, sorted };

struct ClipOutcome {
    double tau;  // the threshold x and y were written with
    ThresholdPath path;
};

ClipOutcome clipWithOutcome(const double* p, const double* q, double* x, double* y, Count m,
                            Count n);

}  // namespace drav::kernel
