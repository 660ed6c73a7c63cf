# `cmake --install` puts the kernel where a C++ program finds it with
#
#   find_package(drav REQUIRED)
#   target_link_libraries(app PRIVATE drav::kernel drav::standalone_allocator)
#
# and includes <drav/threshold_clip.h> (and <drav/version.h>); without CMake,
# pkg-config's drav-standalone (or drav, for a host module) gives the flags.
# The Octave and MATLAB modules are not installed this way: they go through
# their hosts' own package tools.
include(CMakePackageConfigHelpers)

set(DRAV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/drav)

install(TARGETS drav_kernel drav_standalone_allocator EXPORT drav-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES kernel/threshold_clip.h ${PROJECT_BINARY_DIR}/include/drav/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drav)
install(EXPORT drav-targets NAMESPACE drav:: DESTINATION ${DRAV_CMAKE_DIR})

configure_package_config_file(cmake/drav-config.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/drav-config.cmake
                              INSTALL_DESTINATION ${DRAV_CMAKE_DIR})
# 0.x releases may change the interface from one minor version to the next.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/drav-config-version.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/drav-config.cmake
              ${PROJECT_BINARY_DIR}/cmake/drav-config-version.cmake
        DESTINATION ${DRAV_CMAKE_DIR})

# pkg-config files for programs built without CMake: drav.pc (the kernel alone,
# for host modules) and drav-standalone.pc (the kernel and the standalone
# allocator). They name the prefix relative to their own folder, so that they
# hold for whatever prefix `cmake --install --prefix` is given (and for a copy
# of the installed tree); install folders given as absolute paths are kept so.
set(DRAV_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${DRAV_PC_DIR}")
  set(DRAV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up /prefix/${DRAV_PC_DIR} /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(DRAV_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir IN ITEMS INCLUDEDIR LIBDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DRAV_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DRAV_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
foreach(name IN ITEMS drav drav-standalone)
  configure_file(cmake/${name}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION ${DRAV_PC_DIR})
endforeach()

install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
