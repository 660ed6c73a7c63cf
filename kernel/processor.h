// What the processor runs beyond the instruction set the kernel is compiled
// for, asked once: the searches' splits and the output pass pick their
// shapes from it.
#pragma once

namespace drav::kernel {

// Whether this processor runs AVX2. GCC and Clang can compile one function for
// AVX2 and pick it at run time; elsewhere every pass uses SSE2.
inline bool processorHasAvx2() {
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace drav::kernel
