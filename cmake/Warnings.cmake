# Warnings are on for our own code and the build stays clean of them.
set(APKSCAN_WARNINGS -Wall -Wextra)
function(apkscan_warnings target)
  target_compile_options(${target} PRIVATE ${APKSCAN_WARNINGS})
endfunction()
# Integer conversions that may change a value are errors of the same kind as
# a missed bounds check in a reader of outside bytes; the readers brought
# under this check name themselves in cmake/Modules.cmake.
set(APKSCAN_CONVERSION_WARNINGS -Wconversion -Wsign-conversion)
function(apkscan_conversion_warnings target)
  target_compile_options(${target} PRIVATE ${APKSCAN_CONVERSION_WARNINGS})
endfunction()
