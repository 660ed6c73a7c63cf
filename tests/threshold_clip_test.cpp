// Tests of the threshold kernel: exact bits on hand-worked cases, properties on
// random inputs against a sort-based projection, and its use of scratch memory.

#include "threshold_clip.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
// Without NOMINMAX, windows.h defines min and max as macros.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bit_cast.h"
#include "exact_projection.h"
#include "same_bits.h"
#include "scratch_pages.h"
#include "standalone_allocator.h"
#include "value_families.h"

namespace {

using drav::test::bits;
using drav::test::sameBits;
using Vec = std::vector<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Outputs {
    Vec x;
    Vec y;
};

Outputs clip(const Vec& p, const Vec& q) {
    // Garbage in the outputs shows any element the kernel forgets to write.
    Outputs r{Vec(p.size(), -123.0), Vec(q.size(), -123.0)};
    thresholdClip(p.data(), q.data(), r.x.data(), r.y.data(), p.size(), q.size());
    return r;
}

// ---------------------------------------------------------------------------
// Hand-worked cases, with the exact bits of every output.

struct Case {
    const char* name;
    Vec p, q, x, y;
};

const Case kCases[] = {
    {"one_each", {3}, {-1}, {1}, {1}},
    // tau = (4 + 1 + 3) / 3 would leave sum(y) = 1.67 against sum(x) = 1.33;
    // the second-side pivots equal to themselves are committed: tau = 2.5.
    {"second_side_pivots_committed", {4}, {-1, -3}, {1.5}, {1.5, 0.0}},
    {"ascending", {1, 2, 3, 4}, {-0.5}, {0, 0, 0.5, 1.5}, {2}},
    {"descending", {4, 3, 2, 1}, {-0.5}, {1.5, 0.5, 0, 0}, {2}},
    {"tau_zero", {5}, {5}, {5}, {5}},
    {"empty_q_gives_nan_tau", {1, 2}, {}, {0.0, 0.0}, {}},
    // u1 = 1.2 against 6 * 0.2 = 1.2000000000000002 gives D = -2^-52 and a lower
    // branch: tau = 1.2 / 6 = 0.19999999999999998 and every x = 2^-55.
    {"empty_q_rounding_commits", Vec(6, 0.2), {}, Vec(6, 0x1p-55), {}},
    {"nan_in_p", {5, kNaN}, {-1}, {4, 0.0}, {0.0}},
    {"nan_in_p_removed", {5}, {-1}, {2}, {2}},
    // First pivot 0 has D = 0 (upper branch); the second, 1 from the second
    // side, is committed with its equal value: tau = 0.
    {"zero_decision_goes_up", {0}, {-1, 0}, {0.0}, {0.0, 0.0}},
    {"empty_p", {}, {-1, -3}, {}, {0.0, 0.0}},
    {"both_empty", {}, {}, {}, {}},
    {"leading_nan_pivot", {kNaN, 1, 5}, {-1, -2}, {0.0, 0.0, 3.5}, {0.5, 0.0}},
    {"nan_in_q", {1, 7, -2}, {-1, kNaN}, {0.0, 0.0, 0.0}, {0.0, 0.0}},
    {"nan_in_q_first", {4}, {kNaN}, {0.0}, {0.0}},
    // -0.0 - tau with tau = +0.0 is -0.0, stored as +0.0.
    {"negative_zero_difference", {-0.0}, {-0.0}, {0.0}, {0.0}},
    // An infinite pivot makes D = Inf - Inf = NaN: nothing is committed, tau = 1.
    {"infinite_p", {kInf}, {-1}, {kInf}, {0.0}},
    // The second pivot, 0.2, has D = (0.2 + 0.6000000000000001) - 3 * 0.2 - 0.2
    // = -2^-54 with every product rounded on its own; a fused multiply-subtract
    // gives another D and y = +0.0 instead of 2^-55.
    {"products_rounded_apart", {0.1, 0.2, 0.2, 0.2}, {-0.2}, {0.0, 0.0, 0.0, 0.0}, {0x1p-55}},
    {"three_and_two", {3, 1, 2}, {-1, -2.5}, {1, 0.0, 0.0}, {1, 0.0}},
    // Rounding commits all of q and nothing of p: d = n + k1 - k2 = 0. The
    // projection is all zeros (sum(-q) < min over p), and so are the outputs.
    {"no_value_left_for_tau",
     {-0.40888611257544855},
     {-0.32563977986216786, 0.12876451272380335, -1.0596175148197045},
     {0.0},
     {0.0, 0.0, 0.0}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HandWorked : public ::testing::TestWithParam<Case> {};

TEST_P(HandWorked, ExactBits) {
    const Case& c = GetParam();
    const Vec q = c.q;
    const Outputs r = clip(c.p, q);
    EXPECT_TRUE(sameBits(c.x, r.x)) << "x";
    EXPECT_TRUE(sameBits(c.y, r.y)) << "y";
    EXPECT_TRUE(sameBits(c.q, q)) << "q changed";
}

INSTANTIATE_TEST_SUITE_P(Kernel, HandWorked, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Kernel, InputsKeepTheirBits) {
    // Signed zeros and a NaN with a payload and a sign: the kernel reads p and q
    // and never writes them, so every bit survives the call.
    const double payloadNaN = drav::kernel::bitCast<double>(std::uint64_t{0xfff8000000000123});
    const Vec p0 = {-0.0, 2.0, payloadNaN, 0.0};
    const Vec q0 = {-0.0, 0.0, -1.5, payloadNaN};
    Vec p = p0;
    Vec q = q0;
    clip(p, q);
    EXPECT_TRUE(sameBits(p0, p));
    EXPECT_TRUE(sameBits(q0, q));
}

// Pages the process may read but not write: a write into them ends the test
// with a fault.
class ReadOnlyCopy {
   public:
    explicit ReadOnlyCopy(const Vec& v) : bytes_(std::max<std::size_t>(v.size() * 8, 1)) {
        data_ = static_cast<double*>(mapWritable(bytes_));
        std::copy(v.begin(), v.end(), data_);
        protectReadOnly(data_, bytes_);
    }
    ~ReadOnlyCopy() { unmap(data_, bytes_); }
    const double* data() const { return data_; }

   private:
#if defined(_WIN32)
    static void* mapWritable(std::size_t bytes) {
        void* mem = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (mem == nullptr)
            throw std::bad_alloc();
        return mem;
    }
    static void protectReadOnly(void* mem, std::size_t bytes) {
        DWORD previous;
        if (!VirtualProtect(mem, bytes, PAGE_READONLY, &previous))
            throw std::runtime_error("VirtualProtect failed");
    }
    static void unmap(void* mem, std::size_t) { VirtualFree(mem, 0, MEM_RELEASE); }
#else
    static void* mapWritable(std::size_t bytes) {
        void* mem =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED)
            throw std::bad_alloc();
        return mem;
    }
    static void protectReadOnly(void* mem, std::size_t bytes) {
        if (mprotect(mem, bytes, PROT_READ) != 0)
            throw std::runtime_error("mprotect failed");
    }
    static void unmap(void* mem, std::size_t bytes) { munmap(mem, bytes); }
#endif

    std::size_t bytes_;
    double* data_;
};

TEST(Kernel, NeverWritesItsInputs) {
    // The host's input arrays may be shared by several variables and must stay
    // as they are even while the call runs.
    const Vec p = {0.9, -0.3, 2.4, 1.1, 0.0};
    const Vec q = {0.7, -1.8, 0.2, -0.0};
    const ReadOnlyCopy pr(p);
    const ReadOnlyCopy qr(q);
    Vec x(p.size());
    Vec y(q.size());
    thresholdClip(pr.data(), qr.data(), x.data(), y.data(), p.size(), q.size());
    EXPECT_TRUE(sameBits(clip(p, q).y, y));
}

// ---------------------------------------------------------------------------
// Properties on random inputs.

enum class Kind { gaussian, smallIntegers, mixedMagnitudes };

Vec draw(std::mt19937_64& rng, Kind kind, std::size_t size) {
    Vec v(size);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::uniform_int_distribution<int> small(-3, 3);
    std::uniform_real_distribution<double> exponent(-8.0, 8.0);
    for (double& e : v) {
        switch (kind) {
            case Kind::gaussian:
                e = gauss(rng);
                break;
            case Kind::smallIntegers:
                e = small(rng);
                break;
            case Kind::mixedMagnitudes:
                e = (rng() & 1 ? 1.0 : -1.0) * std::pow(10.0, exponent(rng));
                break;
        }
    }
    return v;
}

// Mostly small sizes, where the search's corner cases live, some up to a few thousand.
std::size_t drawSize(std::mt19937_64& rng) {
    const std::size_t bound = rng() % 8 == 0 ? 4000 : (rng() % 2 ? 60 : 6);
    return rng() % (bound + 1);
}

const char* name(Kind k) {
    switch (k) {
        case Kind::gaussian:
            return "gaussian";
        case Kind::smallIntegers:
            return "small integers";
        case Kind::mixedMagnitudes:
            return "mixed magnitudes";
    }
    return "";
}

TEST(Kernel, AgreesWithTheSortedProjection) {
    std::mt19937_64 rng(20261222);
    for (const Kind kind : {Kind::gaussian, Kind::smallIntegers, Kind::mixedMagnitudes}) {
        for (int trial = 0; trial < 400; ++trial) {
            const Vec p0 = draw(rng, kind, drawSize(rng));
            const Vec q0 = draw(rng, kind, drawSize(rng));
            Vec p = p0;
            Vec q = q0;
            const Outputs r = clip(p, q);
            SCOPED_TRACE(std::string(name(kind)) + ", trial " + std::to_string(trial) +
                         ", m = " + std::to_string(p.size()) + ", n = " + std::to_string(q.size()));

            ASSERT_TRUE(sameBits(p0, p));
            ASSERT_TRUE(sameBits(q0, q));

            // Rounding bound: every value the kernel sums is at most `scale`, and it
            // sums at most m + n of them.
            double scale = 0.0;
            for (const double v : p)
                scale = std::max(scale, std::abs(v));
            for (const double v : q)
                scale = std::max(scale, std::abs(v));
            const double count = static_cast<double>(p.size() + q.size());
            const double tol = 8.0 * count * std::numeric_limits<double>::epsilon() * scale;

            const auto exact = drav::test::exactProjection(p, q);
            long double sx = 0.0L;
            long double sy = 0.0L;
            for (std::size_t i = 0; i < p.size(); ++i) {
                ASSERT_TRUE(r.x[i] > 0.0 || bits(r.x[i]) == 0) << "x[" << i << "] = " << r.x[i];
                ASSERT_NEAR(static_cast<double>(exact.x[i]), r.x[i], tol) << "x[" << i << "]";
                sx += r.x[i];
            }
            for (std::size_t j = 0; j < q.size(); ++j) {
                ASSERT_TRUE(r.y[j] > 0.0 || bits(r.y[j]) == 0) << "y[" << j << "] = " << r.y[j];
                ASSERT_NEAR(static_cast<double>(exact.y[j]), r.y[j], tol) << "y[" << j << "]";
                sy += r.y[j];
            }
            ASSERT_NEAR(static_cast<double>(sx), static_cast<double>(sy), count * tol);
        }
    }
}

TEST(SortedProjection, KeepsItsDigitsBesideAValueFarBelowTheAnswer) {
    // The reference must hold where the kernel is checked with sentinels: a sum
    // over the values above t taken as a difference of running sums that both
    // hold -1e15 would keep only the digits of 1e15 in extended precision
    // (about 1e-4 here). tau = 0.2: x = (0, 0.1, 0), y = (0.1).
    const auto e = drav::test::exactProjection({-1e15, 0.3, 0.1}, {-0.1});
    EXPECT_NEAR(0.2, static_cast<double>(e.tau), 1e-16);
    EXPECT_NEAR(0.1, static_cast<double>(e.x[1]), 1e-16);
    EXPECT_NEAR(0.1, static_cast<double>(e.y[0]), 1e-16);
}

TEST(Kernel, SortedInputsGiveTheSameProjection) {
    // Ascending and descending order are the search's longest paths: one pivot per value.
    std::mt19937_64 rng(7);
    for (const bool ascending : {true, false}) {
        Vec p = draw(rng, Kind::gaussian, 1500);
        Vec q = draw(rng, Kind::gaussian, 1500);
        std::sort(p.begin(), p.end());
        std::sort(q.begin(), q.end());
        if (!ascending) {
            std::reverse(p.begin(), p.end());
            std::reverse(q.begin(), q.end());
        }
        const Outputs r = clip(p, q);
        const auto exact = drav::test::exactProjection(p, q);
        for (std::size_t i = 0; i < p.size(); ++i)
            ASSERT_NEAR(static_cast<double>(exact.x[i]), r.x[i], 1e-11);
        for (std::size_t j = 0; j < q.size(); ++j)
            ASSERT_NEAR(static_cast<double>(exact.y[j]), r.y[j], 1e-11);
    }
}

// ---------------------------------------------------------------------------
// Scratch memory.

using drav::standalone::AllocatorEvent;
using drav::standalone::AllocatorRecorder;

// m and n Gaussian values, q's shifted by shift.
std::pair<Vec, Vec> gaussianInputs(std::size_t m, std::size_t n, std::uint64_t seed, double shift) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::pair<Vec, Vec> pq{Vec(m), Vec(n)};
    for (double& v : pq.first)
        v = normal(rng);
    for (double& v : pq.second)
        v = normal(rng) + shift;
    return pq;
}

// Four takes of m, m, n and n doubles, then their releases in the same order.
void expectFourTakesReleasedInOrder(const std::vector<AllocatorEvent>& ev, std::size_t m,
                                    std::size_t n) {
    ASSERT_EQ(8u, ev.size());
    const std::size_t sizes[] = {m * 8, m * 8, n * 8, n * 8};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(AllocatorEvent::Kind::take, ev[k].kind) << k;
        EXPECT_EQ(sizes[k], ev[k].bytes) << k;
        EXPECT_EQ(AllocatorEvent::Kind::release, ev[4 + k].kind) << k;
        EXPECT_EQ(ev[k].ptr, ev[4 + k].ptr) << "release " << k << " is not take " << k;
    }
}

TEST(Kernel, TakesFourScratchArraysAndReleasesThemInOrder) {
    // Calls of more values than fit the stack's scratch (512 of m + n).
    for (const auto& [m, n] :
         {std::pair<std::size_t, std::size_t>{300, 213}, {0, 513}, {600, 0}, {1, 512}}) {
        SCOPED_TRACE("m = " + std::to_string(m) + ", n = " + std::to_string(n));
        const Vec p(m, 1.0);
        const Vec q(n, -1.0);
        Vec x(m);
        Vec y(n);
        AllocatorRecorder recorder;
        thresholdClip(p.data(), q.data(), x.data(), y.data(), m, n);
        expectFourTakesReleasedInOrder(recorder.events(), m, n);
        EXPECT_EQ(0u, recorder.outstandingBlocks());
    }
}

// Calls of more than 9,216 values whose outputs are not their inputs keep
// their open values in the outputs and take the four arrays, still in order,
// only where a search needs them: the one that sorts the open values (rising
// inputs hand over to it at once) or the exact threshold (a sentinel such as
// -1e15 cancels the search's sums). The same call in place takes them at once;
// both give the same bits, close to the exact projection.
TEST(Kernel, LargeCallsTakeTheirScratchWhereASearchNeedsIt) {
    struct Case {
        const char* name;
        bool rising;
        bool sentinels;
        bool takes;
    };
    const Case cases[] = {{"random", false, false, false},
                          {"rising", true, false, true},
                          {"sentinels", false, true, true}};
    const std::size_t m = 6000;
    const std::size_t n = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [p, q] = gaussianInputs(m, n, 31, -0.3);
        if (c.rising) {
            std::sort(p.begin(), p.end());
            std::sort(q.begin(), q.end());
        }
        if (c.sentinels) {
            std::mt19937_64 rng(32);
            drav::test::maskEntries(rng, q, false);
        }
        Vec x(m, -777.0);
        Vec y(n, -777.0);
        {
            AllocatorRecorder recorder;
            thresholdClip(p.data(), q.data(), x.data(), y.data(), m, n);
            if (c.takes) {
                expectFourTakesReleasedInOrder(recorder.events(), m, n);
            } else {
                EXPECT_TRUE(recorder.events().empty());
            }
            EXPECT_EQ(0u, recorder.outstandingBlocks());
        }
        Vec pInPlace = p;
        Vec qInPlace = q;
        thresholdClip(pInPlace.data(), qInPlace.data(), pInPlace.data(), qInPlace.data(), m, n);
        EXPECT_TRUE(sameBits(pInPlace, x));
        EXPECT_TRUE(sameBits(qInPlace, y));
        const auto exact = drav::test::exactProjection(p, q);
        for (std::size_t i = 0; i < m; ++i)
            ASSERT_NEAR(static_cast<double>(exact.x[i]), x[i], 1e-9) << i;
        for (std::size_t j = 0; j < n; ++j)
            ASSERT_NEAR(static_cast<double>(exact.y[j]), y[j], 1e-9) << j;
    }
}

// Calls of at most 512 values keep their scratch on the stack: they take
// nothing from the allocator, so an allocator that would fail cannot end them.
void failingTake(std::size_t) { throw std::bad_alloc(); }

TEST(Kernel, SmallCallsTakeNothing) {
    for (const auto& [m, n] :
         {std::pair<std::size_t, std::size_t>{3, 2}, {0, 0}, {0, 4}, {5, 0}, {256, 256}}) {
        SCOPED_TRACE("m = " + std::to_string(m) + ", n = " + std::to_string(n));
        const auto [p, q] = gaussianInputs(m, n, m + n, 0.0);
        const drav::test::Projection e = drav::test::exactProjection(p, q);
        Vec x(m, -777.0);
        Vec y(n, -777.0);
        AllocatorRecorder recorder;
        recorder.beforeTake(failingTake);
        thresholdClip(p.data(), q.data(), x.data(), y.data(), m, n);
        EXPECT_TRUE(recorder.events().empty());
        for (std::size_t i = 0; i < m; ++i) {
            EXPECT_NEAR(static_cast<double>(e.x[i]), x[i], 1e-12) << i;
        }
        for (std::size_t j = 0; j < n; ++j) {
            EXPECT_NEAR(static_cast<double>(e.y[j]), y[j], 1e-12) << j;
        }
    }
}

// columns columns of m and n Gaussian values (q's shifted by shift), and the
// outputs of a thresholdClip call on each column alone.
struct ColumnCase {
    ColumnCase(std::size_t m, std::size_t n, std::size_t columns, std::uint64_t seed, double shift)
        : m(m), n(n), columns(columns) {
        std::tie(p, q) = gaussianInputs(m * columns, n * columns, seed, shift);
    }
    void callEachColumn() {
        expectedX.assign(p.size(), 0.0);
        expectedY.assign(q.size(), 0.0);
        for (std::size_t l = 0; l < columns; ++l) {
            thresholdClip(&p[l * m], &q[l * n], &expectedX[l * m], &expectedY[l * n], m, n);
        }
    }
    std::size_t m, n, columns;
    Vec p, q, expectedX, expectedY;
};

// Many projections in one call, column by column: every column with the bits
// of a call on it alone, whichever path it takes (a sentinel sends one to the
// exact threshold, a NaN in q makes one all zeros), called apart or in place,
// with one scratch for all columns.
TEST(Columns, EachColumnHasTheBitsOfItsOwnCall) {
    ColumnCase c(9, 6, 50, 26, -0.3);
    const std::size_t m = c.m;
    const std::size_t n = c.n;
    c.p[3 * m + 4] = -1e15;
    c.q[7 * n + 2] = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < m; ++i)
        c.p[11 * m + i] = 2.5;  // ties throughout
    c.callEachColumn();

    Vec x(c.p.size(), -777.0);
    Vec y(c.q.size(), -777.0);
    {
        AllocatorRecorder recorder;
        thresholdClipColumns(c.p.data(), c.q.data(), x.data(), y.data(), m, n, c.columns);
        // So small a call's scratch is on the stack.
        EXPECT_TRUE(recorder.events().empty());
        EXPECT_EQ(0u, recorder.outstandingBlocks());
    }
    EXPECT_TRUE(sameBits(c.expectedX, x));
    EXPECT_TRUE(sameBits(c.expectedY, y));

    Vec pInPlace = c.p;
    Vec qInPlace = c.q;
    thresholdClipColumns(pInPlace.data(), qInPlace.data(), pInPlace.data(), qInPlace.data(), m, n,
                         c.columns);
    EXPECT_TRUE(sameBits(c.expectedX, pInPlace));
    EXPECT_TRUE(sameBits(c.expectedY, qInPlace));
}

TEST(Columns, LargeColumnsShareOneScratch) {
    ColumnCase c(300, 250, 3, 27, 0.0);
    c.callEachColumn();
    Vec x(c.p.size());
    Vec y(c.q.size());
    AllocatorRecorder recorder;
    thresholdClipColumns(c.p.data(), c.q.data(), x.data(), y.data(), c.m, c.n, c.columns);
    EXPECT_EQ(8u, recorder.events().size()) << "not one scratch for all columns";
    EXPECT_EQ(0u, recorder.outstandingBlocks());
    EXPECT_TRUE(sameBits(c.expectedX, x));
    EXPECT_TRUE(sameBits(c.expectedY, y));
}

// Columns past the size that copies at once, where a column takes the
// scratch only if its search needs it: random, rising (taken at the hand-over)
// and random again, the last on the scratch the second took.
TEST(Columns, LargeColumnsTakeTheScratchOnceWhereOneNeedsIt) {
    ColumnCase c(6000, 5000, 3, 28, -0.3);
    std::sort(c.p.begin() + 6000, c.p.begin() + 12000);
    std::sort(c.q.begin() + 5000, c.q.begin() + 10000);
    c.callEachColumn();
    Vec x(c.p.size());
    Vec y(c.q.size());
    AllocatorRecorder recorder;
    thresholdClipColumns(c.p.data(), c.q.data(), x.data(), y.data(), c.m, c.n, c.columns);
    expectFourTakesReleasedInOrder(recorder.events(), c.m, c.n);
    EXPECT_EQ(0u, recorder.outstandingBlocks());
    EXPECT_TRUE(sameBits(c.expectedX, x));
    EXPECT_TRUE(sameBits(c.expectedY, y));
}

TEST(Columns, NoColumnsTakeAndWriteNothing) {
    Vec x = {-777.0};
    Vec y = {-777.0};
    const Vec p = {1.0};
    const Vec q = {-1.0};
    AllocatorRecorder recorder;
    thresholdClipColumns(p.data(), q.data(), x.data(), y.data(), 1, 1, 0);
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(-777.0, x[0]);
    EXPECT_EQ(-777.0, y[0]);
}

// Huge pages are asked for on the whole 2 MiB-aligned pages inside a block,
// and only for blocks of 4 MiB to 512 MiB.
TEST(ScratchPages, SpanIsTheWholeAlignedPagesOfBlocksInRange) {
    using drav::kernel::hugePageSpan;
    constexpr std::uintptr_t kAligned = std::uintptr_t{1} << 40;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        std::uintptr_t begin;
        std::size_t bytes;
        std::uintptr_t spanBegin;
        std::size_t spanBytes;
        std::size_t from = drav::kernel::kHugePagesFrom;
    };
    constexpr std::size_t kOutputs = drav::kernel::kOutputHugePagesFrom;
    const Case cases[] = {
        {kAligned, 4 * kMiB - 8, 0, 0},                            // too small
        {kAligned, 4 * kMiB, kAligned, 4 * kMiB},                  // exactly two pages
        {kAligned + 16, 4 * kMiB, kAligned + 2 * kMiB, 2 * kMiB},  // a malloc header's offset
        {kAligned + 2 * kMiB - 8, 6 * kMiB, kAligned + 2 * kMiB, 4 * kMiB},
        {kAligned + 4096, 5 * kMiB + 4096, kAligned + 2 * kMiB, 2 * kMiB},
        {kAligned, 512 * kMiB, kAligned, 512 * kMiB},  // the largest advised
        {kAligned + 8, 512 * kMiB + 8, 0, 0},          // too large
        {kAligned, 0, 0, 0},
        // Outputs from 2 MiB on: a block of one whole aligned page or none.
        {kAligned + 16, 4 * kMiB - 8, kAligned + 2 * kMiB, 2 * kMiB, kOutputs},
        {kAligned + 16, 3 * kMiB, 0, 0, kOutputs},
        {kAligned, 2 * kMiB, kAligned, 2 * kMiB, kOutputs},
        {kAligned, 2 * kMiB - 8, 0, 0, kOutputs},
    };
    for (const Case& c : cases) {
        const auto span = hugePageSpan(c.begin, c.bytes, c.from);
        EXPECT_EQ(c.spanBytes, span.bytes) << std::hex << c.begin << " + " << c.bytes;
        if (c.spanBytes > 0) {
            EXPECT_EQ(c.spanBegin, span.begin) << std::hex << c.begin << " + " << c.bytes;
            EXPECT_EQ(0u, span.begin % drav::kernel::kHugePageBytes);
            EXPECT_LE(c.begin, span.begin);
            EXPECT_LE(span.begin + span.bytes, c.begin + c.bytes);
        }
    }
}

// The advice leaves a block's contents and use as they are, takes no small
// block, and never fails the call where the system refuses it.
TEST(ScratchPages, AdviceKeepsTheBlock) {
    for (const std::size_t count : {std::size_t{1000}, std::size_t{1} << 20}) {
        std::vector<double> block(count);
        for (std::size_t i = 0; i < count; ++i) {
            block[i] = static_cast<double>(i) * 0.5;
        }
        const bool advised = drav::kernel::adviseHugePages(block.data(), count * sizeof(double));
        if (count * sizeof(double) < drav::kernel::kHugePagesFrom) {
            EXPECT_FALSE(advised);
        }
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(static_cast<double>(i) * 0.5, block[i]) << i;
            block[i] = -1.0;
        }
        EXPECT_EQ(-1.0, block[count - 1]);
    }
}

}  // namespace
