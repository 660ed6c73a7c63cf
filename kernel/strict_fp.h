// Floating point as written, for every file of the kernel: its results are
// defined to the bit, so no compiler may fuse a multiply and an add into one
// rounding, reassociate a sum or assume that NaN and Inf do not occur.
//
// The build passes -ffp-contract=off (GCC, Clang) or /fp:precise (MSVC). The
// pragmas below say the same inside the source, for the compilers that honour
// them, so that a build which forgets the flag does not silently change bits.
// GCC honours none of them (it ignores the STDC pragma); there the flag does it.
// Clang's -ffp-contract=fast overrides them.
//
// Every kernel source includes this first (kernel/CMakeLists.txt checks it),
// and so does every kernel header with inline floating-point code, so that the
// pragmas cover that code in the tests and fuzz targets that include it too.
#pragma once

#if defined(__FAST_MATH__)
#error "drav's kernel must not be compiled with -ffast-math: its results are defined to the bit"
#endif

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#pragma clang fp contract(off)
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#pragma float_control(precise, on)
#endif
