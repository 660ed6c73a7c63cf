// The floor of the search rule: the kernel's own iterations, replayed as
// chains of additions and reads (see floor.h).

#include "floor.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fast_search.h"
#include "output_pass.h"
#include "search.h"
#include "search_rule.h"

namespace drav::bench {
namespace {

using drav::kernel::Count;
using drav::kernel::OpenInterval;
using drav::kernel::SearchProgress;

// Keeps the interval after every iteration of the fast search, and never stops it.
class Recorder final : public drav::kernel::StopRule {
   public:
    explicit Recorder(const SearchProgress& progress) : progress_(progress) {}
    bool stopsAfter(Count, Count, Count) override {
        intervals.push_back(progress_);
        return false;
    }
    std::vector<OpenInterval> intervals;

   private:
    const SearchProgress& progress_;
};

// The open values of a side, in order: inside the interval (every value,
// NaN too, before the first iteration).
std::vector<double> openValues(const double* v, Count len, bool negate, const OpenInterval* w) {
    std::vector<double> open;
    for (Count i = 0; i < len; ++i) {
        const double a = negate ? -v[i] : v[i];
        if (w == nullptr || w->contains(a)) {
            open.push_back(a);
        }
    }
    return open;
}

// Reads values without a chain: four independent lanes of a bitwise or of
// their bits, which the compiler vectorizes, as fast as memory hands them over.
struct Reader {
    const double* at;
    Count left;
    std::uint64_t lanes[4] = {};

    void take(Count count) {
        count = std::min(count, left);
        Count i = 0;
        for (; i + 4 <= count; i += 4) {
            std::uint64_t v[4];
            std::memcpy(v, at + i, sizeof v);
            for (int l = 0; l < 4; ++l) {
                lanes[l] |= v[l];
            }
        }
        for (; i < count; ++i) {
            std::uint64_t v;
            std::memcpy(&v, at + i, sizeof v);
            lanes[0] |= v;
        }
        at += count;
        left -= count;
    }
    double result() const {
        return static_cast<double>((lanes[0] | lanes[1] | lanes[2] | lanes[3]) & 1);
    }
};

// One iteration: chains of c1 additions over a and c2 over b, side by side,
// while the other values of the first la of a and lb of b are read too, spread
// evenly over the chains' steps.
double step(const double* a, Count la, Count c1, const double* b, Count lb, Count c2) {
    constexpr Count kBlock = 32;  // chain steps between reads
    c1 = std::min(c1, la);
    c2 = std::min(c2, lb);
    const Count steps = std::max(c1, c2);
    Reader ra{a + c1, la - c1};
    Reader rb{b + c2, lb - c2};
    const Count blocks = (steps + kBlock - 1) / kBlock;
    const Count perA = blocks > 0 ? (ra.left + blocks - 1) / blocks : 0;
    const Count perB = blocks > 0 ? (rb.left + blocks - 1) / blocks : 0;
    double s1 = 0.0;
    double s2 = 0.0;
    const Count both = std::min(c1, c2);
    Count k = 0;
    while (k < steps) {
        const Count end = std::min(k + kBlock, steps);
        for (; k < std::min(end, both); ++k) {
            s1 += a[k];
            s2 += b[k];
        }
        for (; k < std::min(end, c1); ++k) {
            s1 += a[k];
        }
        for (; k < std::min(end, c2); ++k) {
            s2 += b[k];
        }
        k = end;
        ra.take(perA);
        rb.take(perB);
    }
    ra.take(ra.left);
    rb.take(rb.left);
    return s1 + s2 + ra.result() + rb.result();
}

}  // namespace

std::size_t FloorPlan::chained() const {
    std::size_t total = 0;
    for (const FloorStep& s : steps) {
        total += std::max(s.chain1, s.chain2);
    }
    return total;
}

FloorPlan floorPlan(const double* p, const double* q, std::size_t m, std::size_t n) {
    using namespace drav::kernel;
    FloorPlan plan;
    const SearchTuning tuning;
    std::vector<double> s1(std::max<Count>(m, 1)), s2(std::max<Count>(m, 1)),
        s3(std::max<Count>(n, 1)), s4(std::max<Count>(n, 1));
    const Scratch s{s1.data(), s2.data(), s3.data(), s4.data()};
    // Whether the kernel runs its fast search to the end here.
    SearchProgress kernelProgress;
    AcceleratedStats stats;
    const SearchResult kernelResult =
        thresholdSearch(p, q, m, n, s, tuning, &kernelProgress, &stats);
    if (m + n <= tuning.plainUpTo || stats.iterations > 0) {
        return plan;
    }
    SearchProgress progress;
    Recorder recorder(progress);
    fastSearch(p, q, m, n, s, tuning.fast, false, progress, &recorder);
    plan.scanned = progress.scanned;
    plan.tau = threshold(kernelResult, n);

    // Iteration k splits the values open after iteration k - 1.
    const std::size_t iterations = recorder.intervals.size() + 1;
    for (std::size_t k = 0; k < iterations; ++k) {
        const OpenInterval* w = k == 0 ? nullptr : &recorder.intervals[k - 1];
        const std::vector<double> a = openValues(p, m, false, w);
        const std::vector<double> b = openValues(q, n, true, w);
        const double t = !a.empty() ? a[0] : b[0];
        FloorStep st;
        st.len1 = a.size();
        st.len2 = b.size();
        st.chain1 = static_cast<std::size_t>(
            std::count_if(a.begin(), a.end(), [t](double v) { return !(t > v); }));
        st.chain2 = k == 0 ? b.size()
                           : static_cast<std::size_t>(std::count_if(
                                 b.begin(), b.end(), [t](double v) { return v > t; }));
        plan.steps.push_back(st);
    }
    std::size_t split = 0;
    for (const FloorStep& st : plan.steps) {
        split += st.len1 + st.len2;
    }
    if (split != plan.scanned) {
        std::abort();  // the replay lost track of the kernel's search
    }
    return plan;
}

double runFloor(const FloorPlan& plan, const double* p, const double* q, std::size_t m,
                std::size_t n, double* x, double* y) {
    double chains = 0.0;
    for (const FloorStep& st : plan.steps) {
        chains += step(p, std::min(st.len1, m), st.chain1, q, std::min(st.len2, n), st.chain2);
    }
    drav::kernel::clipFirstVectorized(p, x, m, plan.tau);
    drav::kernel::clipSecondVectorized(q, y, n, plan.tau);
    return chains;
}

}  // namespace drav::bench
