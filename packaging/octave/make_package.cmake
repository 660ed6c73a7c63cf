# Stages the files of MANIFEST ("path in the package=file" entries, set by the
# file MANIFEST_FILE) under STAGE/TOP and packs them into the tarball OUTPUT,
# every entry dated MTIME.
# Usage: cmake -DMANIFEST_FILE=... -DTOP=... -DSTAGE=... -DMTIME=... -DOUTPUT=...
#              -P make_package.cmake
include(${MANIFEST_FILE})
file(REMOVE_RECURSE ${STAGE})
foreach(entry IN LISTS MANIFEST)
  string(REGEX REPLACE "=.*$" "" dest "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" src "${entry}")
  cmake_path(GET dest PARENT_PATH dest_dir)
  file(MAKE_DIRECTORY ${STAGE}/${TOP}/${dest_dir})
  file(COPY_FILE ${src} ${STAGE}/${TOP}/${dest} ONLY_IF_DIFFERENT)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT} --format=gnutar
                        "--mtime=${MTIME} 00:00:00 UTC" ${TOP}
                WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
