// The floating-point environment the kernel's bits are defined in: round to
// nearest, subnormal inputs and results kept (no flush-to-zero, no
// denormals-are-zero), every exception masked. A caller may have set another
// rounding mode, FTZ/DAZ (programs linked with -ffast-math get them from their
// start-up code) or unmasked traps; KernelEnvironment sets the kernel's for
// the scope of a call and puts the caller's back, status flags included, on
// every way out, an exception from the host's allocator among them.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#include <xmmintrin.h>
#define DRAV_FP_ENVIRONMENT_MXCSR 1
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define DRAV_FP_ENVIRONMENT_FPCR 1
#else
#include <cfenv>
#endif

namespace drav::kernel {

#if defined(DRAV_FP_ENVIRONMENT_MXCSR)

// x86-64: the SSE control and status register, which every double operation
// of the kernel uses. 0x1F80 is its power-on value: the six exceptions masked,
// round to nearest, FTZ (bit 15) and DAZ (bit 6) off, no flag raised.
class KernelEnvironment {
   public:
    static constexpr unsigned kKernel = 0x1F80;
    KernelEnvironment() : caller_(_mm_getcsr()) { _mm_setcsr(kKernel); }
    ~KernelEnvironment() { _mm_setcsr(caller_); }
    KernelEnvironment(const KernelEnvironment&) = delete;
    KernelEnvironment& operator=(const KernelEnvironment&) = delete;

   private:
    unsigned caller_;
};

#elif defined(DRAV_FP_ENVIRONMENT_FPCR)

// AArch64: FPCR 0 is round to nearest, FZ and FZ16 off, default NaN off (NaN
// payloads pass through as on x86-64), no trap enabled. FPSR holds the flags.
class KernelEnvironment {
   public:
    KernelEnvironment() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr_));
        __asm__ __volatile__("mrs %0, fpsr" : "=r"(fpsr_));
        __asm__ __volatile__("msr fpcr, %0" : : "r"(std::uint64_t{0}) : "memory");
    }
    ~KernelEnvironment() {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr_) : "memory");
        __asm__ __volatile__("msr fpsr, %0" : : "r"(fpsr_) : "memory");
    }
    KernelEnvironment(const KernelEnvironment&) = delete;
    KernelEnvironment& operator=(const KernelEnvironment&) = delete;

   private:
    std::uint64_t fpcr_;
    std::uint64_t fpsr_;
};

#else

// Elsewhere the C library's environment: rounding to nearest, traps off.
class KernelEnvironment {
   public:
    KernelEnvironment() {
        std::feholdexcept(&caller_);
        std::fesetround(FE_TONEAREST);
    }
    ~KernelEnvironment() { std::fesetenv(&caller_); }
    KernelEnvironment(const KernelEnvironment&) = delete;
    KernelEnvironment& operator=(const KernelEnvironment&) = delete;

   private:
    std::fenv_t caller_;
};

#endif

}  // namespace drav::kernel
