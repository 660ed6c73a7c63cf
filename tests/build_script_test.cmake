# Checks that the help file alone raises drav:notBuilt for any call; runs
# build_drav.m in Octave on a copy of the sources, as a user does in a clone of
# drav, and checks that it prints one line, and, run again verbosely with the
# module loaded, that it compiled every kernel source with -O2, then the user's
# CXXFLAGS, then the strict floating-point flags; then runs the Octave tests and the exports
# check on the module it built, and checks that its help shows the version.
# Usage: cmake -DOCTAVE=... -DNM=... -DSOURCE_DIR=... -DWORK_DIR=... -DVERSION=...
#              -P build_script_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${SOURCE_DIR}/build_drav.m ${SOURCE_DIR}/CMakeLists.txt ${SOURCE_DIR}/gateway
          ${SOURCE_DIR}/kernel DESTINATION ${WORK_DIR})
file(COPY ${SOURCE_DIR}/cmake/strict_fp_flags.cmake DESTINATION ${WORK_DIR}/cmake)
set(octave ${OCTAVE} --no-gui --norc --no-history)

# Without the module, the help file alone raises drav:notBuilt for any call.
file(MAKE_DIRECTORY ${WORK_DIR}/help-only)
file(READ ${SOURCE_DIR}/gateway/drav.m.in help)
file(WRITE ${WORK_DIR}/help-only/drav.m "${help}")
execute_process(COMMAND ${octave} --path ${WORK_DIR}/help-only --eval "
  calls = {'x = drav (1, 2);', '[x, y] = drav (1, 2);', 'drav', 'drav (1)'};
  for k = 1:numel (calls)
    id = '';
    try
      eval (calls{k});
    catch err
      id = err.identifier;
    end_try_catch
    if (! strcmp (id, 'drav:notBuilt'))
      error ('without the module, %s raised [%s], not drav:notBuilt', calls{k}, id);
    endif
  endfor"
                COMMAND_ERROR_IS_FATAL ANY)

# By default build_drav prints one line, the module it built, on its own line.
execute_process(COMMAND ${octave} --eval "disp ('before'); build_drav" WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE quiet ERROR_VARIABLE quiet COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n*error: ignoring const execution_exception& while preparing to exit\n*" ""
       quiet "${quiet}")
string(STRIP "${quiet}" quiet)
if(NOT quiet MATCHES "^before\ndrav built in [^\n]*: drav\\.mex$")
  message(FATAL_ERROR "build_drav printed more than its line 'drav built in ...':\n${quiet}")
endif()

# Built again with the module loaded, verbosely, with a flag of the user's in
# CXXFLAGS: every kernel source is compiled with -O2 (the user's flags name no
# level), then the user's flags, then the strict floating-point ones.
execute_process(COMMAND ${CMAKE_COMMAND} -E env CXXFLAGS=-DDRAV_USER_FLAG
                        ${octave} --eval "addpath (pwd); drav (1, 2); build_drav -verbose"
                WORKING_DIRECTORY ${WORK_DIR}
                OUTPUT_VARIABLE log ERROR_VARIABLE log COMMAND_ERROR_IS_FATAL ANY)
file(GLOB kernel_sources ${SOURCE_DIR}/kernel/*.cpp)
foreach(source IN LISTS kernel_sources)
  cmake_path(GET source FILENAME name)
  if(NOT log MATCHES "[^\n]* -c [^\n]*-O2 [^\n]*-DDRAV_USER_FLAG[^\n]*-ffp-contract=off[^\n]*kernel/${name}")
    message(FATAL_ERROR "build_drav did not compile kernel/${name} with -O2, the user's CXXFLAGS "
                        "(which name no -O level) and -ffp-contract=off, in that order:\n${log}")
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
  # The module beside the help file drav.m takes precedence over it.
  if (isempty (regexp (which ('drav'), 'drav\\.mex$', 'once')))
    error ('drav is %s, not the module beside drav.m', which ('drav'));
  endif
  [x, y] = drav ([3; 1; 2], [-1; -2.5]);
  assert (isequal (x, [1; 0; 0]) && isequal (y, [1; 0]));
  text = evalc ('help drav');
  if (isempty (strfind (text, 'drav ${VERSION},')))
    disp (text);
    error ('help drav does not show version ${VERSION}');
  endif"
                COMMAND_ERROR_IS_FATAL ANY)
