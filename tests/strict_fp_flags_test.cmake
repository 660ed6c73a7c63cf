# The strict floating-point flags are written once, in
# cmake/strict_fp_flags.cmake. CMake includes that file, build_drav.m reads it
# and the Octave package's Makefile is configured from it; this holds the rest
# to it: every compiler command of the README that sets CXXFLAGS passes the
# GCC/Clang flags, the README names both sets as they are, build_drav.m writes
# no flag of its own, and the configured Makefile (MAKEFILE, when given)
# passes them.
# Usage: cmake -DSOURCE_DIR=... [-DMAKEFILE=...] -P strict_fp_flags_test.cmake
include(${SOURCE_DIR}/cmake/strict_fp_flags.cmake)
list(JOIN DRAV_FP_FLAGS_GNU " " gnu)
list(JOIN DRAV_FP_FLAGS_MSVC " " msvc)

file(STRINGS ${SOURCE_DIR}/README.md readme)
set(commands 0)
foreach(line IN LISTS readme)
  if(line MATCHES "CXXFLAGS=")
    math(EXPR commands "${commands} + 1")
    string(FIND "${line}" "${gnu}" at)
    if(at LESS 0)
      message(FATAL_ERROR "README.md: this command does not pass ${gnu}:\n${line}")
    endif()
  endif()
endforeach()
if(commands EQUAL 0)
  message(FATAL_ERROR "README.md has no compiler command that sets CXXFLAGS")
endif()
file(READ ${SOURCE_DIR}/README.md text)
foreach(flags IN ITEMS "${gnu}" "${msvc}")
  string(FIND "${text}" "`${flags}`" at)
  if(at LESS 0)
    message(FATAL_ERROR "README.md does not name the flags `${flags}`")
  endif()
endforeach()

# build_drav.m takes the flags from the file; a flag written into its code
# would drift from it.
file(STRINGS ${SOURCE_DIR}/build_drav.m script)
foreach(line IN LISTS script)
  string(REGEX REPLACE "%.*$" "" code "${line}")
  if(code MATCHES "ffp-contract|fast-math|/fp:")
    message(FATAL_ERROR "build_drav.m writes a floating-point flag of its own:\n${line}")
  endif()
endforeach()

if(MAKEFILE)
  file(READ ${MAKEFILE} makefile)
  string(FIND "${makefile}" "${gnu}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${MAKEFILE} does not pass ${gnu}")
  endif()
endif()
message(STATUS "README.md, build_drav.m and the package's Makefile agree on ${gnu} and ${msvc}")
