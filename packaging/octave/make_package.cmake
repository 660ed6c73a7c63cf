# Stages the files of MANIFEST ("path in the package=file" entries, set by the
# file MANIFEST_FILE) under STAGE/TOP and packs them into the tarball OUTPUT,
# every entry dated MTIME.
# Usage: cmake -DMANIFEST_FILE=... -DTOP=... -DSTAGE=... -DMTIME=... -DOUTPUT=...
#              -P make_package.cmake
#
# With GNU tar and gzip the tarball is the same byte for byte wherever it is
# made from the same files and MTIME: entries sorted by name, owned by 0:0,
# their modes normalized, and no name or time in the gzip header
# (tools/release relies on it). Elsewhere CMake's own tar writes it, with the
# entries in the order the file system lists them and the time of packing in
# the gzip header.
cmake_minimum_required(VERSION 3.21)
include(${MANIFEST_FILE})
file(REMOVE_RECURSE ${STAGE})
foreach(entry IN LISTS MANIFEST)
  string(REGEX REPLACE "=.*$" "" dest "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" src "${entry}")
  cmake_path(GET dest PARENT_PATH dest_dir)
  file(MAKE_DIRECTORY ${STAGE}/${TOP}/${dest_dir})
  file(COPY_FILE ${src} ${STAGE}/${TOP}/${dest} ONLY_IF_DIFFERENT)
endforeach()

find_program(TAR NAMES gtar tar)
find_program(GZIP gzip)
set(gnu_tar FALSE)
if(TAR AND GZIP)
  # GNU tar (1.28 and later) knows --sort; other tars refuse it.
  execute_process(COMMAND ${TAR} --sort=name --version RESULT_VARIABLE result
                  OUTPUT_VARIABLE version ERROR_QUIET)
  if(result EQUAL 0 AND version MATCHES "GNU tar")
    set(gnu_tar TRUE)
  endif()
endif()
if(gnu_tar)
  set(tarball ${STAGE}/package.tar)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
                          ${TAR} --sort=name "--mtime=${MTIME} 00:00:00 UTC" --owner=0 --group=0
                          --numeric-owner --mode=u+rwX,go=rX --format=gnu -cf ${tarball} ${TOP}
                  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${GZIP} -n -9 -c ${tarball} OUTPUT_FILE ${OUTPUT}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${tarball})
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT} --format=gnutar
                          "--mtime=${MTIME} 00:00:00 UTC" ${TOP}
                  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
endif()
