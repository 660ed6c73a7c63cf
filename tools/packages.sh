# The Debian packages drav's scripts need, sourced by tools/demo, tools/test,
# tools/test-windows, tools/bench, tools/fuzz and tools/check-reliability.
DRAV_BUILD_PACKAGES=(cmake make g++ octave liboctave-dev)
# GoogleTest, GMP's rationals for the tests' exact oracle, pkg-config for the
# test of the installed pkg-config files; tools/test also compiles the
# benchmarks, so that they keep building.
DRAV_TEST_PACKAGES=(libgtest-dev libgmp-dev pkgconf libbenchmark-dev)
# The Windows cross build: MinGW-w64's POSIX-thread compiler (GoogleTest needs
# it), GoogleTest's sources to build for Windows, and Wine to run the tests.
# Debian has no GMP for MinGW-w64: the tests on the rational oracle are
# skipped there and run in the native build.
DRAV_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine64)
# Clang 14 with its sanitizer and libFuzzer runtimes.
DRAV_FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
DRAV_RELIABILITY_PACKAGES=("${DRAV_FUZZ_PACKAGES[@]}" valgrind)
DRAV_BENCH_PACKAGES=(libbenchmark-dev gnuplot-nox)
