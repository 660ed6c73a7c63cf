// Times the kernel on inputs where its accuracy check cannot certify the
// search's threshold, so that the kernel computes the threshold exactly,
// against balanced Gaussian calls of the same size timed in the same run: what
// the exact fallback costs. Prints a markdown table. Built with the benchmarks
// (tools/bench, or -DDRAV_BUILD_BENCHMARKS=ON): build/bench/fallback_cost.
//
//   fallback_cost [--quick] [--sizes N,N,...] [--table FILE]
//
// The families, m + n = N values in each (N = 10^3 .. 10^7; --quick stops at
// 10^5), Gaussian values in random order unless said otherwise:
//   one side empty, m = N, n = 0, and m = 0, n = N;
//   one value against the rest, m = 1, n = N - 1;
//   sentinels, m = n = N / 2 with 1% of q, at random places, set to -1e15;
//   subnormal answers, m = n = N / 2, every value times 2^-1060;
// and the baseline, balanced Gaussian calls with m = n = N / 2.
//
// Each cell is the median CPU time per call over up to nine batches of calls
// (10^6 values a batch: one call from 10^6 values up; fewer batches once a
// family has taken 10 s at a size), the batches of every family and of the
// baseline taken in turn so that they share the machine's state. Each family
// and size cycles through several distinct inputs, and every call takes its
// scratch fresh from the allocator, as in a host. The calls go through
// clipWithOutcome, which thresholdClip is, so that each tells which path it
// took; "fallback" is the share of timed calls that did not keep the search's
// threshold. "ratio" is the family's median over the baseline's; "mean ratio"
// the same for the mean times, which tells more where a family's inputs take
// fallbacks of different cost (the median follows whichever most of them take,
// and with one call a batch it is a median over few inputs). Before anything
// is timed, the kernel's outputs on every input are held to the kernel's
// accuracy bound around the tests' sort-based projection in extended precision.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "accuracy_bound.h"
#include "clip_outcome.h"
#include "exact_projection.h"
#include "inputs.h"

namespace {

using drav::bench::sizeLabel;

using Vec = std::vector<double>;
using Engine = std::mt19937_64;

enum class Kind { balanced, firstOnly, secondOnly, single, sentinels, subnormal };

struct Family {
    Kind kind;
    const char* label;
    double target;  // the ratio to the balanced call the kernel should stay within
};

// The families in the order the table shows them; the baseline is timed with
// them but has a column of its own.
const Family kFamilies[] = {
    {Kind::firstOnly, "one side empty (n = 0)", 1.5},
    {Kind::secondOnly, "one side empty (m = 0)", 1.5},
    {Kind::single, "one value (m = 1)", 3.0},
    {Kind::sentinels, "sentinels (1% of q = -1e15)", 3.0},
    {Kind::subnormal, "subnormal (times 2^-1060)", 3.0},
};

struct Problem {
    Vec p;
    Vec q;
};

Problem make(Kind kind, std::size_t size, Engine& engine) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::size_t m = size / 2;
    if (kind == Kind::firstOnly) {
        m = size;
    } else if (kind == Kind::secondOnly) {
        m = 0;
    } else if (kind == Kind::single) {
        m = 1;
    }
    Problem pr{Vec(m), Vec(size - m)};
    for (double& v : pr.p) {
        v = gauss(engine);
    }
    for (double& v : pr.q) {
        v = gauss(engine);
    }
    if (kind == Kind::sentinels) {
        std::fill(pr.q.begin(), pr.q.begin() + static_cast<std::ptrdiff_t>(pr.q.size() / 100),
                  -1e15);
        std::shuffle(pr.q.begin(), pr.q.end(), engine);
    } else if (kind == Kind::subnormal) {
        for (double& v : pr.p) {
            v *= 0x1p-1060;
        }
        for (double& v : pr.q) {
            v *= 0x1p-1060;
        }
    }
    return pr;
}

// Whether every output lies within the kernel's accuracy bound (accuracy_bound.h:
// the relative part (k + 2) M 2^-48, k positive outputs, M the largest of |tau| and the magnitudes
// of the values whose output is positive), of the reference, give or take one step of the double
// grid at the bottom of the range, where the bound falls below it. The reference rounds far less
// than the bound allows; empty when it holds, else what is wrong.
std::string check(const Problem& pr, const Vec& x, const Vec& y) {
    const drav::test::Projection ref = drav::test::exactProjection(pr.p, pr.q);
    std::size_t k = 0;
    long double magnitude = std::fabs(ref.tau);
    for (std::size_t i = 0; i < x.size(); ++i) {
        k += x[i] > 0.0 ? 1 : 0;
        if (x[i] > 0.0 || ref.x[i] > 0.0L) {
            magnitude = std::max(magnitude, std::fabs(static_cast<long double>(pr.p[i])));
        }
    }
    for (std::size_t j = 0; j < y.size(); ++j) {
        k += y[j] > 0.0 ? 1 : 0;
        if (y[j] > 0.0 || ref.y[j] > 0.0L) {
            magnitude = std::max(magnitude, std::fabs(static_cast<long double>(pr.q[j])));
        }
    }
    // The bound of accuracy_bound.h, with one step of the double grid (twice
    // its absolute part) at the bottom of the range.
    const long double tolerance = std::ldexp(static_cast<long double>(k + 2) * magnitude,
                                             -drav::kernel::kBoundRelativeShift) +
                                  std::ldexp(1.0L, drav::kernel::kBoundAbsoluteExponent + 1);
    const auto far = [&](const Vec& out, const std::vector<long double>& exact) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Written so that a NaN output counts as far.
            if (!(std::fabs(static_cast<long double>(out[i]) - exact[i]) <= tolerance) ||
                std::signbit(out[i])) {
                return true;
            }
        }
        return false;
    };
    if (far(x, ref.x)) {
        return "an output of x is off the projection";
    }
    if (far(y, ref.y)) {
        return "an output of y is off the projection";
    }
    return "";
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (const double t : v) {
        sum += t;
    }
    return sum / static_cast<double>(v.size());
}

// The inputs of one family at one size, and its timings.
struct Timed {
    std::vector<Problem> problems;
    Vec x;
    Vec y;
    std::size_t next = 0;  // the input of the next call
    std::vector<double> perCall;
    std::size_t calls = 0;
    std::size_t fallbacks = 0;
    double spent = 0.0;
};

struct Settings {
    std::vector<std::size_t> sizes;
    // Inputs per family and size: as many as make up this many values, 4 to 64.
    std::size_t inputValues;
    std::size_t batchValues;  // a batch holds as many calls as make up this many values
    int minBatches;
    int maxBatches;
    double budget;  // seconds; a family that has taken this long at a size stops at minBatches
};

constexpr std::size_t kMinInputs = 4;
constexpr std::size_t kMaxInputs = 64;

bool failed = false;

Timed prepare(Kind kind, std::size_t size, const Settings& settings, const char* label) {
    Timed t;
    const std::size_t count = std::clamp(settings.inputValues / size, kMinInputs, kMaxInputs);
    Engine engine(0x9e3779b97f4a7c15ULL ^ (size * 131 + static_cast<std::uint64_t>(kind)));
    for (std::size_t k = 0; k < count; ++k) {
        t.problems.push_back(make(kind, size, engine));
    }
    t.x.resize(t.problems[0].p.size());
    t.y.resize(t.problems[0].q.size());
    for (const Problem& pr : t.problems) {
        drav::kernel::clipWithOutcome(pr.p.data(), pr.q.data(), t.x.data(), t.y.data(), pr.p.size(),
                                      pr.q.size());
        const std::string error = check(pr, t.x, t.y);
        if (!error.empty()) {
            std::fprintf(stderr, "%s, m + n = %zu: %s\n", label, size, error.c_str());
            failed = true;
            return t;
        }
    }
    return t;
}

void timeBatch(Timed& t, std::size_t batch) {
    std::size_t fallbacks = 0;
    const double start = cpuSeconds();
    for (std::size_t b = 0; b < batch; ++b) {
        const Problem& pr = t.problems[t.next++ % t.problems.size()];
        const auto outcome = drav::kernel::clipWithOutcome(pr.p.data(), pr.q.data(), t.x.data(),
                                                           t.y.data(), pr.p.size(), pr.q.size());
        fallbacks += outcome.path != drav::kernel::ThresholdPath::fastCheck ? 1 : 0;
    }
    const double seconds = cpuSeconds() - start;
    t.perCall.push_back(seconds / static_cast<double>(batch));
    t.calls += batch;
    t.fallbacks += fallbacks;
    t.spent += seconds;
}

std::string share(const Timed& t) {
    char buf[32];
    const double percent = 100.0 * static_cast<double>(t.fallbacks) / static_cast<double>(t.calls);
    std::snprintf(buf, sizeof buf, percent == 0.0 || percent == 100.0 ? "%.0f%%" : "%.2g%%",
                  percent);
    return buf;
}

// Milliseconds to three digits, without an exponent.
std::string milliseconds(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, seconds >= 1.0 ? "%.0f" : "%.3g", 1e3 * seconds);
    return buf;
}

// One row per family and size, in the order of kFamilies.
struct Row {
    const Family* family;
    std::size_t size;
    double kernel;     // median seconds per call
    double balanced;   // the same for the baseline at that size
    double meanRatio;  // of the mean times per call, the family's to the baseline's
    std::string fallback;
};

std::string table(const std::vector<Row>& rows) {
    std::string out =
        "| family | m + n | kernel ms/call | balanced ms/call | ratio | mean ratio | target | "
        "fallback |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Family& f : kFamilies) {
        for (const Row& r : rows) {
            if (r.family != &f) {
                continue;
            }
            char buf[256];
            std::snprintf(buf, sizeof buf, "| %s | %s | %s | %s | %.3g | %.3g | %.3g | %s |\n",
                          f.label, sizeLabel(r.size).c_str(), milliseconds(r.kernel).c_str(),
                          milliseconds(r.balanced).c_str(), r.kernel / r.balanced, r.meanRatio,
                          f.target, r.fallback.c_str());
            out += buf;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Every call's scratch fresh from the system, as drav_bench does: glibc would
    // otherwise raise its mmap threshold after the first free of a large block and
    // serve the next call from warm heap pages.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);

    // Checking every input against the reference takes most of a full run (5 s an
    // input at 10^7 values), so a size has fewer inputs than in drav_bench.
    Settings settings{{1'000, 10'000, 100'000, 1'000'000, 10'000'000},
                      std::size_t{1} << 23,
                      1'000'000,
                      3,
                      9,
                      10.0};
    // A smoke run of a few seconds, within tools/bench --quick's minute.
    const Settings quick{{1'000, 10'000, 100'000}, std::size_t{1} << 18, 100'000, 3, 3, 1.0};
    std::string tableFile;
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            settings = quick;
        } else if (a == "--table" && i + 1 < argc) {
            tableFile = argv[++i];
        } else if (a == "--sizes" && i + 1 < argc) {
            for (const char* c = argv[++i]; *c != '\0';) {
                char* end = nullptr;
                sizes.push_back(std::strtoull(c, &end, 10));
                c = *end == ',' ? end + 1 : end;
                if (sizes.back() == 0 || (*end != ',' && *end != '\0')) {
                    sizes.clear();
                    break;
                }
            }
            if (sizes.empty()) {
                std::fprintf(stderr, "--sizes takes sizes above 0 separated by commas\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--sizes N,N,...] [--table FILE]\n", argv[0]);
            return 2;
        }
    }
    if (!sizes.empty()) {
        settings.sizes = sizes;
    }

    std::vector<Row> rows;
    for (const std::size_t size : settings.sizes) {
        const double start = cpuSeconds();
        std::vector<Timed> timed;
        timed.push_back(prepare(Kind::balanced, size, settings, "balanced"));
        for (const Family& f : kFamilies) {
            timed.push_back(prepare(f.kind, size, settings, f.label));
        }
        if (failed) {
            break;
        }
        const std::size_t batch = std::max<std::size_t>(1, settings.batchValues / size);
        for (int r = 0; r < settings.maxBatches; ++r) {
            for (Timed& t : timed) {
                if (r < settings.minBatches || t.spent < settings.budget) {
                    timeBatch(t, batch);
                }
            }
        }
        const double balanced = median(timed[0].perCall);
        if (timed[0].fallbacks > 0) {
            std::fprintf(stderr, "m + n = %zu: %s of the balanced calls took the fallback\n", size,
                         share(timed[0]).c_str());
        }
        for (std::size_t j = 1; j < timed.size(); ++j) {
            rows.push_back({&kFamilies[j - 1], size, median(timed[j].perCall), balanced,
                            mean(timed[j].perCall) / mean(timed[0].perCall), share(timed[j])});
        }
        std::fprintf(stderr, "m + n = %zu: %zu inputs a family, %.1f s\n", size,
                     timed[0].problems.size(), cpuSeconds() - start);
    }
    if (failed) {
        return 1;
    }
    const std::string t = table(rows);
    std::printf("%s", t.c_str());
    if (!tableFile.empty()) {
        FILE* f = std::fopen(tableFile.c_str(), "w");
        if (f == nullptr || std::fputs(t.c_str(), f) < 0 || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", tableFile.c_str());
            return 1;
        }
    }
    return 0;
}
