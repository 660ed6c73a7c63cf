// Tests of the entry point on the stand-in host: the outputs in the host's
// slots, the out-of-memory paths (an array creation that returns null, an
// mxMalloc that ends the call), call validation, output counts and input
// shapes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bit_cast.h"
#include "mex.h"
#include "same_bits.h"
#include "splitmix.h"
#include "stand_in_host.h"
#include "threshold_clip.h"
#include "value_families.h"

namespace {

using drav::standalone::AllocatorEvent;
using drav::test::sameBits;
using drav::testhost::ArrayKind;
using drav::testhost::MexError;
using drav::testhost::StandInHost;
using Strings = std::vector<std::string>;
using Vec = std::vector<double>;

// A handle the module never creates: a slot that still holds it was not written.
mxArray* const kUntouched = drav::kernel::bitCast<mxArray*>(std::uintptr_t{0xdead0});
// More slots than the module may write, so that a write past its outputs shows.
constexpr int kSlots = 4;

struct Call {
    mxArray* plhs[kSlots] = {kUntouched, kUntouched, kUntouched, kUntouched};
    std::string stderrText;
};

// Calls drav through the host into c's slots. An error the call raises goes on
// to the caller, with what the call wrote to the standard error stream in c.
void callInto(Call& c, StandInHost& host, int nlhs, std::vector<const mxArray*> prhs) {
    testing::internal::CaptureStderr();
    try {
        host.call(nlhs, c.plhs, static_cast<int>(prhs.size()), prhs.data());
    } catch (...) {
        c.stderrText = testing::internal::GetCapturedStderr();
        throw;
    }
    c.stderrText = testing::internal::GetCapturedStderr();
}

Call callDrav(StandInHost& host, int nlhs, std::vector<const mxArray*> prhs) {
    Call c;
    callInto(c, host, nlhs, std::move(prhs));
    return c;
}

const Strings kPartOps = {"mxCreateDoubleMatrix_730", "mxGetPr"};

TEST(Gateway, NormalCallGivesTheProjectionInTheHostsSlots) {
    StandInHost host;
    const Vec p0 = {3, 1, 2};
    const Vec q0 = {-1, -2.5};
    mxArray* p = host.array("p", 3, 1, p0);
    mxArray* q = host.array("q", 2, 1, q0);

    const Call c = callDrav(host, 2, {p, q});

    EXPECT_EQ("", c.stderrText);
    EXPECT_TRUE(host.warnings().empty());
    ASSERT_EQ(2u, host.createdArrays().size());
    EXPECT_EQ(host.createdArrays()[0], c.plhs[0]);
    EXPECT_EQ(host.createdArrays()[1], c.plhs[1]);
    EXPECT_TRUE(sameBits({1, 0.0, 0.0}, host.values(c.plhs[0])));
    EXPECT_TRUE(sameBits({1, 0.0}, host.values(c.plhs[1])));
    EXPECT_TRUE(sameBits(p0, host.values(p)));
    EXPECT_TRUE(sameBits(q0, host.values(q)));
    // So small a call keeps its scratch on the stack.
    EXPECT_TRUE(host.allocator().events().empty());
}

// p = (3, 1, 2) and q = (-1, -2.5) on a host whose k-th array creation fails.
class OutOfMemory : public testing::Test {
   protected:
    // Inputs large enough for the kernel to take scratch from the host, so that
    // a kernel that ran would show in the allocator's record.
    Call callWithFailingCreation(int k) {
        host.failCreation(k);
        return callDrav(
            host, 2,
            {host.array("p", 400, 1, Vec(400, 1.5)), host.array("q", 200, 1, Vec(200, -0.5))});
    }
    StandInHost host;
};

TEST_F(OutOfMemory, FirstCreationReportsAndStops) {
    const Call c = callWithFailingCreation(1);

    EXPECT_EQ("drav: Out of Memory!", c.stderrText);
    EXPECT_EQ(nullptr, c.plhs[0]);
    EXPECT_EQ(kUntouched, c.plhs[1]);
    EXPECT_EQ((Strings{"mxCreateDoubleMatrix_730 400 1 0 -> null"}), host.callsTo(kPartOps));
    // Past the call's checks of class and shape, q is not read at all.
    for (const std::string& call : host.calls()) {
        if (call.size() >= 2 && call.compare(call.size() - 2, 2, " q") == 0) {
            EXPECT_TRUE(call.compare(0, 4, "mxIs") == 0 ||
                        call.compare(0, 28, "mxGetNumberOfDimensions_730 ") == 0 ||
                        call.compare(0, 20, "mxGetDimensions_730 ") == 0)
                << call;
        }
    }
    EXPECT_TRUE(host.createdArrays().empty());
    EXPECT_TRUE(host.allocator().events().empty()) << "the kernel ran";
}

TEST_F(OutOfMemory, SecondCreationKeepsTheFirstOutputUnwritten) {
    const Call c = callWithFailingCreation(2);

    EXPECT_EQ("drav: Out of Memory!", c.stderrText);
    ASSERT_EQ(1u, host.createdArrays().size());
    EXPECT_EQ(host.createdArrays()[0], c.plhs[0]);
    EXPECT_EQ(Vec(400, -777.0), host.values(c.plhs[0])) << "x was written";
    EXPECT_EQ(nullptr, c.plhs[1]);
    EXPECT_EQ((Strings{"mxCreateDoubleMatrix_730 400 1 0 -> #1",
                       "mxCreateDoubleMatrix_730 200 1 0 -> null"}),
              host.callsTo(kPartOps));
    EXPECT_TRUE(host.allocator().events().empty()) << "the kernel ran";
}

// A host whose mxMalloc ends the call when memory runs out, as Octave's and
// MATLAB's do, raises its own error from inside the kernel's takes. The kernel
// takes its four scratch arrays (m, m, n and n doubles; for more than 512
// values in all) in that order when it first needs them: calls of up to 9,216
// values before they write anything, so the outputs keep their garbage; larger
// ones keep their open values in the outputs and take the scratch only for the
// search that sorts them (sorted inputs hand over to it at once) or for the
// exact threshold (a sentinel such as -1e15), having written the outputs by
// then, which the host discards with the call. The inputs keep their bits and
// every block taken is released once, by the kernel or by the host as the
// call ends.
struct FailingTake {
    const char* name;
    int nlhs;
    Vec p, q;
    int take;                     // which of the kernel's takes fails, from 1
    bool outputsWritten = false;  // before that take
};

const Vec kP = {3, 1, 2};
const Vec kQ = {-1, -2.5};

// Values 0.25 apart from start, too many for the stack's scratch together.
Vec spaced(std::size_t count, double start) {
    Vec v(count);
    for (std::size_t i = 0; i < count; ++i) {
        v[i] = start + 0.25 * static_cast<double>(i % 17);
    }
    return v;
}

const Vec kLargeP = spaced(400, -1.0);
const Vec kLargeQ = spaced(300, -3.0);

// Past the size whose open values are copied to scratch at once: rising
// values, and values in no order with one of q in a hundred at -1e15 (masked).
Vec rising(std::size_t count, double start) {
    Vec v(count);
    for (std::size_t i = 0; i < count; ++i) {
        v[i] = start + 0.001 * static_cast<double>(i);
    }
    return v;
}

Vec uniform(std::size_t count, double start, std::uint64_t seed) {
    drav::test::SplitMix64 g{seed};
    Vec v(count);
    for (double& x : v) {
        x = start + 0x1p-52 * static_cast<double>(g.next() >> 11);
    }
    return v;
}

// One value in a hundred at -1e15, at random places.
Vec withSentinels(Vec v) {
    std::mt19937_64 rng(3);
    drav::test::maskEntries(rng, v, false);
    return v;
}

const Vec kRisingP = rising(6000, -1.0);
const Vec kRisingQ = rising(5000, -3.0);
const Vec kMixedP = uniform(6000, -1.0, 1);
const Vec kMaskedQ = withSentinels(uniform(5000, -1.3, 2));

const FailingTake kFailingTakes[] = {
    {"first", 2, kLargeP, kLargeQ, 1},
    {"second", 2, kLargeP, kLargeQ, 2},
    {"third", 2, kLargeP, kLargeQ, 3},
    {"fourth", 2, kLargeP, kLargeQ, 4},
    // With one output or none, y is made for the kernel alone, in no slot.
    {"second_one_output", 1, kLargeP, kLargeQ, 2},
    {"fourth_no_outputs", 0, kLargeP, kLargeQ, 4},
    // m = 0: two takes of zero bytes, either of which a host may fail.
    {"first_p_empty", 2, {}, spaced(600, -1.0), 1},
    {"second_p_empty", 2, {}, spaced(600, -1.0), 2},
    {"third_p_empty", 2, {}, spaced(600, -1.0), 3},
    {"first_rising_large", 2, kRisingP, kRisingQ, 1, true},
    {"fourth_rising_large", 2, kRisingP, kRisingQ, 4, true},
    {"first_sentinel_large", 2, kMixedP, kMaskedQ, 1, true},
    {"third_sentinel_large", 2, kMixedP, kMaskedQ, 3, true},
};

void PrintTo(const FailingTake& f, std::ostream* os) { *os << f.name; }

class FailingAllocation : public testing::TestWithParam<FailingTake> {};

TEST_P(FailingAllocation, RaisesTheHostsErrorAndLeavesNothingWrittenOrTaken) {
    const FailingTake& f = GetParam();
    StandInHost host;
    mxArray* p = host.array("p", f.p.size(), 1, f.p);
    mxArray* q = host.array("q", f.q.size(), 1, f.q);
    host.failAllocation(f.take);

    Call c;
    try {
        callInto(c, host, f.nlhs, {p, q});
        ADD_FAILURE() << "no error raised";
    } catch (const MexError& e) {
        const std::size_t bytes = 8 * (f.take <= 2 ? f.p.size() : f.q.size());
        EXPECT_EQ("", e.id);
        EXPECT_EQ("failed to allocate " + std::to_string(bytes) + " bytes of memory",
                  std::string(e.what()));
    }
    // The host reports it; drav's own report is for creations that return null.
    EXPECT_EQ("", c.stderrText);

    EXPECT_TRUE(sameBits(f.p, host.values(p)));
    EXPECT_TRUE(sameBits(f.q, host.values(q)));
    const auto created = host.createdArrays();
    ASSERT_EQ(2u, created.size());
    EXPECT_EQ(created[0], c.plhs[0]);
    EXPECT_EQ(f.nlhs > 1 ? created[1] : kUntouched, c.plhs[1]);
    for (int k = 2; k < kSlots; ++k) {
        EXPECT_EQ(kUntouched, c.plhs[k]) << "slot " << k;
    }
    if (!f.outputsWritten) {
        EXPECT_EQ(Vec(f.p.size(), -777.0), host.values(created[0])) << "x was written";
        EXPECT_EQ(Vec(f.q.size(), -777.0), host.values(created[1])) << "y was written";
    } else {
        // The search ran before the take: its open values are in x.
        EXPECT_NE(Vec(f.p.size(), -777.0), host.values(created[0])) << "taken before the search";
    }

    // The takes before the failing one, of the kernel's sizes, each released once.
    const auto& events = host.allocator().events();
    const std::size_t sizes[] = {f.p.size() * 8, f.p.size() * 8, f.q.size() * 8, f.q.size() * 8};
    std::vector<const void*> taken;
    std::vector<const void*> released;
    for (const AllocatorEvent& e : events) {
        if (e.kind == AllocatorEvent::Kind::take) {
            EXPECT_EQ(sizes[taken.size()], e.bytes) << "take " << taken.size() + 1;
            taken.push_back(e.ptr);
        } else {
            released.push_back(e.ptr);
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(f.take - 1), taken.size());
    std::sort(taken.begin(), taken.end());
    std::sort(released.begin(), released.end());
    EXPECT_EQ(taken, released);
    EXPECT_EQ(0u, host.allocator().outstandingBlocks());
    EXPECT_LE(host.reclaimedBlocks(), taken.size());

    // The next call on the same host is unaffected.
    const std::size_t before = events.size();
    const Call next = callDrav(host, 2,
                               {host.array("p2", kLargeP.size(), 1, kLargeP),
                                host.array("q2", kLargeQ.size(), 1, kLargeQ)});
    EXPECT_EQ("", next.stderrText);
    Vec x(kLargeP.size());
    Vec y(kLargeQ.size());
    const std::size_t events2 = events.size();
    thresholdClip(kLargeP.data(), kLargeQ.data(), x.data(), y.data(), x.size(), y.size());
    EXPECT_TRUE(sameBits(x, host.values(next.plhs[0])));
    EXPECT_TRUE(sameBits(y, host.values(next.plhs[1])));
    EXPECT_EQ(before + 8, events2);
    EXPECT_EQ(0u, host.allocator().outstandingBlocks());
}

// A call of at most 512 values keeps its scratch on the stack: a host whose
// allocator would fail does not end it.
TEST(Gateway, SmallCallTakesNoScratch) {
    StandInHost host;
    host.failAllocation(1);
    const Call c = callDrav(host, 2, {host.array("p", 3, 1, kP), host.array("q", 2, 1, kQ)});
    EXPECT_TRUE(sameBits({1, 0.0, 0.0}, host.values(c.plhs[0])));
    EXPECT_TRUE(sameBits({1, 0.0}, host.values(c.plhs[1])));
    EXPECT_TRUE(host.allocator().events().empty());
}

INSTANTIATE_TEST_SUITE_P(Gateway, FailingAllocation, testing::ValuesIn(kFailingTakes),
                         [](const auto& info) { return std::string(info.param.name); });

// The host itself, on entry points written for it: when a call ends by an
// error, it frees the blocks the call took and still holds, and no others.
void* heldAcrossCalls = nullptr;

TEST(StandInHost, EndingACallFreesOnlyTheBlocksTheCallStillHolds) {
    StandInHost host;
    void* before = mxMalloc(40);
    host.failAllocation(4);
    Call c;
    EXPECT_THROW(host.call(0, c.plhs, 0, nullptr,
                           [](int, mxArray*[], int, const mxArray*[]) {
                               void* a = mxMalloc(8);
                               heldAcrossCalls = mxMalloc(16);
                               mxFree(a);
                               mxMalloc(24);  // may reuse a's address
                               mxMalloc(32);  // fails
                           }),
                 MexError);
    EXPECT_EQ(2u, host.reclaimedBlocks());
    // The block from before the call is still the test's to free.
    EXPECT_EQ(1u, host.allocator().outstandingBlocks());
    const auto& events = host.allocator().events();
    ASSERT_EQ(7u, events.size());
    // Newest first: the 24-byte block, then the 16-byte one.
    EXPECT_EQ(AllocatorEvent::Kind::release, events[5].kind);
    EXPECT_EQ(24u, events[5].bytes);
    EXPECT_EQ(AllocatorEvent::Kind::release, events[6].kind);
    EXPECT_EQ(heldAcrossCalls, events[6].ptr);
    mxFree(before);

    // A call that returns keeps what it did not free: a leak stays visible.
    host.call(0, c.plhs, 0, nullptr,
              [](int, mxArray*[], int, const mxArray*[]) { heldAcrossCalls = mxMalloc(8); });
    EXPECT_EQ(2u, host.reclaimedBlocks());
    EXPECT_EQ(1u, host.allocator().outstandingBlocks());
    mxFree(heldAcrossCalls);
}

struct BadCall {
    const char* name;
    int nlhs;
    int nrhs;
    ArrayKind p, q;
    const char* id;
    const char* message;
};

const ArrayKind kDouble{};

const BadCall kBadCalls[] = {
    {"no_inputs", 2, 0, kDouble, kDouble, "drav:nargin", "expected 2 inputs (p, q), got 0"},
    {"one_input", 1, 1, kDouble, kDouble, "drav:nargin", "expected 2 inputs (p, q), got 1"},
    {"three_inputs", 2, 3, kDouble, kDouble, "drav:nargin", "expected 2 inputs (p, q), got 3"},
    {"three_outputs", 3, 2, kDouble, kDouble, "drav:nargout",
     "expected at most 2 outputs (x, y), got 3"},
    {"p_int32", 2, 2, {"int32"}, kDouble, "drav:notDouble", "p must be a double array, got int32"},
    {"q_single",
     2,
     2,
     kDouble,
     {"single"},
     "drav:notDouble",
     "q must be a double array, got single"},
    {"q_logical",
     2,
     2,
     kDouble,
     {"logical"},
     "drav:notDouble",
     "q must be a double array, got logical"},
    {"p_char", 2, 2, {"char"}, kDouble, "drav:notDouble", "p must be a double array, got char"},
    {"p_complex",
     2,
     2,
     {"double", true},
     kDouble,
     "drav:complex",
     "p must be real, got a complex array"},
    {"q_complex",
     2,
     2,
     kDouble,
     {"double", true},
     "drav:complex",
     "q must be real, got a complex array"},
    {"p_sparse",
     2,
     2,
     {"double", false, true},
     kDouble,
     "drav:sparse",
     "p must be full, got a sparse array"},
    {"q_sparse",
     2,
     2,
     kDouble,
     {"double", false, true},
     "drav:sparse",
     "q must be full, got a sparse array"},
};

void PrintTo(const BadCall& c, std::ostream* os) { *os << c.name; }

class Rejects : public testing::TestWithParam<BadCall> {};

TEST_P(Rejects, WithItsIdentifierBeforeCreatingAnything) {
    const BadCall& bad = GetParam();
    StandInHost host;
    std::vector<const mxArray*> prhs = {host.array("p", 2, 1, {1, 2}, bad.p),
                                        host.array("q", 1, 1, {-1}, bad.q),
                                        host.array("extra", 1, 1, {0})};
    prhs.resize(static_cast<std::size_t>(bad.nrhs));
    try {
        callDrav(host, bad.nlhs, prhs);
        FAIL() << "no error raised";
    } catch (const MexError& e) {
        EXPECT_EQ(bad.id, e.id);
        EXPECT_STREQ(bad.message, e.what());
    }
    EXPECT_TRUE(host.callsTo({"mxCreateDoubleMatrix_730", "mxGetPr"}).empty());
    EXPECT_TRUE(host.allocator().events().empty());
}

INSTANTIATE_TEST_SUITE_P(Gateway, Rejects, testing::ValuesIn(kBadCalls),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Gateway, FewerOutputsGiveTheSameFirstOutput) {
    const Vec p0 = {0.3, -1.2, 2.5, 0.7, 1.9};
    const Vec q0 = {0.4, -0.8, 1.1};
    Vec reference;
    for (const int nlhs : {2, 1, 0}) {
        SCOPED_TRACE("nlhs = " + std::to_string(nlhs));
        StandInHost host;
        const Call c = callDrav(host, nlhs, {host.array("p", 5, 1, p0), host.array("q", 3, 1, q0)});
        const Vec x = host.values(c.plhs[0]);
        if (nlhs == 2) {
            reference = x;
            EXPECT_EQ(2u, host.createdArrays().size());
            continue;
        }
        EXPECT_TRUE(sameBits(reference, x));
        EXPECT_EQ(kUntouched, c.plhs[1]);
        // y was made for the kernel and released: only x is left, in the host's slot.
        ASSERT_EQ(1u, host.createdArrays().size());
        EXPECT_EQ(host.createdArrays()[0], c.plhs[0]);
        EXPECT_EQ(0u, host.allocator().outstandingBlocks());
    }
}

// Input shapes and what they mean: a vector either way round is one column of
// all its values, a matrix one projection per column, an input with no
// elements no values in any column. Outputs take the inputs' shapes.
struct Shape {
    const char* name;
    std::vector<std::size_t> pDims, qDims;
    std::size_t m, n, columns;  // the projections the call makes
    // Where an input with no elements has its data: null or a block of no bytes.
    drav::testhost::EmptyData emptyData = drav::testhost::EmptyData::null;
};

constexpr auto kZeroSizeBlock = drav::testhost::EmptyData::zeroSizeBlock;

const Shape kShapes[] = {
    {"columns", {3, 1}, {2, 1}, 3, 2, 1},
    {"p_row", {1, 3}, {2, 1}, 3, 2, 1},
    {"both_rows", {1, 3}, {1, 2}, 3, 2, 1},
    {"scalars", {1, 1}, {1, 1}, 1, 1, 1},
    {"matrices", {3, 4}, {2, 4}, 3, 2, 4},
    {"matrices_one_row_each_side", {2, 2}, {3, 2}, 2, 3, 2},
    {"p_no_rows", {0, 3}, {2, 1}, 0, 2, 1},
    {"p_empty_q_matrix", {0, 0}, {2, 3}, 0, 2, 3},
    {"q_no_rows_p_matrix", {3, 2}, {0, 5}, 3, 0, 2},
    {"both_empty", {0, 0}, {0, 0}, 0, 0, 1},
    {"q_zero_by_one", {3, 1}, {0, 1}, 3, 0, 1},
    // Rows but no columns: no values. The data pointer must not be read at all.
    {"p_rows_no_columns_null", {3, 0}, {2, 1}, 0, 2, 1},
    {"p_rows_no_columns_zero_size", {3, 0}, {2, 1}, 0, 2, 1, kZeroSizeBlock},
    {"q_rows_no_columns_null", {3, 1}, {4, 0}, 3, 0, 1},
    {"q_rows_no_columns_zero_size", {3, 1}, {4, 0}, 3, 0, 1, kZeroSizeBlock},
    {"both_rows_no_columns_null", {200000, 0}, {200000, 0}, 0, 0, 1},
    {"both_rows_no_columns_zero_size", {200000, 0}, {200000, 0}, 0, 0, 1, kZeroSizeBlock},
    // More dimensions with no elements hold no values either.
    {"p_empty_three_dimensions", {3, 0, 2}, {2, 1}, 0, 2, 1},
    {"q_empty_three_dimensions", {3, 1}, {0, 3, 2}, 3, 0, 1},
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

std::size_t product(const std::vector<std::size_t>& dims, std::size_t from) {
    std::size_t n = 1;
    for (std::size_t d = from; d < dims.size(); ++d) {
        n *= dims[d];
    }
    return n;
}

class Shapes : public testing::TestWithParam<Shape> {};

TEST_P(Shapes, GiveOutputsOfTheInputsShapesProjectedColumnByColumn) {
    const Shape& s = GetParam();
    StandInHost host;
    // Distinct values everywhere, so that a column read from the wrong place shows.
    Vec pValues(product(s.pDims, 0));
    Vec qValues(product(s.qDims, 0));
    for (std::size_t i = 0; i < pValues.size(); ++i) {
        pValues[i] = 0.75 * static_cast<double>(i % 5) + 0.1 * static_cast<double>(i);
    }
    for (std::size_t j = 0; j < qValues.size(); ++j) {
        qValues[j] = 1.5 - 0.625 * static_cast<double>(j % 3) + 0.05 * static_cast<double>(j);
    }
    ArrayKind kind;
    kind.emptyData = s.emptyData;
    mxArray* p = host.array("p", s.pDims, pValues, kind);
    mxArray* q = host.array("q", s.qDims, qValues, kind);

    const Call c = callDrav(host, 2, {p, q});

    // One scratch for every column: on the stack for these small columns.
    EXPECT_TRUE(host.allocator().events().empty());
    EXPECT_TRUE(host.warnings().empty());
    EXPECT_EQ(s.pDims[0], host.rows(c.plhs[0]));
    EXPECT_EQ(product(s.pDims, 1), host.cols(c.plhs[0]));
    EXPECT_EQ(s.qDims[0], host.rows(c.plhs[1]));
    EXPECT_EQ(product(s.qDims, 1), host.cols(c.plhs[1]));

    // Each column is the kernel's on that column alone.
    Vec x;
    Vec y;
    for (std::size_t l = 0; l < s.columns; ++l) {
        const auto pFirst = pValues.begin() + static_cast<std::ptrdiff_t>(l * s.m);
        const auto qFirst = qValues.begin() + static_cast<std::ptrdiff_t>(l * s.n);
        const Vec pl(pFirst, pFirst + static_cast<std::ptrdiff_t>(s.m));
        const Vec ql(qFirst, qFirst + static_cast<std::ptrdiff_t>(s.n));
        Vec xl(s.m);
        Vec yl(s.n);
        thresholdClip(pl.data(), ql.data(), xl.data(), yl.data(), s.m, s.n);
        x.insert(x.end(), xl.begin(), xl.end());
        y.insert(y.end(), yl.begin(), yl.end());
    }
    if (s.m == 0) {
        x.clear();  // an empty p's x is empty, whatever the column count
    }
    if (s.n == 0) {
        y.clear();
    }
    EXPECT_TRUE(sameBits(x, host.values(c.plhs[0])));
    EXPECT_TRUE(sameBits(y, host.values(c.plhs[1])));
    EXPECT_TRUE(sameBits(pValues, host.values(p)));
    EXPECT_TRUE(sameBits(qValues, host.values(q)));
}

INSTANTIATE_TEST_SUITE_P(Gateway, Shapes, testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Shapes no projection fits, named as the user wrote them, with the fix.
struct BadShape {
    const char* name;
    std::vector<std::size_t> pDims, qDims;
    const char* message;
};

const BadShape kBadShapes[] = {
    {"column_counts_differ",
     {3, 4},
     {2, 5},
     "p is 3x4 and q is 2x5; each column of a matrix is a projection of its own, so give p and "
     "q the same number of columns, or pass vectors (a row vector counts as one column)"},
    {"row_vector_against_matrix",
     {1, 3},
     {2, 3},
     "p is 1x3 and q is 2x3; each column of a matrix is a projection of its own, so give p and "
     "q the same number of columns, or pass vectors (a row vector counts as one column)"},
    {"p_three_dimensions",
     {2, 2, 2},
     {2, 1},
     "p is 2x2x2; pass a vector, or a matrix whose columns are separate projections (for example "
     "p(:) or reshape(p, size(p, 1), []))"},
    {"q_three_dimensions",
     {2, 1},
     {1, 3, 2},
     "q is 1x3x2; pass a vector, or a matrix whose columns are separate projections (for example "
     "q(:) or reshape(q, size(q, 1), []))"},
};

void PrintTo(const BadShape& b, std::ostream* os) { *os << b.name; }

class RejectsShape : public testing::TestWithParam<BadShape> {};

TEST_P(RejectsShape, NamingBothShapesBeforeCreatingAnything) {
    const BadShape& bad = GetParam();
    StandInHost host;
    mxArray* p = host.array("p", bad.pDims, Vec(product(bad.pDims, 0), 1.0));
    mxArray* q = host.array("q", bad.qDims, Vec(product(bad.qDims, 0), -1.0));
    try {
        callDrav(host, 2, {p, q});
        FAIL() << "no error raised";
    } catch (const MexError& e) {
        EXPECT_EQ("drav:notVector", e.id);
        EXPECT_STREQ(bad.message, e.what());
    }
    EXPECT_TRUE(host.callsTo({"mxCreateDoubleMatrix_730", "mxGetPr"}).empty());
    EXPECT_TRUE(host.allocator().events().empty());
}

INSTANTIATE_TEST_SUITE_P(Gateway, RejectsShape, testing::ValuesIn(kBadShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
