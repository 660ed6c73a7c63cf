# Installs drav with `cmake --install` into an empty prefix, checks what the
# installed tree holds, then configures, builds and runs a small program
# against it, and checks that an incompatible version is refused.
# Usage: cmake -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -DCONSUMER_DIR=...
#              -DGENERATOR=... -DCXX=... [-DCONSUMER_FLAGS=...] -P install_consumer_test.cmake
# CONSUMER_FLAGS (compiler and linker flags of the program) names the runtimes
# an instrumented kernel needs.
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                COMMAND_ERROR_IS_FATAL ANY)

foreach(installed IN ITEMS include/drav/threshold_clip.h lib/cmake/drav/drav-config.cmake
                           lib/cmake/drav/drav-config-version.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the installed tree has no ${installed}")
  endif()
endforeach()
# The helper targets that set drav's own compiler flags stay out of the export.
file(GLOB target_files ${prefix}/lib/cmake/drav/drav-targets*.cmake)
foreach(file IN LISTS target_files)
  file(READ ${file} text)
  if(text MATCHES "drav_strict_fp|drav_warnings|cxx_std_[0-9]+")
    message(FATAL_ERROR "${file} hands drav's own build settings to its users:\n${text}")
  endif()
endforeach()

function(configure_consumer wanted result_var)
  set(build ${WORK_DIR}/consumer-${wanted})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
                          -DDRAV_WANTED=${wanted} -DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS}
                          -DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result_var} ${result} PARENT_SCOPE)
  set(consumer_log "${out}" PARENT_SCOPE)
  set(consumer_build ${build} PARENT_SCOPE)
endfunction()

configure_consumer(${VERSION} result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "find_package(drav ${VERSION}) failed:\n${consumer_log}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${consumer_build} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${consumer_build}/consumer COMMAND_ERROR_IS_FATAL ANY)

# A later major version is not what this package provides.
string(REGEX REPLACE "^([0-9]+).*" "\\1" major ${VERSION})
math(EXPR later "${major} + 1")
configure_consumer(${later}.0 result)
if(result EQUAL 0)
  message(FATAL_ERROR "find_package(drav ${later}.0) accepted drav ${VERSION}")
endif()
message(STATUS "find_package(drav ${later}.0) refuses drav ${VERSION}, as it should")
