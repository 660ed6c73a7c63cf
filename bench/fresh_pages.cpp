// Outputs on pages nothing has touched yet, as a host hands over new arrays,
// against outputs the previous call wrote: at 10^6 and 10^7 values. Run by
// tools/bench (build/bench/fresh_pages).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "threshold_clip.h"
#include "value_families.h"

namespace {

using Vec = std::vector<double>;

struct Inputs {
    Vec p, q;
};

const Inputs& inputs(std::size_t size) {
    static Inputs in;
    if (in.p.size() + in.q.size() != size) {
        using drav::test::Order;
        using drav::test::Values;
        std::mt19937_64 rng(28);
        in.p = drav::test::family(rng, Values::gaussian, Order::random, size / 2, false);
        in.q = drav::test::family(rng, Values::gaussian, Order::random, size - size / 2, true);
    }
    return in;
}

// New outputs each call, from calloc: large blocks come as fresh zero pages
// that the kernel is the first to touch.
void freshOutputs(benchmark::State& state) {
    const Inputs& in = inputs(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* x = static_cast<double*>(std::calloc(in.p.size(), sizeof(double)));
        auto* y = static_cast<double*>(std::calloc(in.q.size(), sizeof(double)));
        if (x == nullptr || y == nullptr) {
            throw std::bad_alloc();
        }
        state.ResumeTiming();
        thresholdClip(in.p.data(), in.q.data(), x, y, in.p.size(), in.q.size());
        benchmark::ClobberMemory();
        state.PauseTiming();
        std::free(x);
        std::free(y);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(freshOutputs)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void warmOutputs(benchmark::State& state) {
    const Inputs& in = inputs(static_cast<std::size_t>(state.range(0)));
    Vec x(in.p.size());
    Vec y(in.q.size());
    for (auto _ : state) {
        thresholdClip(in.p.data(), in.q.data(), x.data(), y.data(), in.p.size(), in.q.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(warmOutputs)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
