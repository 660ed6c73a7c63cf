// The caller's floating-point environment: whatever rounding mode, flush-to-zero,
// denormals-are-zero or unmasked traps a caller has set, the kernel's outputs
// have the bits they have in the default environment, and the caller finds its
// environment as it left it, status flags included, on every way out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "same_bits.h"
#include "standalone_allocator.h"
#include "threshold_clip.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <xmmintrin.h>
#define DRAV_TEST_MXCSR 1
#endif

namespace {

using drav::test::bits;
using drav::test::sameBits;
using Vec = std::vector<double>;

// The state a caller can leave the floating-point unit in, read and written
// whole: on x86-64 the SSE control and status register, elsewhere the C
// library's environment compared through its rounding mode and flags.
#if defined(DRAV_TEST_MXCSR)
using State = unsigned;
State readState() { return _mm_getcsr(); }
void writeState(State s) { _mm_setcsr(s); }
// The register's fields: the power-on value, FTZ and DAZ, the rounding modes,
// the inexact flag, the invalid operation's mask and all six masks.
enum : State {
    kDefault = 0x1F80,
    kFlushToZero = 0x8000,
    kDenormalsAreZero = 0x0040,
    kRoundDown = 0x2000,
    kRoundUp = 0x4000,
    kRoundTowardZero = 0x6000,
    kInexactFlag = 0x0020,
    kInvalidMask = 0x0080,
    kAllMasks = 0x1F80,
};
#else
using State = int;
State readState() { return std::fegetround(); }
void writeState(State s) { std::fesetround(s); }
constexpr State kDefault = FE_TONEAREST;
#endif

struct Environment {
    const char* name;
    State state;
};

const Environment kEnvironments[] = {
#if defined(DRAV_TEST_MXCSR)
    {"round_up", kDefault | kRoundUp},
    {"round_down", kDefault | kRoundDown},
    {"round_toward_zero", kDefault | kRoundTowardZero},
    {"flush_to_zero", kDefault | kFlushToZero},
    {"denormals_are_zero", kDefault | kDenormalsAreZero},
    // What a program linked with -ffast-math starts with, with a flag raised.
    {"fast_math_startup", kDefault | kFlushToZero | kDenormalsAreZero | kInexactFlag},
    // Unmasked traps: a NaN compared or 0/0 would stop the program.
    {"invalid_trap", kDefault & ~kInvalidMask},
    {"every_trap", (kDefault & ~kAllMasks) | kRoundUp},
#else
    {"round_up", FE_UPWARD},
    {"round_down", FE_DOWNWARD},
    {"round_toward_zero", FE_TOWARDZERO},
#endif
};

void PrintTo(const Environment& e, std::ostream* os) { *os << e.name; }

struct Case {
    std::string name;
    Vec p, q;
};

// Inputs whose bits depend on the environment, one for each path the kernel
// takes: the plain search on few values, the fast search, the accelerated
// search on sorted values, the exact threshold after a sentinel, subnormal
// values and answers, NaN, and no values at all (0/0 for the threshold).
std::vector<Case> cases() {
    std::vector<Case> out;
    out.push_back({"hand_worked", {3, 1, 2}, {-1, -2.5}});
    // The answer is 4 * 2^-1074: flushed, it would be zero.
    out.push_back({"subnormal", {4e-323, 1e-323}, {0}});
    out.push_back({"subnormal_q", {0}, {-3e-322, 5e-324, -1e-323}});
    out.push_back({"nan", {1, std::numeric_limits<double>::quiet_NaN(), 0.5}, {0.25, -1}});
    out.push_back({"nan_in_q", {1, 2}, {std::numeric_limits<double>::quiet_NaN()}});
    out.push_back({"empty", {}, {}});
    std::mt19937_64 rng(20270102);
    std::normal_distribution<double> normal(0.0, 1.0);
    Vec p(3000);
    Vec q(2500);
    for (double& v : p)
        v = normal(rng);
    for (double& v : q)
        v = normal(rng) - 0.3;
    out.push_back({"random", p, q});
    Vec sortedP = p;
    Vec sortedQ = q;
    std::sort(sortedP.begin(), sortedP.end());
    std::sort(sortedQ.begin(), sortedQ.end());
    out.push_back({"sorted", sortedP, sortedQ});
    Vec sentinel = q;
    sentinel[17] = -1e15;
    out.push_back({"sentinel", p, sentinel});
    Vec tiny = p;
    for (double& v : tiny)
        v = std::ldexp(v, -1060);
    out.push_back({"subnormal_random", tiny, Vec(40, -std::ldexp(1.0, -1065))});
    return out;
}

struct Outputs {
    Vec x, y;
};

Outputs clip(const Case& c) {
    Outputs o{Vec(c.p.size()), Vec(c.q.size())};
    thresholdClip(c.p.data(), c.q.data(), o.x.data(), o.y.data(), c.p.size(), c.q.size());
    return o;
}

class CallersEnvironment : public testing::TestWithParam<Environment> {};

TEST_P(CallersEnvironment, ChangesNoBitAndIsPutBack) {
    const Environment& env = GetParam();
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outputs expected = clip(c);
        Outputs got{Vec(c.p.size()), Vec(c.q.size())};
        writeState(env.state);
        thresholdClip(c.p.data(), c.q.data(), got.x.data(), got.y.data(), c.p.size(), c.q.size());
        const State after = readState();
        writeState(kDefault);
        EXPECT_EQ(env.state, after) << "the caller's environment was not put back";
        EXPECT_TRUE(sameBits(expected.x, got.x));
        EXPECT_TRUE(sameBits(expected.y, got.y));
    }
}

TEST_P(CallersEnvironment, ChangesNoBitOfAnyColumn) {
    const Environment& env = GetParam();
    const std::size_t m = 7;
    const std::size_t n = 5;
    const std::size_t columns = 30;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Vec p(m * columns);
    Vec q(n * columns);
    for (double& v : p)
        v = uniform(rng) * 1e-309;  // subnormal for a third of them
    for (double& v : q)
        v = uniform(rng);
    Vec expectedX(p.size());
    Vec expectedY(q.size());
    thresholdClipColumns(p.data(), q.data(), expectedX.data(), expectedY.data(), m, n, columns);
    Vec x(p.size());
    Vec y(q.size());
    writeState(env.state);
    thresholdClipColumns(p.data(), q.data(), x.data(), y.data(), m, n, columns);
    const State after = readState();
    writeState(kDefault);
    EXPECT_EQ(env.state, after);
    EXPECT_TRUE(sameBits(expectedX, x));
    EXPECT_TRUE(sameBits(expectedY, y));
}

INSTANTIATE_TEST_SUITE_P(Kernel, CallersEnvironment, testing::ValuesIn(kEnvironments),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallersEnvironment, TheSubnormalAnswerHasItsBitsWorkedOutByHand) {
    // p = (8, 2) and q = (0) in units of 2^-1074: tau = 4 units, x = (4, 0), y = (4).
    const Vec p = {4e-323, 1e-323};
    const Vec q = {0};
    Vec x(2);
    Vec y(1);
#if defined(DRAV_TEST_MXCSR)
    writeState(kDefault | kFlushToZero | kDenormalsAreZero);
#else
    writeState(FE_UPWARD);
#endif
    thresholdClip(p.data(), q.data(), x.data(), y.data(), 2, 1);
    writeState(kDefault);
    EXPECT_EQ(std::uint64_t{4}, bits(x[0]));
    EXPECT_EQ(std::uint64_t{0}, bits(x[1]));
    EXPECT_EQ(std::uint64_t{4}, bits(y[0]));
}

// A host's mxMalloc that ends the call from inside the kernel's scratch takes.
void failingTake(std::size_t) { throw std::runtime_error("out of memory"); }

TEST(CallersEnvironment, IsPutBackWhenTheAllocatorEndsTheCall) {
    // More values than a call keeps on its stack, so that it takes scratch.
    const Vec p(400, 1.0);
    const Vec q(200, -0.5);
    Vec x(p.size());
    Vec y(q.size());
    drav::standalone::AllocatorRecorder recorder;
    recorder.beforeTake(failingTake);
    const State callers = kEnvironments[0].state;
    writeState(callers);
    bool thrown = false;
    try {
        thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
    } catch (const std::runtime_error&) {
        thrown = true;
    }
    const State after = readState();
    writeState(kDefault);
    EXPECT_TRUE(thrown);
    EXPECT_EQ(callers, after);
}

}  // namespace
