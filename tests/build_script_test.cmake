# Runs build_drav.m in Octave on a copy of the sources, as a user does in a
# clone of drav, then the Octave tests and the exports check on the module it
# built, and that its help shows the project's version.
# Usage: cmake -DOCTAVE=... -DNM=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=...
#              -P build_script_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE_DIR}/build_drav.m ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/gateway
          ${SOURCE_DIR}/kernel DESTINATION ${WORK_DIR})
set(octave ${OCTAVE} --no-gui --norc --no-history)
execute_process(COMMAND ${octave} --eval build_drav WORKING_DIRECTORY ${WORK_DIR}
                COMMAND_ERROR_IS_FATAL ANY)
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
