# Installs drav with `cmake --install` into an empty prefix, checks what the
# installed tree holds, then configures, builds and runs a small program
# against it with find_package (the kernel and the allocator's library in
# either order, the version macros and dravVersion()) and one with a plain
# compiler call and pkg-config alone, checks that neither is compiled with a
# path into drav's source or build tree, and checks that an incompatible
# version is refused.
# Usage: cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... -DVERSION=... -DCONSUMER_DIR=...
#              -DGENERATOR=... -DCXX=... [-DCONSUMER_FLAGS=...] [-DPKG_CONFIG=...]
#              -P install_consumer_test.cmake
# CONSUMER_FLAGS (compiler and linker flags of the program) names the runtimes
# an instrumented kernel needs.
cmake_minimum_required(VERSION 3.21)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                COMMAND_ERROR_IS_FATAL ANY)

# Fails with "<message> <tree>:" and shown when text names a path in drav's
# source or build tree.
function(fail_if_in_tree text message shown)
  foreach(tree IN ITEMS ${SOURCE_DIR} ${BUILD_DIR})
    string(FIND "${text}" "${tree}" at)
    if(at GREATER_EQUAL 0)
      message(FATAL_ERROR "${message} ${tree}:\n${shown}")
    endif()
  endforeach()
endfunction()

set(lib ${CMAKE_STATIC_LIBRARY_PREFIX})
set(a ${CMAKE_STATIC_LIBRARY_SUFFIX})
if(NOT a)
  set(lib lib)
  set(a .a)
endif()
foreach(installed IN ITEMS include/drav/threshold_clip.h include/drav/version.h
                           lib/${lib}drav_kernel${a} lib/${lib}drav_standalone_allocator${a}
                           lib/cmake/drav/drav-config.cmake lib/cmake/drav/drav-config-version.cmake
                           lib/pkgconfig/drav.pc lib/pkgconfig/drav-standalone.pc)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "the installed tree has no ${installed}")
  endif()
endforeach()
# The allocator is a library, not an object file of its own.
file(GLOB_RECURSE objects ${prefix}/*.o ${prefix}/*.obj)
if(objects)
  message(FATAL_ERROR "the installed tree holds bare object files: ${objects}")
endif()
# The helper targets that set drav's own compiler flags stay out of the export,
# and so does any path into drav's source or build tree: every include folder
# an exported target hands on is the installed one.
file(GLOB target_files ${prefix}/lib/cmake/drav/drav-targets*.cmake)
foreach(file IN LISTS target_files)
  file(READ ${file} text)
  if(text MATCHES "drav_strict_fp|drav_warnings|cxx_std_[0-9]+")
    message(FATAL_ERROR "${file} hands drav's own build settings to its users:\n${text}")
  endif()
  fail_if_in_tree("${text}" "${file} names a path in" "${text}")
  string(REGEX MATCHALL "INTERFACE_INCLUDE_DIRECTORIES \"[^\"]*\"" includes "${text}")
  foreach(include IN LISTS includes)
    if(NOT include STREQUAL "INTERFACE_INCLUDE_DIRECTORIES \"\${_IMPORT_PREFIX}/include\"")
      message(FATAL_ERROR "${file}: an exported target hands on ${include}, not the installed "
                          "include folder alone")
    endif()
  endforeach()
endforeach()

# COMMAND, a compiler command of a consumer, with PREFIX and the consumer's own
# files (named by the further arguments) taken out, names nothing of drav's
# source or build tree.
function(check_no_tree_paths what command)
  # Paths as the compiler resolves them (pkg-config's are relative to the .pc file).
  separate_arguments(arguments UNIX_COMMAND "${command}")
  set(normal "")
  foreach(argument IN LISTS arguments)
    if(argument MATCHES "^(-I|-L|-isystem|)(/.*)$")
      set(path "${CMAKE_MATCH_2}")
      cmake_path(NORMAL_PATH path)
      string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
      set(argument "${CMAKE_MATCH_1}${path}")
    endif()
    list(APPEND normal "${argument}")
  endforeach()
  list(JOIN normal " " rest)
  string(REPLACE "${prefix}" "<prefix>" rest "${rest}")
  foreach(own IN LISTS ARGN)
    string(REPLACE "${own}" "<consumer>" rest "${rest}")
  endforeach()
  fail_if_in_tree("${rest}" "${what} is compiled with a path into drav's tree" "${command}")
  if(NOT rest MATCHES "<prefix>/include")
    message(FATAL_ERROR "${what} is not compiled with the installed include folder:\n${command}")
  endif()
endfunction()

function(configure_consumer wanted result_var)
  set(build ${WORK_DIR}/consumer-${wanted})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${build} -G ${GENERATOR}
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
                          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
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
foreach(program IN ITEMS consumer consumer_allocator_first)
  execute_process(COMMAND ${consumer_build}/${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(EXISTS ${consumer_build}/compile_commands.json)
  file(READ ${consumer_build}/compile_commands.json json)
  string(JSON count LENGTH "${json}")
  if(count EQUAL 0)
    message(FATAL_ERROR "the consumer's compile_commands.json lists no command")
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON command GET "${json}" ${i} command)
    check_no_tree_paths("the find_package consumer" "${command}" ${consumer_build} ${CONSUMER_DIR})
  endforeach()
  message(STATUS "the find_package consumer is compiled with no path into drav's trees")
else()
  message(STATUS "${GENERATOR} writes no compile_commands.json: the consumer's compiler flags "
                 "are not checked")
endif()

# With pkg-config alone: one plain compiler call, whose flags come from
# drav-standalone.pc, found in the prefix.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  foreach(module IN ITEMS drav drav-standalone)
    execute_process(COMMAND ${PKG_CONFIG} --modversion ${module} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT found STREQUAL VERSION)
      message(FATAL_ERROR "pkg-config gives ${module} ${found}, not ${VERSION}")
    endif()
  endforeach()
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs drav-standalone OUTPUT_VARIABLE flags
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(consumer_flags UNIX_COMMAND "${CONSUMER_FLAGS}")
  set(build ${WORK_DIR}/consumer-pkg-config)
  file(MAKE_DIRECTORY ${build})
  set(command ${CXX} -std=c++11 ${consumer_flags} -DDRAV_EXPECTED_VERSION="${VERSION}"
              ${CONSUMER_DIR}/consumer.cpp ${flags} -o ${build}/consumer)
  list(JOIN command " " shown)
  message(STATUS "${shown}")
  check_no_tree_paths("the pkg-config consumer" "${shown}" ${build} ${CONSUMER_DIR})
  execute_process(COMMAND ${command} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${build}/consumer COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS "a program built with pkg-config alone runs")
else()
  message(STATUS "pkg-config not found: the program built with pkg-config alone is skipped")
endif()

# A later major version is not what this package provides.
string(REGEX REPLACE "^([0-9]+).*" "\\1" major ${VERSION})
math(EXPR later "${major} + 1")
configure_consumer(${later}.0 result)
if(result EQUAL 0)
  message(FATAL_ERROR "find_package(drav ${later}.0) accepted drav ${VERSION}")
endif()
message(STATUS "find_package(drav ${later}.0) refuses drav ${VERSION}, as it should")
