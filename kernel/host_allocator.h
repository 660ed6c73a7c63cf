// The only host services the kernel uses: the host's allocator pair.
//
// Inside a host module they resolve to the host's own mxMalloc and mxFree; a
// program without a host links the standalone allocator instead. Declared here
// with the host's C linkage and signatures so that the kernel never includes a
// host header.
#pragma once

#include <cstddef>

extern "C" {
void* mxMalloc(std::size_t bytes);
void mxFree(void* ptr);
}
