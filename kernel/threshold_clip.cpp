// thresholdClip: scratch, the search, the threshold, the clipping of both
// sides, and the exact threshold where the search's outputs miss the bound.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include <algorithm>
#include <cmath>
#include <limits>

#include "clip_outcome.h"
#include "exact_check.h"
#include "exact_threshold.h"
#include "fast_check.h"
#include "fp_environment.h"
#include "output_pass.h"
#include "scratch.h"
#include "scratch_pages.h"
#include "search.h"
#include "search_rule.h"
#include "threshold_clip.h"

namespace drav::kernel {
namespace {

// Where the exact threshold is likely to lie: its guess and how far from it.
struct Aim {
    double guess;
    double reach;
};

// Newton steps on G from tau, the first on the output pass's sums (G(tau) is
// sum(x) - sum(y) up to their rounding, its slope minus the count of positive
// outputs), and up to two more on sums taken again while a step moves more
// than 2^-12 of the values' scale (then a window twice the step would hold
// some thousandth of them): where the search's sums cancelled (a sentinel
// such as -1e15) tau may be far off, and each step lands far nearer the root
// than the last. The reach is twice the last step, for what it missed, and
// what the sums may have rounded: relative to the outputs and the values they
// come from, 2^-26 covers a sum of 2^26 of them rounded at every addition;
// where they are subnormal, every output and sum is exact (the multiples of
// 2^-1074 are all doubles up to 2^-1021), and 2^4 units of 2^-1074 leave room.
Aim aimExactThreshold(const double* p, const double* q, Count m, Count n, double tau,
                      const SideBalance& first, const SideBalance& second) {
    SideBalance x = first;
    SideBalance y = second;
    Aim aim{tau, 0.0};
    constexpr int kSteps = 3;
    for (int step = 0; step < kSteps; ++step) {
        const Count positives = x.positives + y.positives;
        if (positives == 0) {
            break;
        }
        const double move = (x.sum - y.sum) / static_cast<double>(positives);
        const double next = aim.guess + move;
        if (!std::isfinite(next)) {
            break;
        }
        const double mean = (x.sum + y.sum) / static_cast<double>(positives);
        const double scale = std::fabs(next) + mean + std::max(x.largest, y.largest);
        const double rounding = scale * 0x1p-26 + 0x1p-1070;
        aim = {next, 2.0 * std::fabs(move) + rounding};
        if (step + 1 == kSteps || std::fabs(move) <= scale * 0x1p-12 + 0x1p-1070) {
            break;
        }
        x = balanceFirst(p, m, next);
        y = balanceSecond(q, n, next);
    }
    return aim;
}

// One projection with scratch taken for it (or for longer columns), in the
// kernel's floating-point environment. Not inlined into the callers that set
// that environment, so that no operation of it moves across the setting.
#if defined(_MSC_VER)
__declspec(noinline)
#else
__attribute__((noinline))
#endif
    ClipOutcome clipColumn(const double* p, const double* q, double* x, double* y, Count m, Count n,
                           ScratchTakes& takes) {
    Scratch s = takes.asNeeded();
    // Outputs that are not the inputs hold nothing anyone reads until the
    // output pass: the search may keep its open values there. A host hands
    // over new outputs, often on pages nothing has touched yet: from 2 MiB on
    // (the output pass writes them whole, so from a smaller size than the
    // scratch), huge pages are asked for on them, so that their first touch
    // costs little more than the writes. An empty side is read and written
    // nowhere, whatever pointers it came with (often null for both, which
    // would look like a call in place): a few doubles of the stack stand in
    // for its work array, so that the other side keeps its values in its own
    // output instead of fresh scratch.
    double emptySide[4];
    if ((m == 0 || x != p) && (n == 0 || y != q)) {
        s.firstWork = m == 0 ? emptySide : x;
        s.secondWork = n == 0 ? emptySide : y;
    }
    // Without work arrays every search keeps its open values in the scratch;
    // with them, a search takes the scratch only where it needs it.
    if (!s.hasWork()) {
        s = s.withArrays();
    }
    if (x != p) {
        adviseHugePages(x, m * sizeof(double), kOutputHugePagesFrom);
    }
    if (y != q) {
        adviseHugePages(y, n * sizeof(double), kOutputHugePagesFrom);
    }

    SearchTuning tuning;
    tuning.hugePageScratch = takes.hugePages();
    const SearchResult found = thresholdSearch(p, q, m, n, s, tuning);
    const double tau = threshold(found, n);

    // Called in place (x is p, y is q), the output pass overwrites the inputs
    // that the exact check may still need: keep copies in the scratch the
    // search is done with. The pass itself reads each value before it writes
    // its output.
    const double* pIn = p;
    const double* qIn = q;
    if (x == p && m > 0) {
        std::copy(p, p + m, s.firstBelow);
        pIn = s.firstBelow;
    }
    if (y == q && n > 0) {
        std::copy(q, q + n, s.secondBelow);
        qIn = s.secondBelow;
    }

    // q[j] + tau is the same double as (-0.0 - b[j]) + tau: negating twice is exact.
    const SideBalance first = clipFirstVectorized(p, x, m, tau);
    const SideBalance second = clipSecondVectorized(q, y, n, tau);
    if (fastCheckCertifies(tau, x, m, first, y, n, second)) {
        return {tau, ThresholdPath::fastCheck};
    }

    // Values far from the answer (a sentinel such as -1e15, huge values, many
    // values against a small answer) cancelled digits in the search's sums, a
    // sum overflowed, or the check's margin was too narrow to tell. The exact
    // threshold decides: the search's outputs stay wherever they meet the
    // bound, and are written again from the exact threshold where they miss it.
    // With one side empty every exact output is zero, which any threshold
    // beyond the other side's values gives.
    ExactThreshold exact;
    if (m == 0 || n == 0) {
        // Outputs all +0.0 are then the exact ones themselves.
        if (first.positives + second.positives == 0) {
            return {tau, ThresholdPath::exactCheck};
        }
        exact.tau = n == 0 ? std::numeric_limits<double>::infinity()
                           : -std::numeric_limits<double>::infinity();
    } else {
        // The output pass's sums make a Newton step from tau, far better
        // aimed than the search's sums (values whose output is zero, a
        // sentinel among them, add nothing). The exact threshold starts
        // there, in a window around it; its result depends on neither.
        const Aim aim = aimExactThreshold(pIn, qIn, m, n, tau, first, second);
        s = s.withArrays();
        exact = exactThreshold(pIn, qIn, m, n, aim.guess, aim.reach, s.firstAbove, s.secondAbove);
    }
    if (withinBoundExactly(pIn, qIn, x, y, m, n, tau, first, second, exact)) {
        return {tau, ThresholdPath::exactCheck};
    }
    if (m == 0 || n == 0) {
        // Every exact output is zero, what clipping with the infinite
        // threshold gives every finite value.
        std::fill(x, x + m, 0.0);
        std::fill(y, y + n, 0.0);
    } else {
        clipFirstVectorized(pIn, x, m, exact.tau);
        clipSecondVectorized(qIn, y, n, exact.tau);
    }
    return {exact.tau, ThresholdPath::exactThreshold};
}

}  // namespace

ClipOutcome clipWithOutcome(const double* p, const double* q, double* x, double* y, Count m,
                            Count n) {
    const KernelEnvironment environment;
    LocalScratch local;
    ScratchTakes takes(m, n, local);
    return clipColumn(p, q, x, y, m, n, takes);
}

}  // namespace drav::kernel

void thresholdClip(const double* p, const double* q, double* x, double* y, std::size_t m,
                   std::size_t n) {
    drav::kernel::clipWithOutcome(p, q, x, y, m, n);
}

void thresholdClipColumns(const double* p, const double* q, double* x, double* y, std::size_t m,
                          std::size_t n, std::size_t columns) {
    using namespace drav::kernel;
    if (columns == 0) {
        return;
    }
    const KernelEnvironment environment;
    LocalScratch local;
    ScratchTakes takes(m, n, local);
    for (std::size_t l = 0; l < columns; ++l) {
        clipColumn(p + l * m, q + l * n, x + l * m, y + l * n, m, n, takes);
    }
}
