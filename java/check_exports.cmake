# Checks the dynamic symbol table of the shared library: it must define the
# seven native methods of the host class, may define the feature check
# getOpcode, and must define nothing else.
#   cmake -DNM=... -DLIBRARY=... -P check_exports.cmake
cmake_minimum_required(VERSION 3.16)
set(_prefix Java_orvex_common_module_velscanner_impl_ApkScannerV2_)
set(_required newObject initScanner deleteObject scanApkBytes extractApkInfo
  nativeLoadZkfHeaderBytes nativeUpdateMalwareInfoBytes)
set(_optional getOpcode)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE _out RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" _lines "${_out}")
set(_defined)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND _defined ${CMAKE_MATCH_1})
  endif()
endforeach()

set(_bad)
foreach(_name IN LISTS _required)
  if(NOT "${_prefix}${_name}" IN_LIST _defined)
    list(APPEND _bad "missing ${_prefix}${_name}")
  endif()
endforeach()
foreach(_sym IN LISTS _defined)
  string(REPLACE "${_prefix}" "" _name "${_sym}")
  if(_name STREQUAL _sym OR NOT (_name IN_LIST _required OR _name IN_LIST _optional))
    list(APPEND _bad "unexpected export ${_sym}")
  endif()
endforeach()
if(_bad)
  string(REPLACE ";" "\n  " _text "${_bad}")
  message(FATAL_ERROR "${LIBRARY}:\n  ${_text}")
endif()
list(LENGTH _defined _n)
message(STATUS "${_n} exports, all native methods of the host class")
