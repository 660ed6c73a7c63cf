# tools/release on a clone of drav's HEAD (a release is made from a clean tree,
# and the developer's may not be): run twice into two folders, every file must
# be the same byte for byte and SHA256SUMS must give their hashes; the source
# tarball must hold every tracked file under drav-X.Y.Z/ and build, and the
# Octave package must be the package of that version. With an untracked file in
# the clone, tools/release must refuse and say why. Uncommitted changes of the
# developer's tree are not part of the clone: commit them to test them here.
# Prints "release test skipped" (which the test takes for a skip) outside a git
# checkout, as in an unpacked source tarball, or without git.
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=... -DGENERATOR=... -DCXX=...
#              -P release_test.cmake
cmake_minimum_required(VERSION 3.21)
find_program(GIT git)
if(NOT GIT)
  message(STATUS "release test skipped: git not found")
  return()
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result
                ERROR_QUIET)
if(NOT result EQUAL 0)
  message(STATUS "release test skipped: ${SOURCE_DIR} is not a git checkout")
  return()
endif()
file(REAL_PATH ${SOURCE_DIR} source)
file(REAL_PATH ${top} top)
if(NOT top STREQUAL source)
  message(STATUS "release test skipped: ${SOURCE_DIR} lies inside another project's git "
                 "checkout (${top}), not a checkout of drav")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(clone ${WORK_DIR}/clone)
execute_process(COMMAND ${GIT} clone --quiet ${SOURCE_DIR} ${clone} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GIT} -C ${clone} log -1 --format=%h%x20%s OUTPUT_VARIABLE head
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "tools/release on a clone of HEAD, ${head}")

set(name drav-${VERSION})
set(files ${name}.tar.gz ${name}-octave.tar.gz SHA256SUMS)
foreach(run IN ITEMS 1 2)
  execute_process(COMMAND ${clone}/tools/release ${WORK_DIR}/release-${run}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB written RELATIVE ${WORK_DIR}/release-${run} ${WORK_DIR}/release-${run}/*)
  list(SORT written)
  set(wanted ${files})
  list(SORT wanted)
  if(NOT written STREQUAL wanted)
    message(FATAL_ERROR "tools/release wrote [${written}], not [${wanted}]")
  endif()
endforeach()
foreach(file IN LISTS files)
  file(SHA256 ${WORK_DIR}/release-1/${file} first)
  file(SHA256 ${WORK_DIR}/release-2/${file} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "two runs of tools/release wrote different ${file}")
  endif()
endforeach()
message(STATUS "two runs of tools/release wrote the same bytes")

# SHA256SUMS gives each tarball's hash, in sha256sum's format.
file(READ ${WORK_DIR}/release-1/SHA256SUMS sums)
foreach(file IN ITEMS ${name}.tar.gz ${name}-octave.tar.gz)
  file(SHA256 ${WORK_DIR}/release-1/${file} hash)
  string(FIND "${sums}" "${hash}  ${file}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "SHA256SUMS does not give ${hash}  ${file}:\n${sums}")
  endif()
endforeach()

# The source tarball: every tracked file, all under drav-X.Y.Z/, and it builds.
execute_process(COMMAND ${GIT} -C ${clone} ls-files OUTPUT_VARIABLE tracked
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" tracked "${tracked}")
set(unpacked ${WORK_DIR}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf ${WORK_DIR}/release-1/${name}.tar.gz
                OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" entries "${entries}")
foreach(entry IN LISTS entries)
  if(NOT entry MATCHES "^${name}/")
    message(FATAL_ERROR "${name}.tar.gz holds ${entry}, outside ${name}/")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${WORK_DIR}/release-1/${name}.tar.gz
                WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
foreach(file IN LISTS tracked)
  if(NOT EXISTS ${unpacked}/${name}/${file})
    message(FATAL_ERROR "${name}.tar.gz has no ${file}")
  endif()
endforeach()
set(build ${WORK_DIR}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${unpacked}/${name} -B ${build} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DDRAV_BUILD_TESTS=OFF -DDRAV_OCTAVE=OFF
                        -DDRAV_MATLAB=OFF -DDRAV_OCTAVE_PACKAGE=OFF
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring the unpacked ${name}.tar.gz failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target drav_example
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "building the unpacked ${name}.tar.gz failed:\n${log}")
endif()
execute_process(COMMAND ${build}/examples/drav_example OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "${name}.tar.gz holds every tracked file under ${name}/ and builds")

# The Octave package of that version, with its NEWS.
file(MAKE_DIRECTORY ${WORK_DIR}/octave-package)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf ${WORK_DIR}/release-1/${name}-octave.tar.gz
                WORKING_DIRECTORY ${WORK_DIR}/octave-package COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${WORK_DIR}/octave-package/${name}/DESCRIPTION description REGEX "^Version: ")
if(NOT description STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "${name}-octave.tar.gz is not the package of drav ${VERSION}: ${description}")
endif()
file(READ ${WORK_DIR}/octave-package/${name}/NEWS news)
string(FIND "${news}" "drav ${VERSION}" at)
if(at LESS 0)
  message(FATAL_ERROR "the package's NEWS has no section for drav ${VERSION}:\n${news}")
endif()

# A work tree that is not clean is refused, with the reason, and nothing written.
file(WRITE ${clone}/stray.txt "not committed\n")
execute_process(COMMAND ${clone}/tools/release ${WORK_DIR}/release-dirty
                RESULT_VARIABLE result OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(result EQUAL 0 OR NOT log MATCHES "not clean.*stray\\.txt")
  message(FATAL_ERROR "tools/release did not refuse a work tree with an untracked file:\n${log}")
endif()
file(GLOB written ${WORK_DIR}/release-dirty/*)
if(written)
  message(FATAL_ERROR "tools/release refused a work tree that is not clean but wrote ${written}")
endif()
message(STATUS "tools/release refuses a work tree that is not clean")
