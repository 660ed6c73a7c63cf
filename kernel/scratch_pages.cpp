// Huge pages for large scratch blocks, on request where the system has them.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include "scratch_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace drav::kernel {

HugePageSpan hugePageSpan(std::uintptr_t begin, std::size_t bytes) {
    if (bytes < kHugePagesFrom || bytes > kHugePagesUpTo) {
        return {};
    }
    const std::uintptr_t mask = kHugePageBytes - 1;
    // A block of at least 4 MiB holds at least one whole aligned page, and
    // within the address space: begin + bytes does not wrap.
    const std::uintptr_t first = (begin + mask) & ~mask;
    const std::uintptr_t end = (begin + bytes) & ~mask;
    return {first, static_cast<std::size_t>(end - first)};
}

bool adviseHugePages(void* block, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const HugePageSpan span = hugePageSpan(reinterpret_cast<std::uintptr_t>(block), bytes);
    if (span.bytes == 0) {
        return false;
    }
    return madvise(reinterpret_cast<void*>(span.begin), span.bytes, MADV_HUGEPAGE) == 0;
#else
    (void)block;
    (void)bytes;
    return false;
#endif
}

}  // namespace drav::kernel
