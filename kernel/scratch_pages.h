// Huge pages for large scratch blocks. The first touch of each 4 KiB page of
// fresh memory faults into the operating system, and across the kernel's
// scratch those faults cost more than the search's own work; a 2 MiB page
// costs about as much to fault as a few 4 KiB ones. Where the system offers
// huge pages on request (Linux's madvise(MADV_HUGEPAGE)), the kernel asks for
// them inside each block of between 4 MiB and 512 MiB that the host's
// allocator returns: smaller blocks gain little, and for larger ones the
// system may stall compacting memory to find the huge pages. Nothing else
// about the allocation changes: the block is the host's, and the request is
// only advice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drav::kernel {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;    // block bytes
inline constexpr std::size_t kHugePagesUpTo = std::size_t{512} << 20;  // block bytes
// Outputs, which the output pass writes whole in any case, from 2 MiB on.
inline constexpr std::size_t kOutputHugePagesFrom = std::size_t{2} << 20;

// The span of a block [begin, begin + bytes) that huge pages can back: its
// whole 2 MiB-aligned pages. Empty (length 0) for blocks outside the sizes
// above.
struct HugePageSpan {
    std::uintptr_t begin = 0;
    std::size_t bytes = 0;
};
HugePageSpan hugePageSpan(std::uintptr_t begin, std::size_t bytes,
                          std::size_t from = kHugePagesFrom);

// Asks for huge pages inside the block, where its size calls for them and the
// system has them on request; true when the system took the request. Never
// fails otherwise: elsewhere, or where the request is refused, it does nothing
// and returns false.
bool adviseHugePages(void* block, std::size_t bytes, std::size_t from = kHugePagesFrom);

}  // namespace drav::kernel
