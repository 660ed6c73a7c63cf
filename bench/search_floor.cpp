// The kernel against the floor of its search rule (floor.h) and its output
// pass, side by side on the same inputs: how far the kernel is from the least
// work the rule implies.
//
//   search_floor [--sizes 1000000,10000000] [--rounds 15] [--inputs K]
//
// Gaussian inputs (m = n), distinct ones per size so that no branch predictor
// learns one: by default as many as fill 128 MiB (at least 4, at most 64), a
// pool larger than the last-level cache, so that every call reads its inputs
// from memory, as drav_bench's calls do. Each round times every method on
// every input, one method after another, so that all of them see the same
// machine and none reads an input that another has just brought into the
// cache; each call of the kernel takes its scratch fresh from the allocator.
// Prints the median time per value of each method and the ratios, with the
// counts of the kernel's search: iterations, values split and values chained,
// per m + n.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "floor.h"
#include "inputs.h"
#include "output_pass.h"
#include "threshold_clip.h"

namespace {

using namespace drav::bench;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<std::size_t> parseSizes(const char* s) {
    std::vector<std::size_t> out;
    while (*s != '\0') {
        char* end = nullptr;
        out.push_back(std::strtoull(s, &end, 10));
        s = *end == ',' ? end + 1 : end;
        if (end == s && *s != '\0') {
            break;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // As in drav_bench: every large block fresh from the system.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    std::vector<std::size_t> sizes = {1'000'000, 10'000'000};
    int rounds = 15;
    std::size_t inputs = 0;  // by the pool's size
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sizes") == 0) {
            sizes = parseSizes(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--rounds") == 0) {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--inputs") == 0) {
            inputs = std::max<std::size_t>(1, std::strtoull(argv[i + 1], nullptr, 10));
        }
    }
    std::printf(
        "| m + n | kernel ns/value | floor ns/value | output pass ns/value | kernel / floor "
        "| kernel / output pass | iterations | split / (m + n) | chained / (m + n) |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const std::size_t size : sizes) {
        constexpr std::size_t kPoolValues = std::size_t{1} << 24;
        const std::size_t pool =
            inputs > 0 ? inputs : std::clamp<std::size_t>(kPoolValues / size, 4, 64);
        const std::vector<Problem> problems =
            makeProblems(Family::gaussian, size, pool, 0x5eed ^ size);
        std::vector<FloorPlan> plans;
        double iterations = 0.0;
        double split = 0.0;
        double chained = 0.0;
        for (const Problem& pr : problems) {
            plans.push_back(floorPlan(pr.p.data(), pr.q.data(), pr.p.size(), pr.q.size()));
            if (plans.back().steps.empty()) {
                std::fprintf(stderr, "%zu values: the kernel's fast search does not finish alone\n",
                             size);
                return 1;
            }
            iterations += static_cast<double>(plans.back().steps.size());
            split += static_cast<double>(plans.back().scanned);
            chained += static_cast<double>(plans.back().chained());
        }
        const double count = static_cast<double>(problems.size());
        std::vector<double> x(problems[0].p.size()), y(problems[0].q.size());
        std::vector<double> kernel, floor, pass;
        double sink = 0.0;
        // One method over the whole pool, each call timed.
        auto timeEach = [&](std::vector<double>& times, auto&& call) {
            for (std::size_t k = 0; k < problems.size(); ++k) {
                const auto t0 = Clock::now();
                call(k, problems[k]);
                const auto t1 = Clock::now();
                times.push_back(std::chrono::duration<double>(t1 - t0).count());
            }
        };
        for (int r = 0; r < rounds; ++r) {
            timeEach(kernel, [&](std::size_t, const Problem& pr) {
                thresholdClip(pr.p.data(), pr.q.data(), x.data(), y.data(), pr.p.size(),
                              pr.q.size());
                sink += x[0];
            });
            timeEach(floor, [&](std::size_t k, const Problem& pr) {
                sink += runFloor(plans[k], pr.p.data(), pr.q.data(), pr.p.size(), pr.q.size(),
                                 x.data(), y.data());
            });
            timeEach(pass, [&](std::size_t k, const Problem& pr) {
                drav::kernel::clipFirstVectorized(pr.p.data(), x.data(), pr.p.size(), plans[k].tau);
                drav::kernel::clipSecondVectorized(pr.q.data(), y.data(), pr.q.size(),
                                                   plans[k].tau);
                sink += x[0];
            });
        }
        const double perValue = 1e9 / static_cast<double>(size);
        const double kt = median(kernel);
        const double ft = median(floor);
        const double pt = median(pass);
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f | %.2f | %.2f |\n",
                    sizeLabel(size).c_str(), kt * perValue, ft * perValue, pt * perValue, kt / ft,
                    kt / pt, iterations / count, split / count / static_cast<double>(size),
                    chained / count / static_cast<double>(size));
        if (sink == 0.123456789) {
            std::printf("\n");
        }
    }
    return 0;
}
