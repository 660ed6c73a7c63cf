// The host's allocator pair for programs that run the kernel without a host,
// with a recorder of every take and release so that tests can check them.
#pragma once

#include <cstddef>
#include <vector>

#include "host_allocator.h"

namespace drav::standalone {

struct AllocatorEvent {
    enum class Kind { take, release };
    Kind kind;
    std::size_t bytes;  // what was asked for; for a release, what its take asked for
    const void* ptr;
};

// While an AllocatorRecorder exists, every mxMalloc and mxFree is recorded in
// call order, and an mxFree of a block that mxMalloc did not supply while
// recording stops the program. Outside a recorder the pair costs no more than
// malloc and free. Recorders do not nest.
class AllocatorRecorder {
   public:
    AllocatorRecorder();
    ~AllocatorRecorder();
    AllocatorRecorder(const AllocatorRecorder&) = delete;
    AllocatorRecorder& operator=(const AllocatorRecorder&) = delete;

    const std::vector<AllocatorEvent>& events() const;
    // Blocks taken while recording and not released yet.
    std::size_t outstandingBlocks() const;

    // While this recorder exists, mxMalloc calls hook(bytes) before it takes a
    // block (null: no hook). A hook that throws makes mxMalloc throw, with no
    // block taken and nothing recorded, as a host's mxMalloc does when memory
    // runs out and the host ends the call.
    using TakeHook = void (*)(std::size_t bytes);
    void beforeTake(TakeHook hook);
};

}  // namespace drav::standalone
