# GMP's rationals (Debian: libgmp-dev) for the tests' exact oracle,
# tests/rational_projection.cpp, as the target drav_gmp. GMP is optional: where
# it is missing (as for Debian's MinGW-w64 cross compilers, for which Debian
# has no GMP) the tests that need the oracle are skipped with a message.
find_path(DRAV_GMPXX_INCLUDE_DIR gmpxx.h)
find_library(DRAV_GMPXX_LIBRARY gmpxx)
find_library(DRAV_GMP_LIBRARY gmp)
if(DRAV_GMPXX_INCLUDE_DIR AND DRAV_GMPXX_LIBRARY AND DRAV_GMP_LIBRARY)
  add_library(drav_gmp INTERFACE)
  target_include_directories(drav_gmp SYSTEM INTERFACE ${DRAV_GMPXX_INCLUDE_DIR})
  target_link_libraries(drav_gmp INTERFACE ${DRAV_GMPXX_LIBRARY} ${DRAV_GMP_LIBRARY})
endif()
