// Small calls: what the floating-point environment costs a call of 10^2
// values (the kernel sets its own and puts the caller's back on every call),
// and many small projections as one call on columns against a loop of calls.
// Run by tools/bench (build/bench/small_calls).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fp_environment.h"
#include "threshold_clip.h"
#include "value_families.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <xmmintrin.h>
#define DRAV_BENCH_MXCSR 1
#endif

namespace {

using Vec = std::vector<double>;

struct Inputs {
    Vec p, q, x, y;
};

Inputs draw(std::size_t m, std::size_t n) {
    using drav::test::Order;
    using drav::test::Values;
    std::mt19937_64 rng(28);
    return {drav::test::family(rng, Values::gaussian, Order::random, m, false),
            drav::test::family(rng, Values::gaussian, Order::random, n, true), Vec(m), Vec(n)};
}

// Setting the kernel's environment and putting the caller's back, alone.
void environmentAlone(benchmark::State& state) {
    for (auto _ : state) {
        const drav::kernel::KernelEnvironment environment;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(environmentAlone);

// One call of m = n = 50, the caller in the default environment or in one
// with flush-to-zero and denormals-are-zero set, as -ffast-math programs run.
void call100(benchmark::State& state) {
    Inputs in = draw(50, 50);
#if defined(DRAV_BENCH_MXCSR)
    const unsigned callers = _mm_getcsr();
    if (state.range(0) != 0) {
        _mm_setcsr(callers | 0x8040);
    }
#endif
    for (auto _ : state) {
        thresholdClip(in.p.data(), in.q.data(), in.x.data(), in.y.data(), 50, 50);
        benchmark::DoNotOptimize(in.x.data());
        benchmark::ClobberMemory();
    }
#if defined(DRAV_BENCH_MXCSR)
    _mm_setcsr(callers);
#endif
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(call100)->ArgName("caller_flushes")->Arg(0)->Arg(1);

// 10^4 projections of 10 + 10 values: one call on columns, or a call each.
constexpr std::size_t kColumns = 10000;

void columnsOneCall(benchmark::State& state) {
    Inputs in = draw(10 * kColumns, 10 * kColumns);
    for (auto _ : state) {
        thresholdClipColumns(in.p.data(), in.q.data(), in.x.data(), in.y.data(), 10, 10, kColumns);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(columnsOneCall);

void columnsCallEach(benchmark::State& state) {
    Inputs in = draw(10 * kColumns, 10 * kColumns);
    for (auto _ : state) {
        for (std::size_t l = 0; l < kColumns; ++l) {
            thresholdClip(&in.p[10 * l], &in.q[10 * l], &in.x[10 * l], &in.y[10 * l], 10, 10);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kColumns);
}
BENCHMARK(columnsCallEach);

}  // namespace

BENCHMARK_MAIN();
