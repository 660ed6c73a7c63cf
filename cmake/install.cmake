# `cmake --install` puts the kernel where a C++ program finds it with
#
#   find_package(drav REQUIRED)
#   target_link_libraries(app PRIVATE drav::kernel drav::standalone_allocator)
#
# and includes <drav/threshold_clip.h>. The Octave and MATLAB modules are not
# installed this way: they go through their hosts' own package tools.
include(CMakePackageConfigHelpers)

set(DRAV_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/drav)

install(TARGETS drav_kernel drav_standalone_allocator EXPORT drav-targets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        OBJECTS DESTINATION ${CMAKE_INSTALL_LIBDIR}/drav)
install(FILES kernel/threshold_clip.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/drav)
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
install(FILES LICENSE README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
