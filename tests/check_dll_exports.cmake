# Fails unless the Windows module's export table names mexFunction alone.
# Usage: cmake -DOBJDUMP=<objdump> -DMODULE=<module> -P check_dll_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE}
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
# The names follow the heading "[Ordinal/Name Pointer] Table", one a line:
#   [   0] mexFunction
string(FIND "${listing}" "[Ordinal/Name Pointer] Table" start)
set(symbols "")
if(start GREATER_EQUAL 0)
  string(SUBSTRING "${listing}" ${start} -1 table)
  string(REGEX MATCHALL "\n[ \t]*\\[[ 0-9]+\\] [^\n]+" entries "${table}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^.*\\] " "" symbol "${entry}")
    list(APPEND symbols "${symbol}")
  endforeach()
endif()
# MATLAB's mex (R2018a and later) links in a version file of its own that also
# exports mexfilerequiredapiversion, the interface the module was built for.
list(REMOVE_ITEM symbols mexfilerequiredapiversion)
if(NOT symbols STREQUAL "mexFunction")
  message(FATAL_ERROR "${MODULE} exports [${symbols}]; expected mexFunction alone "
                      "(and MATLAB's mexfilerequiredapiversion)")
endif()
message(STATUS "${MODULE} exports mexFunction alone (besides MATLAB's own version symbol)")
