// Fuzzes the entry point on the stand-in host: any number of inputs and
// outputs, inputs of every class, complexity, sparsity and shape, and a failing
// array creation. Every call must either raise the documented error for its
// first fault or return the kernel's outputs on the inputs' first columns, leak
// nothing, leave the inputs as they were and write no slot it does not own.

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_values.h"
#include "mex.h"
#include "stand_in_host.h"
#include "threshold_clip.h"

namespace {

using drav::fuzz::bits;
using drav::fuzz::Vec;
using drav::testhost::ArrayKind;
using drav::testhost::MexError;
using drav::testhost::StandInHost;

constexpr const char* kClasses[] = {"double",  "single", "int32", "uint8", "int64",
                                    "logical", "char",   "cell",  "struct"};
constexpr int kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

// A handle the module never creates: a slot that still holds it was not written.
mxArray* const kUntouched = std::bit_cast<mxArray*>(std::uintptr_t{0xdead0});
constexpr int kSlots = 4;

struct Input {
    std::size_t rows;
    std::size_t cols;
    Vec values;  // rows * cols, in column order
    ArrayKind kind;
};

struct Call {
    int nlhs;
    int failingCreation;  // 0: none
    std::vector<Input> inputs;
};

[[noreturn]] void fail(const Call& c, const char* what) {
    std::fprintf(stderr, "gateway fuzzer: %s\nnlhs = %d, nrhs = %zu, failing creation %d\n", what,
                 c.nlhs, c.inputs.size(), c.failingCreation);
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
        const Input& in = c.inputs[k];
        std::fprintf(stderr, "input %zu: %zux%zu %s%s%s\n", k, in.rows, in.cols, in.kind.className,
                     in.kind.complex ? " complex" : "", in.kind.sparse ? " sparse" : "");
        drav::fuzz::printVector("  values", in.values);
    }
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
    switch (flags / 16 % 6) {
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
        default:  // a column
            in.rows = a;
            in.cols = 1;
            break;
    }
    in.values = values.drawVector(in.rows * in.cols);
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
    const std::uint8_t failing = bytes.byte();
    c.failingCreation = failing < 32 ? 1 + failing % 2 : 0;
    for (int k = 0; k < nrhs; ++k) {
        c.inputs.push_back(drawInput(bytes, values));
    }
    return c;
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
    return "";
}

// The values that take part: the first column, none for an input without columns.
Vec firstColumn(const Input& in) {
    if (in.cols == 0) {
        return {};
    }
    return Vec(in.values.begin(), in.values.begin() + static_cast<std::ptrdiff_t>(in.rows));
}

bool sameBits(const Vec& a, const Vec& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (bits(a[i]) != bits(b[i])) {
            return false;
        }
    }
    return true;
}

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

void checkInputsUnchanged(const Call& c, StandInHost& host,
                          const std::vector<const mxArray*>& prhs) {
    for (std::size_t k = 0; k < prhs.size(); ++k) {
        const Input& in = c.inputs[k];
        Vec now = host.values(prhs[k]);
        if (host.rows(prhs[k]) != in.rows || host.cols(prhs[k]) != in.cols ||
            !sameBits(in.values, now)) {
            fail(c, "an input changed");
        }
    }
}

// Slots 0 .. max(nlhs, 1) - 1 are the module's; the created arrays still alive
// must be exactly the ones it put there.
void checkSlotsAndLeaks(const Call& c, StandInHost& host, mxArray* const plhs[]) {
    const int owned = c.nlhs > 1 ? c.nlhs : 1;
    for (int k = owned; k < kSlots; ++k) {
        if (plhs[k] != kUntouched) {
            fail(c, "a slot beyond max(nlhs, 1) was written");
        }
    }
    std::vector<const mxArray*> inSlots;
    for (int k = 0; k < owned; ++k) {
        if (plhs[k] != kUntouched && plhs[k] != nullptr) {
            inSlots.push_back(plhs[k]);
        }
    }
    if (host.createdArrays() != inSlots) {
        fail(c, "a created array is neither in an output slot nor destroyed");
    }
    if (host.allocator().outstandingBlocks() != 0) {
        fail(c, "scratch memory not released");
    }
}

void checkOutput(const Call& c, StandInHost& host, const mxArray* a, const Vec& expected,
                 const char* what) {
    if (a == kUntouched || a == nullptr || host.rows(a) != expected.size() || host.cols(a) != 1 ||
        !sameBits(expected, host.values(a))) {
        fail(c, what);
    }
}

void checkWarnings(const Call& c, StandInHost& host, int inputsRead) {
    std::size_t expected = 0;
    for (int k = 0; k < inputsRead; ++k) {
        const Input& in = c.inputs[static_cast<std::size_t>(k)];
        expected += in.rows > 0 && in.cols > 1 ? 1 : 0;
    }
    if (host.warnings().size() != expected) {
        fail(c, "wrong number of warnings");
    }
    for (const auto& w : host.warnings()) {
        if (w.id != "drav:notColumn") {
            fail(c, "unexpected warning");
        }
    }
}

void checkValidCall(const Call& c, StandInHost& host, mxArray* const plhs[],
                    const std::string& err) {
    const Vec p = firstColumn(c.inputs[0]);
    const Vec q = firstColumn(c.inputs[1]);
    if (c.failingCreation == 1) {
        if (err != "drav: Out of Memory!" || plhs[0] != nullptr || plhs[1] != kUntouched) {
            fail(c, "failed first creation not reported as specified");
        }
        if (!host.allocator().events().empty()) {
            fail(c, "the kernel ran after a failed creation");
        }
        checkWarnings(c, host, 1);
        return;
    }
    if (c.failingCreation == 2) {
        if (err != "drav: Out of Memory!" || plhs[1] != (c.nlhs > 1 ? nullptr : kUntouched)) {
            fail(c, "failed second creation not reported as specified");
        }
        checkOutput(c, host, plhs[0], Vec(p.size(), -777.0), "x written after a failed creation");
        if (!host.allocator().events().empty()) {
            fail(c, "the kernel ran after a failed creation");
        }
        checkWarnings(c, host, 2);
        return;
    }
    if (!err.empty()) {
        fail(c, "a valid call wrote to the standard error stream");
    }
    Vec x(p.size());
    Vec y(q.size());
    thresholdClip(p.data(), q.data(), x.data(), y.data(), p.size(), q.size());
    checkOutput(c, host, plhs[0], x, "x is not the kernel's on the first columns");
    if (c.nlhs > 1) {
        checkOutput(c, host, plhs[1], y, "y is not the kernel's on the first columns");
    }
    checkWarnings(c, host, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Call c = drawCall(data, size);
    const std::string expected = expectedError(c);

    StandInHost host;
    std::vector<const mxArray*> prhs;
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
        const Input& in = c.inputs[k];
        prhs.push_back(host.array(std::string(1, static_cast<char>('a' + k)), in.rows, in.cols,
                                  in.values, in.kind));
    }
    if (c.failingCreation > 0) {
        host.failCreation(c.failingCreation);
    }

    mxArray* plhs[kSlots] = {kUntouched, kUntouched, kUntouched, kUntouched};
    std::string raised;
    std::string err;
    {
        StderrCapture capture;
        try {
            mexFunction(c.nlhs, plhs, static_cast<int>(prhs.size()), prhs.data());
        } catch (const MexError& e) {
            raised = e.id;
            if (std::string(e.what()).rfind("drav:", 0) == 0) {
                fail(c, "an error message repeats the name the host prefixes");
            }
        }
        err = capture.text();
    }

    checkInputsUnchanged(c, host, prhs);
    checkSlotsAndLeaks(c, host, plhs);
    if (raised != expected) {
        std::fprintf(stderr, "raised '%s', expected '%s'\n", raised.c_str(), expected.c_str());
        fail(c, "wrong error");
    }
    if (!expected.empty()) {
        if (!err.empty() || !host.createdArrays().empty() || !host.allocator().events().empty()) {
            fail(c, "an invalid call did work before raising its error");
        }
        return 0;
    }
    checkValidCall(c, host, plhs, err);
    return 0;
}
