# The kernel's strict floating-point flags, written here and nowhere else.
# drav's results are defined to the bit, so every build that compiles the
# kernel makes its floating-point operations happen as written: no fused
# multiply-add (contraction), no fast math, no reassociation.
#
# Every build path takes them from this file: CMake includes it, the Octave
# package's Makefile is configured from it, build_drav.m reads the two lines
# below (keep each on one line, in this form), and a test holds the README's
# commands to them.
set(DRAV_FP_FLAGS_GNU -ffp-contract=off -fno-fast-math)
set(DRAV_FP_FLAGS_MSVC /fp:precise)
