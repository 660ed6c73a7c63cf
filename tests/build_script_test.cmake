# Runs build_drav.m in Octave on a copy of the sources, as a user does in a
# clone of drav, and checks that it compiled every kernel source with the
# strict floating-point flags; then runs the Octave tests and the exports
# check on the module it built, and checks that its help shows the version.
# Usage: cmake -DOCTAVE=... -DNM=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=...
#              -P build_script_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE_DIR}/build_drav.m ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/gateway
          ${SOURCE_DIR}/kernel DESTINATION ${WORK_DIR})
set(octave ${OCTAVE} --no-gui --norc --no-history)
execute_process(COMMAND ${octave} --eval build_drav WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE log ERROR_VARIABLE log COMMAND_ERROR_IS_FATAL ANY)
# Every kernel source is compiled, and with the strict floating-point flags.
file(GLOB kernel_sources ${SOURCE_DIR}/kernel/*.cpp)
foreach(source IN LISTS kernel_sources)
  cmake_path(GET source FILENAME name)
  if(NOT log MATCHES "[^\n]* -c [^\n]*-ffp-contract=off[^\n]*kernel/${name}")
    message(FATAL_ERROR "build_drav did not compile kernel/${name} with -ffp-contract=off:\n${log}")
  endif()
endforeach()
if(log MATCHES "-ffast-math")
  message(FATAL_ERROR "build_drav compiled with -ffast-math:\n${log}")
endif()
execute_process(COMMAND ${octave} --path ${WORK_DIR} --path ${SOURCE_DIR}/tests/octave
                        --eval "run_tests('${SOURCE_DIR}/tests/octave/drav_tests.m')"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DMODULE=${WORK_DIR}/drav.mex
                        -P ${SOURCE_DIR}/tests/check_exports.cmake
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${octave} --path ${WORK_DIR} --eval "
  text = evalc ('help drav');
  if (isempty (strfind (text, 'drav ${VERSION},')))
    disp (text);
    error ('help drav does not show version ${VERSION}');
  endif"
                COMMAND_ERROR_IS_FATAL ANY)
