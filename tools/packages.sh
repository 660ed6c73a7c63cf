# The Debian packages drav's scripts need, sourced by tools/demo, tools/test,
# tools/test-windows and tools/bench.
DRAV_BUILD_PACKAGES=(cmake make g++ octave liboctave-dev)
# tools/test also compiles the benchmarks, so that they keep building.
DRAV_TEST_PACKAGES=(libgtest-dev libbenchmark-dev)
# The Windows cross build: MinGW-w64's POSIX-thread compiler (GoogleTest needs
# it), GoogleTest's sources to build for Windows, and Wine to run the tests.
DRAV_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine64)
DRAV_BENCH_PACKAGES=(libbenchmark-dev gnuplot-nox)
