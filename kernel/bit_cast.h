// The bits of a double and the double of some bits, as std::bit_cast gives
// them from C++20 on: the kernel builds as C++17 too, for the compilers that
// MATLAB's mex supports (MinGW-w64 8.1, MSVC before 19.29), which lack it.
// Optimizing compilers turn the copy into one register move.
#pragma once

#include <cstring>
#include <type_traits>

namespace drav::kernel {

template <typename To, typename From>
inline To bitCast(const From& from) noexcept {
    static_assert(
        sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
            std::is_trivially_copyable_v<From>,
        "bitCast copies the bits of one trivially copyable type into another of its size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace drav::kernel
