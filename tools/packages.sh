# The Debian packages drav's scripts need, sourced by tools/demo and tools/test.
DRAV_BUILD_PACKAGES=(cmake make g++ octave liboctave-dev)
DRAV_TEST_PACKAGES=(libgtest-dev)
