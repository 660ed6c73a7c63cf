# drav's MATLAB build path (FindMatlab and matlab_add_mex) on a stand-in MATLAB
# root: the layout FindMatlab reads, with the stand-in host's mex.h and empty
# host libraries. MATLAB itself is not on the machines drav is tested on; this
# checks drav's own CMake code: that it builds the module from the entry point
# and the kernel into build/matlab with its help text beside it, and that the
# module exports mexFunction alone.
# With MULTI_CONFIG_GENERATOR (such as Ninja Multi-Config) it builds the
# Release configuration once more with that generator, which must put the
# module into build/matlab/ as well, not into a folder per configuration.
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -DNM=...
#              [-DMULTI_CONFIG_GENERATOR=...] -P matlab_cmake_test.cmake
set(root ${WORK_DIR}/matlab-root)
set(build ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${root}/bin/glnxa64 ${root}/extern/include ${root}/extern/lib/glnxa64)

# mexext names the modules' file extension.
file(WRITE ${root}/bin/mexext "#!/bin/sh\necho mexa64\n")
file(CHMOD ${root}/bin/mexext PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
file(COPY ${SOURCE_DIR}/testhost/mex.h DESTINATION ${root}/extern/include)
# Lacking a version, FindMatlab takes the export list of older releases.
file(WRITE ${root}/extern/lib/glnxa64/mexFunction.map "MEX {\n  global: mexFunction;\n  local: *;\n};\n")
file(WRITE ${WORK_DIR}/empty.cpp "")
foreach(lib IN ITEMS mex mx mat eng)
  execute_process(COMMAND ${CXX} -shared -fPIC ${WORK_DIR}/empty.cpp -o ${root}/bin/glnxa64/lib${lib}.so
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${CXX} -DDRAV_MATLAB=ON -DMatlab_ROOT_DIR=${root}
                        -DDRAV_OCTAVE=OFF -DDRAV_OCTAVE_PACKAGE=OFF -DDRAV_BUILD_TESTS=OFF
                        -DDRAV_BUILD_EXAMPLES=OFF -DDRAV_INSTALL=OFF
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target drav_matlab
                COMMAND_ERROR_IS_FATAL ANY)

foreach(file IN ITEMS drav.mexa64 drav.m)
  if(NOT EXISTS ${build}/matlab/${file})
    message(FATAL_ERROR "the MATLAB build made no build/matlab/${file}")
  endif()
endforeach()

# Defined dynamic symbols, less the export list's version node (type A).
execute_process(COMMAND ${NM} -D --defined-only ${build}/matlab/drav.mexa64
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(symbols "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES " A ")
    string(REGEX REPLACE "^.* ([^ @]+)(@.*)?$" "\\1" symbol "${line}")
    list(APPEND symbols "${symbol}")
  endif()
endforeach()
# MATLAB's own version file (R2018a and later) adds mexfilerequiredapiversion.
list(REMOVE_ITEM symbols mexfilerequiredapiversion)
if(NOT symbols STREQUAL "mexFunction")
  message(FATAL_ERROR "build/matlab/drav.mexa64 defines [${symbols}]; expected mexFunction alone")
endif()
message(STATUS "build/matlab/drav.mexa64 and drav.m built; the module exports mexFunction alone")

if(MULTI_CONFIG_GENERATOR)
  set(build ${WORK_DIR}/build-multi)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${MULTI_CONFIG_GENERATOR}
                          -DCMAKE_CXX_COMPILER=${CXX} -DDRAV_MATLAB=ON -DMatlab_ROOT_DIR=${root}
                          -DDRAV_OCTAVE=OFF -DDRAV_OCTAVE_PACKAGE=OFF -DDRAV_BUILD_TESTS=OFF
                          -DDRAV_BUILD_EXAMPLES=OFF -DDRAV_INSTALL=OFF
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --config Release --target drav_matlab
                  COMMAND_ERROR_IS_FATAL ANY)
  foreach(file IN ITEMS drav.mexa64 drav.m)
    if(NOT EXISTS ${build}/matlab/${file})
      file(GLOB_RECURSE found ${build}/*.mexa64)
      message(FATAL_ERROR "${MULTI_CONFIG_GENERATOR} made no build/matlab/${file} (modules: ${found})")
    endif()
  endforeach()
  message(STATUS "${MULTI_CONFIG_GENERATOR}: the Release module is build/matlab/drav.mexa64")
endif()
