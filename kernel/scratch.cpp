// Taking a call's four scratch arrays from the host's allocator, with huge
// pages asked for inside the large ones, and giving them back.

// clang-format off: first, so that its pragmas cover every line below.
#include "strict_fp.h"
// clang-format on

#include "host_allocator.h"
#include "scratch.h"
#include "scratch_pages.h"

namespace drav::kernel {

ScratchTakes::ScratchTakes(std::size_t m, std::size_t n, LocalScratch& local) : m_(m), n_(n) {
    if (m + n <= kLocalScratchValues) {
        block_[0] = local.values;
        block_[1] = local.values + m;
        block_[2] = local.values + 2 * m;
        block_[3] = local.values + 2 * m + n;
        asked_ = true;
    }
}

Scratch ScratchTakes::arrays() {
    if (!asked_) {
        asked_ = true;
        take();
    }
    return {block_[0], block_[1], block_[2], block_[3]};
}

Scratch ScratchTakes::asNeeded() {
    if (asked_) {
        return arrays();
    }
    Scratch s{};
    s.deferred = this;
    return s;
}

Scratch Scratch::withArrays() const {
    if (deferred == nullptr) {
        return *this;
    }
    Scratch s = deferred->arrays();
    s.firstWork = firstWork;
    s.secondWork = secondWork;
    return s;
}

void ScratchTakes::take() {
    const std::size_t sizes[kTakes] = {m_, m_, n_, n_};
    bool anyAdvised = false;
    bool largeUnadvised = false;
    try {
        for (; taken_ < kTakes; ++taken_) {
            const std::size_t bytes = sizes[taken_] * sizeof(double);
            block_[taken_] = static_cast<double*>(mxMalloc(bytes));
            if (block_[taken_] != nullptr && adviseHugePages(block_[taken_], bytes)) {
                anyAdvised = true;
            } else if (bytes >= kHugePagesFrom) {
                largeUnadvised = true;
            }
        }
    } catch (...) {
        release();
        throw;
    }
    hugePages_ = anyAdvised && !largeUnadvised;
}

void ScratchTakes::release() {
    for (int k = 0; k < taken_; ++k) {
        mxFree(block_[k]);
    }
    taken_ = 0;
}

}  // namespace drav::kernel
