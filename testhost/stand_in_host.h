// A host for testing the entry point: arrays, a log of every host call, fault
// injection for array creation and for mxMalloc, and accounting of the allocator.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"
#include "standalone_allocator.h"

namespace drav::testhost {

// The error a host raises to end a call. Its message is the text that follows
// the function name the host puts in front of it ("drav: ").
struct MexError : std::runtime_error {
    MexError(std::string id, const std::string& message)
        : std::runtime_error(message), id(std::move(id)) {}
    std::string id;
};

struct Warning {
    std::string id;
    std::string message;
};

// Where the data pointer of an array with no elements points. Hosts differ:
// some hand out null, some a block of zero bytes. Neither may be read.
enum class EmptyData { null, zeroSizeBlock };

// What a test array looks like to the host's class tests.
struct ArrayKind {
    const char* className = "double";
    bool complex = false;
    bool sparse = false;
    EmptyData emptyData = EmptyData::null;
};

// One host at a time. While it exists, the host operations act on its arrays,
// log each call, and mxMalloc and mxFree are recorded.
class StandInHost {
   public:
    using Entry = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

    StandInHost();
    ~StandInHost();
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // A rows-by-cols array named `name` in the log, holding `values` in column
    // order and zeros after them. An array with no elements holds no data:
    // its data pointer is what kind.emptyData says, whatever `values` holds.
    mxArray* array(const std::string& name, std::size_t rows, std::size_t cols,
                   const std::vector<double>& values = {}, const ArrayKind& kind = {});
    // An array of any number of dimensions (two or more, as hosts have), the
    // same otherwise; its column count, as mxGetN reports it, is the product
    // of every dimension after the first.
    mxArray* array(const std::string& name, const std::vector<std::size_t>& dims,
                   const std::vector<double>& values = {}, const ArrayKind& kind = {});
    std::vector<double> values(const mxArray* a) const;
    std::size_t rows(const mxArray* a) const;
    std::size_t cols(const mxArray* a) const;

    // The k-th mxCreateDoubleMatrix_730 from now on (1 for the next) returns null.
    void failCreation(int k);
    // The k-th mxMalloc from now on (1 for the next) takes nothing and throws
    // MexError with an empty identifier and the message "failed to allocate
    // <bytes> bytes of memory", as Octave's mxMalloc ends the call when memory
    // runs out.
    void failAllocation(int k);

    // Calls the module's entry point as the host does. When the call ends by an
    // error, the host frees every block the call took from mxMalloc and has not
    // freed (Octave and MATLAB free a call's mxMalloc memory when it ends), with
    // mxFree, newest first, so that allocator() records it; then the error goes
    // on to the caller. The call's arrays stay, for the test to inspect.
    void call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[],
              Entry entry = mexFunction);
    // Blocks the host has freed that way, over all calls so far.
    std::size_t reclaimedBlocks() const;

    // Every host call in order, as "operation argument" ("mxGetM p",
    // "mxCreateDoubleMatrix_730 3 1 0 -> #1", "mxGetPr #1"). Created arrays are
    // named #1, #2, ... in creation order.
    const std::vector<std::string>& calls() const;
    // The calls to the given operations only, in order.
    std::vector<std::string> callsTo(const std::vector<std::string>& operations) const;

    const std::vector<Warning>& warnings() const;
    // Arrays made by mxCreateDoubleMatrix_730 and not destroyed.
    std::vector<const mxArray*> createdArrays() const;
    const standalone::AllocatorRecorder& allocator() const;

    struct State;

   private:
    std::unique_ptr<State> state_;
    standalone::AllocatorRecorder allocator_;
};

}  // namespace drav::testhost
