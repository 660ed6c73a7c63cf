// Fuzzes the entry point on the stand-in host: any number of inputs and
// outputs, inputs of every class, complexity, sparsity and shape, a failing
// array creation and a failing mxMalloc. Every call must raise the documented
// error for its first fault, or the host's own error when one of the kernel's
// scratch takes fails (with the outputs unwritten), or return outputs of the
// inputs' shapes whose every column is the kernel's on that column alone: the
// plain search's outputs, or the exact threshold's, within the accuracy bound
// (tests/support/clip_judge.h). It must leak nothing, leave the inputs as they
// were and write no slot it does not own.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bit_cast.h"
#include "bits.h"
#include "clip_judge.h"
#include "clip_outcome.h"
#include "fuzz_values.h"
#include "mex.h"
#include "scratch.h"
#include "stand_in_host.h"
#include "threshold_clip.h"

namespace {

using drav::fuzz::Vec;
using drav::testhost::ArrayKind;
using drav::testhost::MexError;
using drav::testhost::StandInHost;

constexpr const char* kClasses[] = {"double",  "single", "int32", "uint8", "int64",
                                    "logical", "char",   "cell",  "struct"};
constexpr int kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// A handle the module never creates: a slot that still holds it was not written.
mxArray* const kUntouched = drav::kernel::bitCast<mxArray*>(std::uintptr_t{0xdead0});
constexpr int kSlots = 4;

struct Input {
    std::size_t rows;
    std::size_t cols;
    std::size_t pages = 0;  // a third dimension (2 or more), or 0 for none
    Vec values;             // every element, in column order
    ArrayKind kind;

    std::size_t elements() const { return rows * cols * (pages > 0 ? pages : 1); }
    // The columns the host reports (mxGetN): every dimension after the first.
    std::size_t hostCols() const { return cols * (pages > 0 ? pages : 1); }
};

struct Call {
    int nlhs;
    int failingCreation;  // 0: none
    int failingTake;      // of mxMalloc; 0: none
    std::vector<Input> inputs;
};

void describe(const Call& c) {
    std::fprintf(stderr, "nlhs = %d, nrhs = %zu, failing creation %d, failing take %d\n", c.nlhs,
                 c.inputs.size(), c.failingCreation, c.failingTake);
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
        const Input& in = c.inputs[k];
        std::fprintf(stderr, "input %zu: %zux%zu", k, in.rows, in.cols);
        if (in.pages > 0) {
            std::fprintf(stderr, "x%zu", in.pages);
        }
        std::fprintf(stderr, " %s%s%s\n", in.kind.className, in.kind.complex ? " complex" : "",
                     in.kind.sparse ? " sparse" : "");
        drav::fuzz::printVector("  values", in.values);
    }
}

[[noreturn]] void fail(const Call& c, const char* what) {
    std::fprintf(stderr, "gateway fuzzer: %s\n", what);
    describe(c);
    std::abort();
}

Input drawInput(drav::fuzz::FuzzInput& bytes, drav::fuzz::ValueSource& values) {
    Input in;
    const std::uint8_t kind = bytes.byte();
    // Mostly real, full doubles, which get past the checks.
    in.kind.className = kind < 160 ? "double" : kClasses[kind % kClassCount];
    const std::uint8_t flags = bytes.byte();
    in.kind.complex = flags % 16 == 1;
    in.kind.sparse = flags % 16 == 2;
    // An empty array's data pointer: null, or a block of zero bytes.
    in.kind.emptyData = flags % 16 >= 8 ? drav::testhost::EmptyData::zeroSizeBlock
                                        : drav::testhost::EmptyData::null;
    const std::size_t a = drav::fuzz::drawSize(bytes);
    const std::size_t b = bytes.byte() % 5;
    switch (flags / 16 % 7) {
        case 0:  // 0xN
            in.rows = 0;
            in.cols = a;
            break;
        case 1:  // Nx0
            in.rows = a;
            in.cols = 0;
            break;
        case 2:  // 1xN
            in.rows = 1;
            in.cols = a;
            break;
        case 3:  // NxK
            in.rows = a;
            in.cols = b;
            break;
        case 4:  // NxKx2 or NxKx3: hosts drop trailing dimensions of 1
            in.rows = a;
            in.cols = b;
            in.pages = 2 + b % 2;
            break;
        default:  // a column
            in.rows = a;
            in.cols = 1;
            break;
    }
    in.values = values.drawVector(in.elements());
    return in;
}

Call drawCall(const std::uint8_t* data, std::size_t size) {
    drav::fuzz::FuzzInput bytes(data, size);
    drav::fuzz::ValueSource values(bytes);
    Call c;
    const std::uint8_t counts = bytes.byte();
    // Two inputs and up to two outputs most of the time; 0-4 and 0-3 in all.
    const int nrhs = counts < 192 ? 2 : counts % 5;
    c.nlhs = counts < 192 ? counts % 3 : counts / 5 % 4;
    // One fault at most: the first or second array creation returns null, or
    // one of the kernel's four takes from mxMalloc ends the call.
    const std::uint8_t failing = bytes.byte();
    c.failingCreation = failing < 32 ? 1 + failing % 2 : 0;
    c.failingTake = failing >= 32 && failing < 64 ? 1 + failing % 4 : 0;
    for (int k = 0; k < nrhs; ++k) {
        c.inputs.push_back(drawInput(bytes, values));
    }
    return c;
}

// An input's projections: a vector either way round is one column, a matrix
// one per column, an input with no elements none (it goes with any count).
std::size_t columnsOf(const Input& in) {
    if (in.elements() == 0) {
        return 0;
    }
    return in.rows == 1 || in.cols == 1 ? 1 : in.cols;
}

// The values of column l of a valid call's input.
Vec columnOf(const Input& in, std::size_t l) {
    if (in.elements() == 0) {
        return {};
    }
    const std::size_t length = columnsOf(in) == 1 ? in.elements() : in.rows;
    const auto first = in.values.begin() + static_cast<std::ptrdiff_t>(l * length);
    return Vec(first, first + static_cast<std::ptrdiff_t>(length));
}

// The documented error for a call's first fault, or "" for a valid call.
std::string expectedError(const Call& c) {
    if (c.inputs.size() != 2) {
        return "drav:nargin";
    }
    if (c.nlhs > 2) {
        return "drav:nargout";
    }
    for (const Input& in : c.inputs) {
        if (std::string(in.kind.className) != "double") {
            return "drav:notDouble";
        }
        if (in.kind.complex) {
            return "drav:complex";
        }
        if (in.kind.sparse) {
            return "drav:sparse";
        }
    }
    for (const Input& in : c.inputs) {
        if (in.pages > 0 && in.elements() > 0) {
            return "drav:notVector";
        }
    }
    const std::size_t pColumns = columnsOf(c.inputs[0]);
    const std::size_t qColumns = columnsOf(c.inputs[1]);
    if (pColumns > 0 && qColumns > 0 && pColumns != qColumns) {
        return "drav:notVector";
    }
    return "";
}

using drav::test::equalBits;

// What the module writes to the C standard error stream during one call.
class StderrCapture {
   public:
    StderrCapture() : saved_(stderr) {
        stderr = open_memstream(&text_, &length_);
        if (stderr == nullptr) {
            std::abort();
        }
    }
    ~StderrCapture() {
        if (stderr != saved_) {
            std::fclose(stderr);
            stderr = saved_;
        }
        std::free(text_);
    }
    std::string text() {
        std::fflush(stderr);
        return std::string(text_, length_);
    }

   private:
    FILE* saved_;
    char* text_ = nullptr;
    std::size_t length_ = 0;
};

int ownedSlots(const Call& c) { return c.nlhs > 1 ? c.nlhs : 1; }

void checkInputsUnchanged(const Call& c, StandInHost& host,
                          const std::vector<const mxArray*>& prhs) {
    for (std::size_t k = 0; k < prhs.size(); ++k) {
        const Input& in = c.inputs[k];
        Vec now = host.values(prhs[k]);
        if (host.rows(prhs[k]) != in.rows || host.cols(prhs[k]) != in.hostCols() ||
            !equalBits(in.values, now)) {
            fail(c, "an input changed");
        }
    }
}

// Slots 0 .. max(nlhs, 1) - 1 are the module's. Every block taken from mxMalloc
// is released by the time the host has ended the call.
void checkSlotsAndBlocks(const Call& c, StandInHost& host, mxArray* const plhs[]) {
    for (int k = ownedSlots(c); k < kSlots; ++k) {
        if (plhs[k] != kUntouched) {
            fail(c, "a slot beyond max(nlhs, 1) was written");
        }
    }
    if (host.allocator().outstandingBlocks() != 0) {
        fail(c, "scratch memory not released");
    }
}

// The created arrays still alive must be exactly the ones the module put in
// its slots.
void checkCreatedArrays(const Call& c, StandInHost& host, mxArray* const plhs[]) {
    const int owned = ownedSlots(c);
    std::vector<const mxArray*> inSlots;
    for (int k = 0; k < owned; ++k) {
        if (plhs[k] != kUntouched && plhs[k] != nullptr) {
            inSlots.push_back(plhs[k]);
        }
    }
    if (host.createdArrays() != inSlots) {
        fail(c, "a created array is neither in an output slot nor destroyed");
    }
}

// An output of the input's shape (rows by the host's column count) holding
// `expected`.
void checkOutput(const Call& c, StandInHost& host, const mxArray* a, const Input& shape,
                 const Vec& expected, const char* what) {
    if (a == kUntouched || a == nullptr || host.rows(a) != shape.rows ||
        host.cols(a) != shape.hostCols() || !equalBits(expected, host.values(a))) {
        fail(c, what);
    }
}

void checkNoWarnings(const Call& c, StandInHost& host) {
    if (!host.warnings().empty()) {
        fail(c, "a warning on a valid call");
    }
}

// A valid call whose failing take of mxMalloc ended it with the host's error:
// both outputs made and in their slots (y in none with fewer than two outputs),
// neither written, and the takes before the failing one each released.
void checkEndedByTake(const Call& c, StandInHost& host, mxArray* const plhs[],
                      const std::string& message) {
    const Input& p = c.inputs[0];
    const Input& q = c.inputs[1];
    const std::size_t m = columnOf(p, 0).size();
    const std::size_t n = columnOf(q, 0).size();
    const std::size_t sizes[] = {m * 8, m * 8, n * 8, n * 8};
    const std::size_t bytes = sizes[c.failingTake - 1];
    if (message != "failed to allocate " + std::to_string(bytes) + " bytes of memory") {
        fail(c, "the host's error does not name the failing take's bytes");
    }
    const auto created = host.createdArrays();
    if (created.size() != 2 || plhs[0] != created[0] ||
        plhs[1] != (c.nlhs > 1 ? created[1] : kUntouched)) {
        fail(c, "the outputs are not the two arrays made before the kernel ran");
    }
    checkOutput(c, host, created[0], p, Vec(p.elements(), -777.0),
                "x written before a failed take");
    checkOutput(c, host, created[1], q, Vec(q.elements(), -777.0),
                "y written before a failed take");
    std::size_t takes = 0;
    std::size_t releases = 0;
    for (const auto& e : host.allocator().events()) {
        if (e.kind == drav::standalone::AllocatorEvent::Kind::release) {
            ++releases;
        } else if (takes == 4 || e.bytes != sizes[takes++]) {
            fail(c, "a scratch take of the wrong size");
        }
    }
    if (takes != static_cast<std::size_t>(c.failingTake - 1) || releases != takes) {
        fail(c, "not the takes before the failing one, each released");
    }
}

void checkValidCall(const Call& c, StandInHost& host, mxArray* const plhs[], bool raised,
                    const std::string& message, const std::string& err) {
    const Input& p = c.inputs[0];
    const Input& q = c.inputs[1];
    checkNoWarnings(c, host);
    // A call of few values keeps its scratch on the stack and takes nothing,
    // so a failing take has nothing to end.
    const bool takesScratch =
        columnOf(p, 0).size() + columnOf(q, 0).size() > drav::kernel::kLocalScratchValues;
    if (c.failingTake > 0 && takesScratch) {
        if (!raised) {
            fail(c, "a failed take did not end the call");
        }
        if (!err.empty()) {
            fail(c, "a failed take wrote to the standard error stream");
        }
        checkEndedByTake(c, host, plhs, message);
        return;
    }
    if (raised) {
        fail(c, "a valid call raised an error");
    }
    checkCreatedArrays(c, host, plhs);
    if (c.failingCreation == 1) {
        if (err != "drav: Out of Memory!" || plhs[0] != nullptr || plhs[1] != kUntouched) {
            fail(c, "failed first creation not reported as drav.m documents");
        }
        if (!host.allocator().events().empty()) {
            fail(c, "the kernel ran after a failed creation");
        }
        return;
    }
    if (c.failingCreation == 2) {
        if (err != "drav: Out of Memory!" || plhs[1] != (c.nlhs > 1 ? nullptr : kUntouched)) {
            fail(c, "failed second creation not reported as drav.m documents");
        }
        checkOutput(c, host, plhs[0], p, Vec(p.elements(), -777.0),
                    "x written after a failed creation");
        if (!host.allocator().events().empty()) {
            fail(c, "the kernel ran after a failed creation");
        }
        return;
    }
    if (!err.empty()) {
        fail(c, "a valid call wrote to the standard error stream");
    }
    // Every column is the kernel's on that column alone, and that is the plain
    // search's or the exact threshold's within the accuracy bound.
    const std::size_t columns = std::max<std::size_t>({columnsOf(p), columnsOf(q), 1});
    const auto written = [](const mxArray* a) { return a != kUntouched && a != nullptr; };
    const Vec hostX = written(plhs[0]) ? host.values(plhs[0]) : Vec();
    const Vec hostY = c.nlhs > 1 && written(plhs[1]) ? host.values(plhs[1]) : Vec();
    Vec x;
    Vec y;
    for (std::size_t l = 0; l < columns; ++l) {
        const Vec pl = columnOf(p, l);
        const Vec ql = columnOf(q, l);
        drav::test::Clipped kernel{Vec(pl.size()), Vec(ql.size())};
        const auto outcome = drav::kernel::clipWithOutcome(pl.data(), ql.data(), kernel.x.data(),
                                                           kernel.y.data(), pl.size(), ql.size());
        x.insert(x.end(), kernel.x.begin(), kernel.x.end());
        y.insert(y.end(), kernel.y.begin(), kernel.y.end());
        // The module's own outputs of the column, where it wrote them.
        drav::test::Clipped module = kernel;
        const auto at = [l](const Vec& all, std::size_t length) {
            const auto first = all.begin() + static_cast<std::ptrdiff_t>(l * length);
            return Vec(first, first + static_cast<std::ptrdiff_t>(length));
        };
        if (hostX.size() == columns * pl.size()) {
            module.x = at(hostX, pl.size());
        }
        if (c.nlhs > 1 && hostY.size() == columns * ql.size()) {
            module.y = at(hostY, ql.size());
        }
        const drav::test::ClipJudge judge("gateway fuzzer", pl, ql, [&c, l] {
            std::fprintf(stderr, "column %zu of the call\n", l);
            describe(c);
        });
        judge.judge(module, outcome, drav::test::plainReference(pl, ql).tau);
    }
    checkOutput(c, host, plhs[0], p, x, "x is not the kernel's column by column");
    if (c.nlhs > 1) {
        checkOutput(c, host, plhs[1], q, y, "y is not the kernel's column by column");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Call c = drawCall(data, size);
    const std::string expected = expectedError(c);

    StandInHost host;
    std::vector<const mxArray*> prhs;
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
        const Input& in = c.inputs[k];
        std::vector<std::size_t> dims = {in.rows, in.cols};
        if (in.pages > 0) {
            dims.push_back(in.pages);
        }
        prhs.push_back(
            host.array(std::string(1, static_cast<char>('a' + k)), dims, in.values, in.kind));
    }
    if (c.failingCreation > 0) {
        host.failCreation(c.failingCreation);
    }
    if (c.failingTake > 0) {
        host.failAllocation(c.failingTake);
    }

    mxArray* plhs[kSlots] = {kUntouched, kUntouched, kUntouched, kUntouched};
    bool raised = false;
    std::string id;
    std::string message;
    std::string err;
    {
        StderrCapture capture;
        try {
            host.call(c.nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
        } catch (const MexError& e) {
            raised = true;
            id = e.id;
            message = e.what();
            if (message.rfind("drav:", 0) == 0) {
                fail(c, "an error message repeats the name the host prefixes");
            }
        }
        err = capture.text();
    }

    checkInputsUnchanged(c, host, prhs);
    checkSlotsAndBlocks(c, host, plhs);
    if (!expected.empty()) {
        if (!raised || id != expected) {
            std::fprintf(stderr, "raised '%s', expected '%s'\n", raised ? id.c_str() : "nothing",
                         expected.c_str());
            fail(c, "wrong error");
        }
        if (!err.empty() || !host.createdArrays().empty() || !host.allocator().events().empty()) {
            fail(c, "an invalid call did work before raising its error");
        }
        return 0;
    }
    if (raised && !id.empty()) {
        std::fprintf(stderr, "raised '%s' on a valid call\n", id.c_str());
        fail(c, "wrong error");
    }
    checkValidCall(c, host, plhs, raised, message, err);
    return 0;
}
