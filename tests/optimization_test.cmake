# The kernel (and the module, where Octave is found) is compiled optimized in
# a project that adds drav with add_subdirectory whatever build type that
# project chooses, none included, and a level the project sets itself is the
# one the compiler gets. Configures tests/subproject for each case of the table
# below with CMAKE_EXPORT_COMPILE_COMMANDS and reads the last -O flag of the
# compile command of every kernel source (and of gateway/drav.cpp).
# Usage: cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... [-DOCTAVE=ON]
#              [-DMULTI_CONFIG_GENERATOR=...] -P optimization_test.cmake
# With MULTI_CONFIG_GENERATOR (such as Ninja Multi-Config), the configurations
# of one build tree are checked the same way.
cmake_minimum_required(VERSION 3.21)
if(NOT GENERATOR MATCHES "Makefiles|Ninja" OR GENERATOR MATCHES "Multi-Config")
  message(STATUS "skipped: ${GENERATOR} writes no compile_commands.json")
  return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(GLOB sources ${SOURCE_DIR}/kernel/*.cpp)
if(OCTAVE)
  list(APPEND sources ${SOURCE_DIR}/gateway/drav.cpp)
  set(octave -DDRAV_OCTAVE=ON)
endif()

# The last -O flag of the compile command of each of SOURCES in BUILD's
# compile_commands.json must be WANTED; with CONFIG, in that configuration's
# commands (a multi-config generator lists each configuration's).
function(check_levels build what wanted)
  set(config "${ARGN}")
  file(READ ${build}/compile_commands.json json)
  string(JSON count LENGTH "${json}")
  math(EXPR last "${count} - 1")
  set(seen "")
  foreach(i RANGE ${last})
    string(JSON file GET "${json}" ${i} file)
    if(NOT file IN_LIST sources)
      continue()
    endif()
    string(JSON command GET "${json}" ${i} command)
    if(config AND NOT command MATCHES "CMAKE_INTDIR=[^ ]*${config}")
      continue()
    endif()
    list(APPEND seen ${file})
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${command}")
    list(TRANSFORM levels STRIP)
    list(POP_BACK levels level)
    if(NOT level STREQUAL wanted)
      message(FATAL_ERROR "${what}: ${file} is compiled with [${level}], not ${wanted}:\n${command}")
    endif()
  endforeach()
  foreach(file IN LISTS sources)
    if(NOT file IN_LIST seen)
      message(FATAL_ERROR "${what}: no compile command for ${file} in ${build}")
    endif()
  endforeach()
  message(STATUS "${what}: every kernel source${module} is compiled with ${wanted}")
endfunction()
if(OCTAVE)
  set(module " and drav.cpp")
endif()

# build type | CMAKE_CXX_FLAGS | the level the compiler must get
set(cases
  "||-O2"                 # CMake's default: no build type, no flags
  "Debug||-O2"            # GCC's and Clang's Debug flags are -g alone
  "Debug|-Og|-Og"         # a level of the project's own stays
  "|-O1|-O1"
  "Release||-O3"          # the build type's own level
  "MinSizeRel||-Os")
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case};")
  list(GET fields 0 type)
  list(GET fields 1 flags)
  list(GET fields 2 wanted)
  math(EXPR n "${n} + 1")
  set(build ${WORK_DIR}/case-${n})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${build}
                          -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DDRAV_SOURCE_DIR=${SOURCE_DIR}
                          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_BUILD_TYPE=${type}
                          -DCMAKE_CXX_FLAGS=${flags} ${octave}
                  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring a project that adds drav failed:\n${log}")
  endif()
  check_levels(${build} "build type [${type}], CMAKE_CXX_FLAGS [${flags}]" ${wanted})
endforeach()

# One build tree of a multi-config generator: each configuration by its own flags.
if(MULTI_CONFIG_GENERATOR)
  set(build ${WORK_DIR}/multi-config)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/subproject -B ${build}
                          -G ${MULTI_CONFIG_GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
                          -DDRAV_SOURCE_DIR=${SOURCE_DIR} -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
                          "-DCMAKE_CONFIGURATION_TYPES=Debug;Release;Plain" ${octave}
                  OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "configuring a project that adds drav with ${MULTI_CONFIG_GENERATOR} "
                        "failed:\n${log}")
  endif()
  foreach(case IN ITEMS "Debug|-O2" "Release|-O3" "Plain|-O2")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 config)
    list(GET fields 1 wanted)
    check_levels(${build} "${MULTI_CONFIG_GENERATOR}, configuration ${config}" ${wanted} ${config})
  endforeach()
endif()
