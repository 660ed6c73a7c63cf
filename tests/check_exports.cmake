# Fails unless the module's only defined dynamic symbol is mexFunction.
# Usage: cmake -DNM=<nm> -DMODULE=<module> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(symbols "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.* " "" symbol "${line}")
  list(APPEND symbols "${symbol}")
endforeach()
# MATLAB's mex (R2018a and later) links in a version file of its own that also
# exports mexfilerequiredapiversion, the interface the module was built for.
list(REMOVE_ITEM symbols mexfilerequiredapiversion)
if(NOT symbols STREQUAL "mexFunction")
  message(FATAL_ERROR "${MODULE} defines [${symbols}]; expected mexFunction alone "
                      "(and MATLAB's mexfilerequiredapiversion)")
endif()
message(STATUS "${MODULE} exports mexFunction alone (besides MATLAB's own version symbol)")
