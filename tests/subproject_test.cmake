# drav inside another project: configures tests/subproject, which adds
# drav with add_subdirectory, builds everything it builds by default and runs
# its program, which includes <drav/threshold_clip.h> and links drav::kernel.
# The default build must make no host module (drav.mex, drav.mexa64, ...),
# although Octave may be installed. Then configures drav on its own with
# GoogleTest hidden: configure must succeed and say what it skips.
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=...
#              -P subproject_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/subproject)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${build}
                        -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DDRAV_SOURCE_DIR=${SOURCE_DIR}
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring a project that adds drav failed:\n${log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${build}/consumer COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE modules ${build}/*.mex ${build}/*.mexa64 ${build}/*.mexw64
     ${build}/*.mexmaci64 ${build}/*.mexmaca64 ${build}/*.tar.gz)
if(modules)
  message(FATAL_ERROR "the parent project's default build made drav's modules: ${modules}")
endif()
message(STATUS "a project that adds drav builds and runs its program; no module is built")

set(build ${WORK_DIR}/no-googletest)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        -DDRAV_OCTAVE=OFF -DDRAV_MATLAB=OFF
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring drav without GoogleTest failed:\n${log}")
endif()
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${log}")
if(NOT flat MATCHES "GoogleTest not found .*the unit tests.* are skipped")
  message(FATAL_ERROR "configuring drav without GoogleTest did not say what it skips:\n${log}")
endif()
message(STATUS "drav configures without GoogleTest and says what it skips")
