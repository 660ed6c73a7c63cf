// Calls the installed kernel on worked examples and checks every bit of the
// results. Exits with status 0 only when all of them match.

#include <drav/threshold_clip.h>

#include <cstdio>
#include <cstring>

// The package must leave the language mode to its users: this program asked
// for C++11 without GNU extensions and must get exactly that.
#if defined(__GNUC__) && (__cplusplus != 201103L || !defined(__STRICT_ANSI__))
#error "the drav package changed the language mode; expected -std=c++11"
#endif

namespace {

bool sameBits(const double* expected, const double* actual, std::size_t count) {
    return std::memcmp(expected, actual, count * sizeof(double)) == 0;
}

bool check(const char* name, const double* p, std::size_t m, const double* q, std::size_t n,
           const double* x_expected, const double* y_expected) {
    double x[8];
    double y[8];
    thresholdClip(p, q, x, y, m, n);
    const bool ok = sameBits(x_expected, x, m) && sameBits(y_expected, y, n);
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", name);
    return ok;
}

}  // namespace

int main() {
    const double p1[] = {3.0, 1.0, 2.0};
    const double q1[] = {-1.0, -2.5};
    const double x1[] = {1.0, 0.0, 0.0};
    const double y1[] = {1.0, 0.0};
    const double p2[] = {1.0, 2.0, 3.0, 4.0};
    const double q2[] = {-0.5};
    const double x2[] = {0.0, 0.0, 0.5, 1.5};
    const double y2[] = {2.0};
    int failed = 0;
    failed += !check("p = (3, 1, 2), q = (-1, -2.5)", p1, 3, q1, 2, x1, y1);
    failed += !check("p = (1, 2, 3, 4), q = (-0.5)", p2, 4, q2, 1, x2, y2);
    std::printf("%d passed, %d failed\n", 2 - failed, failed);
    return failed == 0 ? 0 : 1;
}
