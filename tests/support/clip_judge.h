// How the fuzz targets judge the kernel's outputs on one input (p, q): the
// plain reference's bits wherever the kernel kept the search's threshold, and
// for finite inputs the accuracy bound of kernel/accuracy_bound.h against two
// exact projections (extended precision, and rationals on GMP). Knowing from
// the kernel's ClipOutcome when it wrote the outputs again from the exact
// threshold, it holds them to that threshold and to the bound instead. A
// failed check prints what failed, then the caller's description of the
// input, and aborts, as a fuzz target reports.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "clip_outcome.h"
#include "plain_reference.h"

namespace drav::test {

struct Projection;

class ClipJudge {
   public:
    // target names the program in its reports; describe prints the input.
    ClipJudge(const char* target, const std::vector<double>& p, const std::vector<double>& q,
              std::function<void()> describe);

    // The outputs r of the kernel on (p, q), which reports outcome, against
    // the plain search's threshold plainTau and the exact projections.
    void judge(const Clipped& r, const kernel::ClipOutcome& outcome, double plainTau) const;

    [[noreturn]] void fail(const char* what, std::size_t index = 0) const;
    // Fails with what unless expected and actual have the same bits.
    void sameBits(const std::vector<double>& expected, const std::vector<double>& actual,
                  const char* what) const;
    // Fails with what unless every value is positive or +0.0.
    void positiveOrPlusZero(const std::vector<double>& v, const char* what) const;

   private:
    long double tauMagnitude(const Projection& e) const;
    void checkBalance(const Clipped& r, const Projection& exact, long double bound) const;
    void checkAccuracy(const Clipped& r) const;
    void checkRationalBound(const Clipped& r) const;

    const char* target_;
    struct {
        const std::vector<double>& p;
        const std::vector<double>& q;
    } c;
    std::function<void()> describe_;
};

}  // namespace drav::test
