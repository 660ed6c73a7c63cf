// The stand-in host: host operations over arrays owned by the current StandInHost.

#include "stand_in_host.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

// Keeps the arrays, call log, warnings and fault counters behind the MEX functions a module under
// test calls, so that a test can run its entry point without a real host. A StandInHost publishes
// its State through one file-wide pointer, and the extern "C" functions reach it from there, so
// one must exist before any of them runs. Functions that take an array look it up by address and
// log its name before they touch it. StandInHost::call runs the entry point and, when an exception
// ends it, uses the allocator's event list to free what the call left behind.
struct mxArray_tag {
    std::string name;
    std::vector<std::size_t> dims;  // two or more
    std::size_t rows;
    std::size_t cols;  // the product of the dimensions after the first
    drav::testhost::ArrayKind kind;
    std::vector<double> data;
    bool created;  // by mxCreateDoubleMatrix_730, as opposed to by the test
    // The data of an array with no elements when the host hands out a
    // zero-byte block: the sanitizers report any read of it.
    std::unique_ptr<double[]> zeroSizeBlock = nullptr;
};

namespace drav::testhost {

struct StandInHost::State {
    std::vector<std::unique_ptr<mxArray>> arrays;
    std::vector<std::string> calls;
    std::vector<Warning> warnings;
    int creations = 0;
    // Holds the absolute number of the creation to fail. Creations are counted from 1, so 0 means
    // that none fails; failingTake works the same way.
    int failingCreation = 0;
    int takes = 0;
    int failingTake = 0;
    std::size_t reclaimed = 0;
};

namespace {

// Does not own the State: the StandInHost does, and its destructor sets this back to null.
StandInHost::State* current = nullptr;

StandInHost::State& host() {
    if (current == nullptr) {
        std::fprintf(stderr, "stand-in host: a host operation was called without a StandInHost\n");
        std::abort();
    }
    return *current;
}

// Logs the operation on `a` and returns where the host holds it; stops the
// program for an array the host does not hold.
auto use(const char* operation, const mxArray* a) {
    auto& h = host();
    // The search compares addresses and does not dereference `a` until it is found, so a pointer
    // to an array already destroyed is reported instead of read.
    const auto it = std::find_if(h.arrays.begin(), h.arrays.end(),
                                 [a](const auto& owned) { return owned.get() == a; });
    if (it == h.arrays.end()) {
        std::fprintf(stderr, "stand-in host: %s of an array this host does not hold\n", operation);
        std::abort();
    }
    h.calls.push_back(std::string(operation) + " " + a->name);
    return it;
}

// Logs a message operation and returns its text.
std::string message(const char* operation, const char* id, const char* fmt, std::va_list args) {
    host().calls.push_back(std::string(operation) + " " + id);
    std::va_list again;
    // The first vsnprintf, which only measures, uses up args, so the second needs its own copy.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, fmt, args);
    // One extra character makes room for the terminator that vsnprintf writes, and pop_back drops
    // it: "abc" measures 3, gets 4 and ends as 3. A formatting error gives a negative size, which
    // max turns into an empty text.
    std::string s(static_cast<std::size_t>(std::max(size, 0)) + 1, '\0');
    std::vsnprintf(s.data(), s.size(), fmt, again);
    va_end(again);
    s.pop_back();
    return s;
}

// mxMalloc's hook: counts the takes and fails the one failAllocation names.
void beforeTake(std::size_t bytes) {
    auto& h = host();
    // The count rises even for the take that fails, so a fault fires once and later takes succeed.
    // Throwing here, before malloc runs, leaves no block and no event.
    if (++h.takes == h.failingTake) {
        throw MexError("", "failed to allocate " + std::to_string(bytes) + " bytes of memory");
    }
}

}  // namespace

StandInHost::StandInHost() : state_(std::make_unique<State>()) {
    if (current != nullptr) {
        std::fprintf(stderr, "stand-in host: only one StandInHost at a time\n");
        std::abort();
    }
    current = state_.get();
    // The allocator_ member is already recording when this body runs, and its constructor cleared
    // any hook, so the hook has to be set here.
    allocator_.beforeTake(beforeTake);
}

StandInHost::~StandInHost() { current = nullptr; }

mxArray* StandInHost::array(const std::string& name, std::size_t rows, std::size_t cols,
                            const std::vector<double>& values, const ArrayKind& kind) {
    return array(name, std::vector<std::size_t>{rows, cols}, values, kind);
}

mxArray* StandInHost::array(const std::string& name, const std::vector<std::size_t>& dims,
                            const std::vector<double>& values, const ArrayKind& kind) {
    if (dims.size() < 2) {
        std::fprintf(stderr, "stand-in host: an array has at least two dimensions\n");
        std::abort();
    }
    const std::size_t rows = dims[0];
    std::size_t cols = 1;
    for (std::size_t d = 1; d < dims.size(); ++d) {
        // Dimensions {2, 3, 4} give 2 rows and 12 columns, 24 elements in all.
        cols *= dims[d];
    }
    std::vector<double> data;
    std::unique_ptr<double[]> zeroSizeBlock;
    if (rows * cols > 0) {
        data = values;
        // Pads with zeros up to the element count but never cuts: 2 values for a 2-by-2 array
        // become 4, while 5 values stay 5.
        data.resize(std::max(values.size(), rows * cols), 0.0);
    } else if (kind.emptyData == EmptyData::zeroSizeBlock) {
        zeroSizeBlock.reset(new double[0]);
    }
    // Each array has its own heap allocation, so the handles given out stay valid when this vector
    // grows or another array is erased.
    state_->arrays.push_back(std::make_unique<mxArray>(
        mxArray{name, dims, rows, cols, kind, std::move(data), false, std::move(zeroSizeBlock)}));
    return state_->arrays.back().get();
}

// This and the two getters below read the array directly, without use(), so a test's own
// inspection adds nothing to the call log. The array must not have been destroyed.
std::vector<double> StandInHost::values(const mxArray* a) const { return a->data; }
std::size_t StandInHost::rows(const mxArray* a) const { return a->rows; }
std::size_t StandInHost::cols(const mxArray* a) const { return a->cols; }

// Turns a count from now into an absolute number: after 2 creations, k = 1 stores 3, and the next
// creation fails. A second request replaces the first.
void StandInHost::failCreation(int k) { state_->failingCreation = state_->creations + k; }

void StandInHost::failAllocation(int k) { state_->failingTake = state_->takes + k; }

void StandInHost::call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Entry entry) {
    const auto& events = allocator_.events();
    // Events before this index belong to earlier activity, so blocks taken before the call are not
    // reclaimed.
    const std::size_t first = events.size();
    try {
        entry(nlhs, plhs, nrhs, prhs);
    } catch (...) {
        // The blocks the call took and did not free, in the order taken. A
        // block freed during the call may come back from a later take.
        std::vector<void*> left;
        for (std::size_t k = first; k < events.size(); ++k) {
            void* ptr = const_cast<void*>(events[k].ptr);
            if (events[k].kind == standalone::AllocatorEvent::Kind::take) {
                // Replaying take A, take B, release A, take A leaves B, A, so A is freed first and
                // then B.
                left.push_back(ptr);
            } else if (const auto it = std::find(left.rbegin(), left.rend(), ptr);
                       it != left.rend()) {
                // A reverse iterator's base() points one element past it, so stepping on once
                // before base() gives the forward iterator to the match itself.
                left.erase(std::next(it).base());
            }
        }
        for (auto it = left.rbegin(); it != left.rend(); ++it) {
            // Each mxFree appends to the list that events refers to, which is why the blocks are
            // collected in full before any is freed.
            mxFree(*it);
            ++state_->reclaimed;
        }
        throw;
    }
}

std::size_t StandInHost::reclaimedBlocks() const { return state_->reclaimed; }

const std::vector<std::string>& StandInHost::calls() const { return state_->calls; }

std::vector<std::string> StandInHost::callsTo(const std::vector<std::string>& operations) const {
    std::vector<std::string> out;
    for (const auto& call : state_->calls) {
        // The operation is the text before the first space, so names must match whole: "mxGetM"
        // does not select "mxGetN p".
        const std::string op = call.substr(0, call.find(' '));
        if (std::find(operations.begin(), operations.end(), op) != operations.end()) {
            out.push_back(call);
        }
    }
    return out;
}

const std::vector<Warning>& StandInHost::warnings() const { return state_->warnings; }

std::vector<const mxArray*> StandInHost::createdArrays() const {
    std::vector<const mxArray*> out;
    for (const auto& a : state_->arrays) {
        if (a->created) {
            out.push_back(a.get());
        }
    }
    return out;
}

const standalone::AllocatorRecorder& StandInHost::allocator() const { return allocator_; }

}  // namespace drav::testhost

using drav::testhost::host;
using drav::testhost::message;
using drav::testhost::use;

extern "C" {

std::size_t mxGetM(const mxArray* a) { return (*use("mxGetM", a))->rows; }

std::size_t mxGetN(const mxArray* a) { return (*use("mxGetN", a))->cols; }

mwSize mxGetNumberOfDimensions_730(const mxArray* a) {
    return (*use("mxGetNumberOfDimensions_730", a))->dims.size();
}

const mwSize* mxGetDimensions_730(const mxArray* a) {
    return (*use("mxGetDimensions_730", a))->dims.data();
}

double* mxGetPr(const mxArray* a) {
    // The host hands out writable data through a const handle; so does this one.
    mxArray& array = **use("mxGetPr", a);
    // With no elements the result is the zero-byte block if the array was given one, otherwise
    // null. Arrays made by mxCreateDoubleMatrix_730 have no such block, so empty ones give null.
    if (array.data.empty()) {
        return array.zeroSizeBlock.get();
    }
    return array.data.data();
}

bool mxIsDouble(const mxArray* a) {
    // The string_view makes this a comparison of characters; two const char* would compare
    // addresses.
    return std::string_view((*use("mxIsDouble", a))->kind.className) == "double";
}

bool mxIsComplex(const mxArray* a) { return (*use("mxIsComplex", a))->kind.complex; }

bool mxIsSparse(const mxArray* a) { return (*use("mxIsSparse", a))->kind.sparse; }

const char* mxGetClassName(const mxArray* a) { return (*use("mxGetClassName", a))->kind.className; }

mxArray* mxCreateDoubleMatrix_730(mwSize rows, mwSize cols, mxComplexity flag) {
    auto& h = host();
    // A failed creation uses up its number too: if the second fails, the next array is #3.
    const int k = ++h.creations;
    std::string call = "mxCreateDoubleMatrix_730 " + std::to_string(rows) + " " +
                       std::to_string(cols) + " " + std::to_string(flag);
    if (k == h.failingCreation) {
        h.calls.push_back(call + " -> null");
        return nullptr;
    }
    std::string name = "#";
    name += std::to_string(k);
    h.calls.push_back(call + " -> " + name);
    // Garbage, not zeros: shows any output element the module leaves unwritten.
    h.arrays.push_back(std::make_unique<mxArray>(mxArray{
        name, {rows, cols}, rows, cols, {}, std::vector<double>(rows * cols, -777.0), true}));
    return h.arrays.back().get();
}

// use() logs the name while the array still exists, and the iterator it returns stays valid
// because logging does not change the arrays.
void mxDestroyArray(mxArray* a) { host().arrays.erase(use("mxDestroyArray", a)); }

void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const std::string text = message("mexErrMsgIdAndTxt", id, fmt, args);
    va_end(args);
    // The message is logged before the throw, so the call log shows the error even though the
    // entry point never regains control here.
    throw drav::testhost::MexError(id, text);
}

void mexWarnMsgIdAndTxt(const char* id, const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    const std::string text = message("mexWarnMsgIdAndTxt", id, fmt, args);
    va_end(args);
    host().warnings.push_back({id, text});
}

}  // extern "C"
