// Times the kernel against its floors and peers on every input family and
// prints a table of the ratios to the kernel.
//
//   drav_bench [--quick] [--plain-cap SIZE] [--table FILE] [--plot-data FILE]
//              [--up-to SIZE] [--resident] [benchmark flags]
//
// --up-to adds larger sizes for Gaussian input, 3 and 10 times each power of
// ten up to SIZE (1e8 takes several GB and minutes). --resident hands every
// method's scratch, the kernel's too, out of glibc's heap, which keeps freed
// blocks and hands them out again with their pages in place, as a host's
// allocator may, instead of fresh from the system.
//
// Every timed call gets its scratch fresh from the allocator, as in a host, and
// each size cycles through many distinct inputs so that the branch predictor
// cannot learn one of them. Before a family and size is timed, every method's
// outputs are checked on every one of its inputs: the kernel's outputs against
// the plain search's bit for bit (where the kernel's accuracy check keeps the
// search's threshold, and wherever the plain search runs), the sort-based
// outputs against the kernel's and the other peers' against the sort-based ones
// (a peer far from them has its cells left empty; the others stop the run).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bit_cast.h"
#include "clip_outcome.h"
#include "floor.h"
#include "inputs.h"
#include "peers.h"

namespace {

using namespace drav::bench;

// On ordered families the plain search (a first-value pivot and nothing else)
// takes time quadratic in the size, 0.2 to 0.4 s a call at 3e4 values and
// eleven times that at 1e5, so it runs on them only up to this m + n (--plain-cap
// changes it for one run); the kernel and the other methods go on to 1e7.
constexpr std::size_t kPlainOrderedCap = 30'000;

// Inputs per family and size: as many as fit in this many doubles, within bounds.
constexpr std::size_t kInputBudget = std::size_t{1} << 24;
constexpr std::size_t kMinInputs = 4;
constexpr std::size_t kMaxInputs = 64;

struct MethodInfo {
    const char* id;     // in benchmark names
    const char* label;  // in the table
    Method run;
};

const std::vector<MethodInfo> kMethods = {
    {"kernel", "kernel", kernel},
    {"output_pass", "output pass", outputPass},
    {"copy", "copy", copyFloor},
    {"plain", "plain search", plainReference},
    {"sort", "sort", sortProjection},
    {"condat", "Condat-kind", condatProjection},
    {"quickselect", "quickselect", quickselectProjection},
};

struct Options {
    bool quick = false;
    std::size_t plainCap = kPlainOrderedCap;
    std::string table;
    std::string plotData;
    std::size_t upTo = 10'000'000;
    bool resident = false;
};

std::string id(Family f) {
    std::string s = name(f);
    for (const auto& [from, to] :
         {std::pair{"m<<n", "m_small"}, std::pair{"m>>n", "n_small"},
          std::pair{"organ-pipe", "organ_pipe"}, std::pair{"zig-zag", "zig_zag"},
          std::pair{"nearly sorted", "nearly_sorted"}, std::pair{"masked one q", "masked_one_q"},
          std::pair{"masked 1% q", "masked_pc_q"}, std::pair{"masked 1% p", "masked_pc_p"},
          std::pair{"offset 1e6", "offset_1e6"}, std::pair{"offset 1e9", "offset_1e9"},
          std::pair{"near-converged", "near_converged"}, std::pair{"huge 2^1000", "huge_1000"},
          std::pair{"huge 2^1004", "huge_1004"}}) {
        if (s == from) {
            s = to;
        }
    }
    return s;
}

std::vector<std::size_t> sizesFor(Family f, const Options& o) {
    const bool quick = o.quick;
    const std::vector<std::size_t> decades =
        quick ? std::vector<std::size_t>{1'000, 10'000, 100'000}
              : std::vector<std::size_t>{1'000, 10'000, 100'000, 1'000'000, 10'000'000};
    // From 100 values, where solvers call the kernel most often.
    const std::vector<std::size_t> fine =
        quick ? std::vector<std::size_t>{100, 1'000, 3'000, 10'000, 30'000, 100'000}
              : std::vector<std::size_t>{100,     300,     1'000,     3'000,     10'000,    30'000,
                                         100'000, 300'000, 1'000'000, 3'000'000, 10'000'000};
    std::vector<std::size_t> sizes = f == Family::gaussian || isOrdered(f) ? fine : decades;
    if (f == Family::gaussian && !quick) {
        for (std::size_t decade = 10'000'000; 3 * decade <= o.upTo; decade *= 10) {
            for (const std::size_t size : {3 * decade, 10 * decade}) {
                if (size <= o.upTo) {
                    sizes.push_back(size);
                }
            }
        }
    }
    // Up to the family's cap; the slow ones not in a quick run.
    std::vector<std::size_t> capped;
    for (const std::size_t size : quick&& isSlow(f) ? std::vector<std::size_t>{} : sizes) {
        if (size <= sizeCap(f)) {
            capped.push_back(size);
        }
    }
    return capped;
}

Options options;

// Whether the plain search runs (is timed, and checks the kernel) on this family
// and size.
bool plainRuns(Family f, std::size_t size) {
    const std::size_t cap =
        options.quick ? std::min<std::size_t>(options.plainCap, 10'000) : options.plainCap;
    return !isOrdered(f) || size <= cap;
}

// ---------------------------------------------------------------------------
// The inputs of one family and size, made once and checked before timing.

struct Prepared {
    Family family;
    std::size_t size;
    std::vector<Problem> problems;
    std::vector<double> tau;  // the plain search's (else the kernel's), for the output pass
    std::vector<double> x;
    std::vector<double> y;
    std::string error;  // why the kernel and its references disagree, if they do
    // Peers whose outputs lie far from the sort-based ones on some input (the
    // Condat-kind projection's sums pass the top of the range at 10^7 values
    // times 2^1004): their cells stay empty, and the run goes on.
    std::vector<std::pair<Method, std::string>> farPeers;
    std::size_t exactPaths = 0;  // inputs on which the kernel's check sent it to an exact threshold
    // The floor of the rule on each input (floor.h), where the kernel's fast
    // search finishes alone; empty where it hands over on any input.
    std::vector<FloorPlan> floors;
};

bool failed = false;

Call callOf(const Problem& pr, double tau) {
    return Call{pr.p.data(), pr.q.data(), pr.p.size(), pr.q.size(), tau};
}

bool sameBits(const std::vector<double>& u, const std::vector<double>& v) {
    return std::equal(u.begin(), u.end(), v.begin(), v.end(), [](double a, double b) {
        return drav::kernel::bitCast<std::uint64_t>(a) == drav::kernel::bitCast<std::uint64_t>(b);
    });
}

double largestMagnitude(const Problem& pr) {
    double scale = 0.0;
    for (const double v : pr.p) {
        scale = std::max(scale, std::fabs(v));
    }
    for (const double v : pr.q) {
        scale = std::max(scale, std::fabs(v));
    }
    return scale;
}

// Outputs of different methods agree up to rounding relative to the values. (The
// thresholds need not: where F is zero on an interval, every tau in it gives the
// same outputs.)
bool close(const std::vector<double>& u, const std::vector<double>& v, double scale) {
    return std::equal(u.begin(), u.end(), v.begin(), v.end(),
                      [&](double a, double b) { return std::fabs(a - b) <= 1e-10 * scale; });
}

// Why method's cells stay empty on d's inputs, or null if they do not.
const std::string* farReason(const Prepared& d, Method method) {
    for (const auto& far : d.farPeers) {
        if (far.first == method) {
            return &far.second;
        }
    }
    return nullptr;
}

std::string check(Prepared& d, std::size_t k) {
    const Problem& pr = d.problems[k];
    const std::size_t m = pr.p.size();
    const std::size_t n = pr.q.size();
    const double scale = largestMagnitude(pr);
    std::vector<double> x(m), y(n), xs(m), ys(n), xo(m), yo(n);
    const bool withPlain = plainRuns(d.family, d.size);
    // Where the kernel's check certifies the search's threshold, the kernel keeps
    // the plain search's bits, its threshold and every output; elsewhere it takes
    // an exact threshold of its own. The tests hold it to the same rule.
    const auto outcome =
        drav::kernel::clipWithOutcome(pr.p.data(), pr.q.data(), xo.data(), yo.data(), m, n);
    const bool searched = outcome.path != drav::kernel::ThresholdPath::exactThreshold;
    d.exactPaths += !searched;
    d.tau[k] = withPlain ? plainReference(callOf(pr, 0.0), x.data(), y.data()) : outcome.tau;
    if (withPlain && searched &&
        (drav::kernel::bitCast<std::uint64_t>(outcome.tau) !=
             drav::kernel::bitCast<std::uint64_t>(d.tau[k]) ||
         !sameBits(x, xo) || !sameBits(y, yo))) {
        return "kernel and plain search differ";
    }
    sortProjection(callOf(pr, 0.0), xs.data(), ys.data());
    if (!close(xo, xs, scale) || !close(yo, ys, scale)) {
        return "sort-based projection far from the kernel's";
    }
    for (const auto& [label, method] : {std::pair{"Condat-kind", &condatProjection},
                                        std::pair{"quickselect", &quickselectProjection}}) {
        if (farReason(d, method) != nullptr) {
            continue;
        }
        method(callOf(pr, 0.0), xo.data(), yo.data());
        if (!close(xs, xo, scale) || !close(ys, yo, scale)) {
            d.farPeers.emplace_back(method,
                                    std::string(label) + " projection far from the sort-based one");
        }
    }
    return "";
}

Prepared& prepare(Family f, std::size_t size) {
    static std::unique_ptr<Prepared> current;
    if (current && current->family == f && current->size == size) {
        return *current;
    }
    current.reset();  // free the last inputs first
    // Slow families take up to seconds a call: the fewest inputs there.
    const std::size_t count =
        isSlow(f) ? kMinInputs : std::clamp(kInputBudget / size, kMinInputs, kMaxInputs);
    auto d = std::make_unique<Prepared>();
    d->family = f;
    d->size = size;
    d->problems = makeProblems(f, size, count, 0x9e3779b97f4a7c15ULL ^ (size * 131 + int(f)));
    d->tau.resize(count);
    d->x.resize(d->problems[0].p.size());
    d->y.resize(d->problems[0].q.size());
    for (std::size_t k = 0; k < count && d->error.empty(); ++k) {
        d->error = check(*d, k);
    }
    if (!d->error.empty()) {
        std::fprintf(stderr, "%s, %zu values: %s\n", name(f).c_str(), size, d->error.c_str());
        failed = true;
    }
    if (!isOrdered(f)) {
        for (const Problem& pr : d->problems) {
            d->floors.push_back(floorPlan(pr.p.data(), pr.q.data(), pr.p.size(), pr.q.size()));
            if (d->floors.back().steps.empty()) {
                d->floors.clear();
                break;
            }
        }
    }
    for (const auto& far : d->farPeers) {
        std::fprintf(stderr, "%s, %zu values: %s (its cells left empty)\n", name(f).c_str(), size,
                     far.second.c_str());
    }
    if (d->exactPaths > 0) {
        std::fprintf(stderr, "%s, %zu values: %zu of %zu inputs took the kernel's exact path\n",
                     name(f).c_str(), size, d->exactPaths, count);
    }
    current = std::move(d);
    return *current;
}

void timeMethod(benchmark::State& state, Family f, std::size_t size, Method method) {
    Prepared& d = prepare(f, size);
    if (!d.error.empty()) {
        state.SkipWithError(d.error.c_str());
        return;
    }
    if (const std::string* far = farReason(d, method)) {
        state.SkipWithError(far->c_str());
        return;
    }
    static std::size_t next = 0;  // carries on across repetitions
    for (auto _ : state) {
        const std::size_t k = next++ % d.problems.size();
        benchmark::DoNotOptimize(method(callOf(d.problems[k], d.tau[k]), d.x.data(), d.y.data()));
        benchmark::ClobberMemory();
    }
}

// The floor of the search rule on the same inputs, where the kernel's fast
// search finishes alone.
void timeFloor(benchmark::State& state, Family f, std::size_t size) {
    Prepared& d = prepare(f, size);
    if (!d.error.empty() || d.floors.empty()) {
        state.SkipWithError(d.error.empty() ? "the kernel hands over on these inputs"
                                            : d.error.c_str());
        return;
    }
    static std::size_t next = 0;
    for (auto _ : state) {
        const std::size_t k = next++ % d.problems.size();
        const Problem& pr = d.problems[k];
        benchmark::DoNotOptimize(runFloor(d.floors[k], pr.p.data(), pr.q.data(), pr.p.size(),
                                          pr.q.size(), d.x.data(), d.y.data()));
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------------------
// The table: median CPU time per call, collected from the aggregate runs.

class TableReporter : public benchmark::ConsoleReporter {
   public:
    // Colours only on a terminal: tools/bench keeps the output in a log.
    TableReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" &&
                !r.error_occurred) {
                medians[r.run_name.function_name] = r.GetAdjustedCPUTime();  // microseconds
            }
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "cv" && !r.error_occurred) {
                spreads[r.run_name.function_name] = r.cpu_accumulated_time;  // a fraction
            }
        }
    }
    std::map<std::string, double> medians;
    // The coefficient of variation of the CPU time over the repetitions.
    std::map<std::string, double> spreads;
};

std::string key(Family f, std::size_t size, const MethodInfo& m) {
    return id(f) + "/" + std::to_string(size) + "/" + m.id;
}

std::string floorKey(Family f, std::size_t size) {
    return id(f) + "/" + std::to_string(size) + "/floor";
}

std::string table(const TableReporter& r, const Options& o) {
    const std::map<std::string, double>& medians = r.medians;
    std::string out = "| family | m + n | kernel ns/value | kernel spread |";
    std::string rule = "|---|---:|---:|---:|";
    for (std::size_t j = 1; j < kMethods.size(); ++j) {
        out += std::string(" ") + kMethods[j].label + " |";
        rule += "---:|";
    }
    // The kernel's time over the floor of its rule: the opposite way round to
    // the other columns, the factor the kernel has left to gain at most.
    out += " kernel / floor |";
    rule += "---:|";
    out += "\n" + rule + "\n";
    for (const Family f : allFamilies()) {
        for (const std::size_t size : sizesFor(f, o)) {
            const auto kt = medians.find(key(f, size, kMethods[0]));
            if (kt == medians.end()) {
                continue;
            }
            char buf[64];
            const auto spread = r.spreads.find(kt->first);
            std::snprintf(buf, sizeof buf, "| %s | %s | %.2f | %.1f%% |", name(f).c_str(),
                          sizeLabel(size).c_str(), kt->second * 1e3 / static_cast<double>(size),
                          spread == r.spreads.end() ? NAN : 100.0 * spread->second);
            out += buf;
            for (std::size_t j = 1; j < kMethods.size(); ++j) {
                const auto it = medians.find(key(f, size, kMethods[j]));
                if (kMethods[j].run == plainReference && !plainRuns(f, size)) {
                    out += " — |";  // too slow to time here
                } else if (it == medians.end()) {
                    out += " |";
                } else {
                    std::snprintf(buf, sizeof buf, " %.3g |", it->second / kt->second);
                    out += buf;
                }
            }
            const auto ft = medians.find(floorKey(f, size));
            if (ft == medians.end()) {
                out += " — |";  // the kernel hands over to its accelerated search there
            } else {
                std::snprintf(buf, sizeof buf, " %.3g |", kt->second / ft->second);
                out += buf;
            }
            out += "\n";
        }
    }
    return out;
}

// Nanoseconds per value on Gaussian input, one line per size, for the plot.
std::string plotData(const std::map<std::string, double>& medians, const Options& o) {
    std::string out = "# m+n";
    for (const MethodInfo& m : kMethods) {
        out += std::string(" ") + m.id;
    }
    out += "   (median CPU ns per value, Gaussian input)\n";
    for (const std::size_t size : sizesFor(Family::gaussian, o)) {
        out += std::to_string(size);
        for (const MethodInfo& m : kMethods) {
            const auto it = medians.find(key(Family::gaussian, size, m));
            char buf[32];
            std::snprintf(buf, sizeof buf, " %.4g",
                          it == medians.end() ? NAN : it->second * 1e3 / static_cast<double>(size));
            out += buf;
        }
        out += "\n";
    }
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    if (path.empty()) {
        return;
    }
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        failed = true;
    }
}

// Takes this program's own flags out of argv, leaving the benchmark library's.
Options parseOptions(int& argc, char** argv) {
    Options o;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            o.quick = true;
        } else if (a == "--plain-cap" && i + 1 < argc) {
            o.plainCap = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--table" && i + 1 < argc) {
            o.table = argv[++i];
        } else if (a == "--plot-data" && i + 1 < argc) {
            o.plotData = argv[++i];
        } else if (a == "--up-to" && i + 1 < argc) {
            o.upTo = static_cast<std::size_t>(std::strtod(argv[++i], nullptr));
        } else if (a == "--resident") {
            o.resident = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    // glibc serves large blocks with mmap, but after the first free of one it
    // raises that limit and serves the next from its heap, whose pages may be
    // warm. Fixing the limit keeps every call's scratch fresh from the system.
    options = parseOptions(argc, argv);
    if (options.resident) {
        // Every block from the heap, and the heap never given back.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    } else {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }
    for (const Family f : allFamilies()) {
        for (const std::size_t size : sizesFor(f, options)) {
            for (const MethodInfo& m : kMethods) {
                if (m.run == plainReference && !plainRuns(f, size)) {
                    continue;
                }
                benchmark::RegisterBenchmark(key(f, size, m).c_str(), timeMethod, f, size, m.run)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(options.quick ? 0.02 : 0.1)
                    ->Repetitions(options.quick ? 3 : 9)
                    ->ReportAggregatesOnly(true);
            }
            if (!isOrdered(f)) {
                benchmark::RegisterBenchmark(floorKey(f, size).c_str(), timeFloor, f, size)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(options.quick ? 0.02 : 0.1)
                    ->Repetitions(options.quick ? 3 : 9)
                    ->ReportAggregatesOnly(true);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::string t = table(reporter, options);
    std::printf("\nMedian CPU time per call, as a ratio to the kernel's:\n\n%s", t.c_str());
    writeFile(options.table, t);
    writeFile(options.plotData, plotData(reporter.medians, options));
    return failed ? 1 : 0;
}
