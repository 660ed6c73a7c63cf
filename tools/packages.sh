# The Debian packages drav's scripts need, sourced by tools/demo, tools/test and
# tools/test-windows.
DRAV_BUILD_PACKAGES=(cmake make g++ octave liboctave-dev)
DRAV_TEST_PACKAGES=(libgtest-dev)
# The Windows cross build: MinGW-w64's POSIX-thread compiler (GoogleTest needs
# it), GoogleTest's sources to build for Windows, and Wine to run the tests.
DRAV_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine64)
