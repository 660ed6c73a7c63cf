// A host for testing the entry point: arrays, a log of every host call, fault
// injection for array creation and accounting of the allocator.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mex.h"
#include "standalone_allocator.h"

namespace drav::testhost {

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
    StandInHost();
    ~StandInHost();
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // A rows-by-cols array named `name` in the log, holding `values` in column
    // order and zeros after them. An array with no elements holds no data:
    // its data pointer is what kind.emptyData says, whatever `values` holds.
    mxArray* array(const std::string& name, std::size_t rows, std::size_t cols,
                   const std::vector<double>& values = {}, const ArrayKind& kind = {});
    std::vector<double> values(const mxArray* a) const;
    std::size_t rows(const mxArray* a) const;
    std::size_t cols(const mxArray* a) const;

    // The k-th mxCreateDoubleMatrix_730 from now on (1 for the next) returns null.
    void failCreation(int k);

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
