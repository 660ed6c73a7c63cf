// thresholdClip with a report of how it reached its answer, for tests and
// fuzzers: the threshold it used, and whether the accuracy check sent it to
// the exact threshold.
#pragma once

#include "search_rule.h"

namespace drav::kernel {

struct ClipOutcome {
    double tau;  // the threshold x and y were written with
    bool exact;  // true when the search's threshold failed the check
};

ClipOutcome clipWithOutcome(const double* p, const double* q, double* x, double* y, Count m,
                            Count n);

}  // namespace drav::kernel
