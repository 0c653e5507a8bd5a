# The two database-format keys are build settings. The defaults below are
# DEVELOPMENT KEYS ONLY: they open database files made by this build and its
# tests, nothing else. Production builds pass the keys of their database files.
set(APKSCAN_CURRENT_FORMAT_KEY "apkscan-dev-key0" CACHE STRING
  "Key of the current database body format (16 printable ASCII characters)")
set(APKSCAN_LEGACY_FORMAT_KEY "apkscan-development-legacy-k" CACHE STRING
  "Key of the legacy database body format (28 printable ASCII characters)")

function(apkscan_check_key name value length)
  string(LENGTH "${value}" _len)
  if(NOT _len EQUAL ${length})
    message(FATAL_ERROR "${name} must be ${length} characters long, it is ${_len}")
  endif()
  if(NOT "${value}" MATCHES "^[ -~]+$")
    message(FATAL_ERROR "${name} must hold printable ASCII characters only")
  endif()
endfunction()
apkscan_check_key(APKSCAN_CURRENT_FORMAT_KEY "${APKSCAN_CURRENT_FORMAT_KEY}" 16)
apkscan_check_key(APKSCAN_LEGACY_FORMAT_KEY "${APKSCAN_LEGACY_FORMAT_KEY}" 28)

# The keys as C string literal bodies: a quote or a backslash is escaped.
function(apkscan_c_literal out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
apkscan_c_literal(APKSCAN_CURRENT_FORMAT_KEY_LITERAL "${APKSCAN_CURRENT_FORMAT_KEY}")
apkscan_c_literal(APKSCAN_LEGACY_FORMAT_KEY_LITERAL "${APKSCAN_LEGACY_FORMAT_KEY}")
