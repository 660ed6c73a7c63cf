// Calls the kernel on a few vectors and prints p, q, x, y and both sums.

#include <cstdio>
#include <vector>

#include "threshold_clip.h"

namespace {

void print(const char* name, const std::vector<double>& v) {
    std::printf("  %s = [", name);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Seventeen significant digits tell any two distinct finite doubles apart; only the first
        // value goes without the comma.
        std::printf(i == 0 ? "%.17g" : ", %.17g", v[i]);
    }
    std::printf("]\n");
}

// Adds left to right in plain doubles, so the total carries its own rounding; an empty vector
// gives 0.
double sum(const std::vector<double>& v) {
    double s = 0.0;
    for (const double e : v) {
        s += e;
    }
    return s;
}

void run(const std::vector<double>& p, const std::vector<double>& q) {
    // Sized before the call, since thresholdClip gets bare pointers and cannot grow a vector: x
    // matches p, y matches q.
    std::vector<double> x(p.size());
    std::vector<double> y(q.size());
    thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
    print("p", p);
    print("q", q);
    print("x", x);
    print("y", y);
    std::printf("  sum(x) = %.17g, sum(y) = %.17g\n\n", sum(x), sum(y));
}

}  // namespace

int main() {
    run({3.0, 1.0, 2.0}, {-1.0, -2.5});
    run({1.0, 2.0, 3.0, 4.0}, {-0.5});
    run({0.9, -0.3, 2.4, 1.1, 0.0}, {0.7, -1.8, 0.2});
    return 0;
}
