# drav_optimize(<target>...): the kernel runs 30 times slower unoptimized
# (10^6 values: 65 ms at -O0, 1.9 ms at -O2), and a build without a build type
# (CMake's default for a single-config generator, and so for a project that
# adds drav with add_subdirectory and sets none) passes the compiler no -O
# flag at all. So each configuration whose flags name no optimization level
# of their own gets -O2 (/O2 for MSVC's compilers) for the given targets. A
# level the build does set, in CMAKE_CXX_FLAGS, CMAKE_CXX_FLAGS_<CONFIG> or the
# directory's compile options, is left alone: -O0 or -Og there still debug
# the kernel, and -O3 stays -O3.
#
# Called in the directory that defines the targets, after their definition:
# the flags looked at are the ones in effect there.
function(drav_optimize)
  if(MSVC OR CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC")
    set(level /O2)
  else()
    set(level -O2)
  endif()
  get_property(directory_options DIRECTORY PROPERTY COMPILE_OPTIONS)
  # -O, -O0 ... -O3, -Os, -Og, -Ofast, /O1, /O2, /Od, /Ox, and the same
  # spelled -O2 by MSVC's compilers.
  set(names_a_level "(^|[ ;\t])[-/]O")
  if(CMAKE_CONFIGURATION_TYPES)
    set(bare "")
    foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
      string(TOUPPER "${config}" upper)
      if(NOT " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}} ${directory_options}" MATCHES
         "${names_a_level}")
        list(APPEND bare ${config})
      endif()
    endforeach()
    if(bare)
      list(JOIN bare "," bare)
      set(option "$<$<CONFIG:${bare}>:${level}>")
    endif()
  else()
    string(TOUPPER "${CMAKE_BUILD_TYPE}" upper)
    if(NOT " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}} ${directory_options}" MATCHES
       "${names_a_level}")
      set(option ${level})
    endif()
  endif()
  if(DEFINED option)
    foreach(target IN LISTS ARGN)
      # PRIVATE: how drav's own targets are compiled, never handed on.
      target_compile_options(${target} PRIVATE "${option}")
    endforeach()
  endif()
endfunction()
