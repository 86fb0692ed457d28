# Writes the machine-wide registry that a package installs beside the libraries: the
# classes as registration writes them, with the library named relative to the file.
#   cmake -DHOST=... -DLIBRARY=... -DOUT=... -P system-registry.cmake
set(tmp "${OUT}.tmp")
file(REMOVE "${tmp}" "${tmp}.lock")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "YOROZU_REGISTRY=${tmp}" "${HOST}" register "${LIBRARY}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "registering ${LIBRARY} failed")
endif()
get_filename_component(dir "${LIBRARY}" DIRECTORY)
file(READ "${tmp}" text)
string(REPLACE "\"${dir}/" "\"" text "${text}")
file(WRITE "${OUT}" "${text}")
file(REMOVE "${tmp}" "${tmp}.lock")
