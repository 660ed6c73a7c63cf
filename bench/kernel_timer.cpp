// Times thresholdClip alone on inputs read from a file, so that the host
// module's cost can be compared with the kernel's on the very same values.
//
//   drav_kernel_timer FILE M N CALLS
//
// FILE holds M + N doubles in native byte order, p then q. Prints the median and
// the fastest time per call in seconds and the page faults per call.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "threshold_clip.h"

namespace {

long minorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FILE M N CALLS\n", argv[0]);
        return 2;
    }
    const std::size_t m = std::strtoull(argv[2], nullptr, 10);
    const std::size_t n = std::strtoull(argv[3], nullptr, 10);
    const int calls = std::max(1, std::atoi(argv[4]));
    std::vector<double> p(m), q(n), x(m), y(n);
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr || std::fread(p.data(), sizeof(double), m, f) != m ||
        std::fread(q.data(), sizeof(double), n, f) != n) {
        std::fprintf(stderr, "cannot read %zu doubles from %s\n", m + n, argv[1]);
        return 1;
    }
    std::fclose(f);

    thresholdClip(p.data(), q.data(), x.data(), y.data(), m, n);  // outputs' pages touched once
    std::vector<double> seconds;
    const long faultsBefore = minorFaults();
    for (int k = 0; k < calls; ++k) {
        const auto start = std::chrono::steady_clock::now();
        thresholdClip(p.data(), q.data(), x.data(), y.data(), m, n);
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    const double faults = static_cast<double>(minorFaults() - faultsBefore) / calls;
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.9g %.9g %.1f\n", seconds[seconds.size() / 2], seconds.front(), faults);
    return 0;
}
