// Huge pages for large scratch blocks and outputs, on request where the system
// has them.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include "scratch_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace drav::kernel {

HugePageSpan hugePageSpan(std::uintptr_t begin, std::size_t bytes, std::size_t from) {
    if (bytes < from || bytes > kHugePagesUpTo) {
        return {};
    }
    const std::uintptr_t mask = kHugePageBytes - 1;
    // Within the address space: begin + bytes does not wrap. A block of less
    // than 4 MiB may hold no whole aligned page.
    const std::uintptr_t first = (begin + mask) & ~mask;
    const std::uintptr_t end = (begin + bytes) & ~mask;
    if (end <= first) {
        return {};
    }
    return {first, static_cast<std::size_t>(end - first)};
}

bool adviseHugePages(void* block, std::size_t bytes, std::size_t from) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const HugePageSpan span = hugePageSpan(reinterpret_cast<std::uintptr_t>(block), bytes, from);
    if (span.bytes == 0) {
        return false;
    }
    return madvise(reinterpret_cast<void*>(span.begin), span.bytes, MADV_HUGEPAGE) == 0;
#else
    (void)block;
    (void)bytes;
    (void)from;
    return false;
#endif
}

}  // namespace drav::kernel
